// One quantity and phase across stations over a period: a box plot per station (box
// from Q1 to Q3 with the median, whiskers by Tukey's 1.5 IQR as the server computes them,
// outliers counted) drawn on a canvas, and the table of n, mean, sigma, min, quartiles,
// max and outliers. The choice lives in the address.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, number } from '../i18n.js';
import { failed, loading, empty } from '../states.js';
import { field, quantitySelect, phaseSelect, productSelect, withUnit, stat, value, dayStart, stationAdder, loadProducts } from '../quality.js';
import { saveCsv, savePng, fileName } from '../export.js';

function choiceFrom(params) {
  return {
    stations: params.get('stations') || '',
    product: params.get('product') ?? '*',
    quantity: params.get('quantity') || 'air',
    phase: params.get('phase') || '1',
    from: params.get('from') || dayStart(-1),
    to: params.get('to') || dayStart(1),
  };
}

function form(choice, products, ctx) {
  const stations = el('input', { id: 'cmp-stations', value: choice.stations, maxlength: 1400, required: true, autocomplete: 'off', spellcheck: 'false', class: 'wide' });
  const product = productSelect('cmp-product', products, choice.product, { anyText: t('cmp.anyProduct'), none: false });
  const q = quantitySelect('cmp-quantity', choice.quantity);
  const phase = phaseSelect('cmp-phase', choice.phase);
  const from = el('input', { id: 'cmp-from', type: 'datetime-local', value: choice.from, required: true });
  const to = el('input', { id: 'cmp-to', type: 'datetime-local', value: choice.to, required: true });
  const f = el('form', { class: 'card choice', novalidate: true },
    el('div', { class: 'fields' },
      field('cmp-stations', t('cmp.stations'), stations), field('cmp-add', t('stations.add'), stationAdder(stations, 'cmp-add')), field('cmp-product', t('limits.product'), product),
      field('cmp-quantity', t('limits.quantity'), q), field('cmp-phase', t('limits.phase'), phase)),
    el('div', { class: 'fields' },
      field('cmp-from', t('cap.from'), from), field('cmp-to', t('cap.to'), to),
      el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('cmp.show') }))));
  f.addEventListener('submit', (event) => {
    event.preventDefault();
    const list = stations.value.split(/[,;]/).map((s) => s.trim()).filter(Boolean);
    if (!list.length) { stations.focus(); return; }
    const p = { stations: list.join(','), quantity: q.value, phase: phase.value, from: from.value, to: to.value };
    if (product.value !== '*') p.product = product.value;
    ctx.go(`#/comparison?${new URLSearchParams(p)}`);
  });
  return f;
}

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them over [lo, hi].
function ticks(lo, hi, count = 6) {
  const raw = (hi - lo) / count || 1;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  // Each tick is a whole multiple of the step, so sums of floating steps never show as "-0" or 0.30000000000000004.
  for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k) out.push(k === 0 ? 0 : k * step);
  return { values: out, decimals: Math.max(0, -Math.floor(Math.log10(step))) };
}

function boxPlot(answer, widthCss) {
  const rows = answer.stations.filter((s) => s.n > 0);
  const dpr = window.devicePixelRatio || 1;
  const heightCss = 340;
  const canvas = el('canvas', { width: Math.round(widthCss * dpr), height: Math.round(heightCss * dpr), class: 'box-plot',
    role: 'img', 'aria-label': t('cmp.plotLabel', { quantity: withUnit(answer.quantity), phase: answer.phase }) });
  canvas.style.width = `${widthCss}px`;
  canvas.style.height = `${heightCss}px`;
  const g = canvas.getContext('2d');
  g.scale(dpr, dpr);
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, widthCss, heightCss);
  const left = 78, right = 16, top = 14, bottom = 46;
  const plotW = widthCss - left - right, plotH = heightCss - top - bottom;
  let lo = Math.min(...rows.map((s) => s.min)), hi = Math.max(...rows.map((s) => s.max));
  if (lo === hi) { lo -= 1; hi += 1; }
  const pad = (hi - lo) * 0.06;
  lo -= pad; hi += pad;
  const y = (v) => top + plotH - ((v - lo) / (hi - lo)) * plotH;
  g.font = '12px "Liberation Sans", Arial, sans-serif';
  g.strokeStyle = '#e3e7ee';
  g.fillStyle = '#1d2430';
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  const tk = ticks(lo, hi);
  for (const v of tk.values) {
    g.beginPath(); g.moveTo(left, y(v)); g.lineTo(left + plotW, y(v)); g.stroke();
    g.fillText(number(v, tk.decimals), left - 6, y(v));
  }
  g.save();
  g.translate(16, top + plotH / 2);
  g.rotate(-Math.PI / 2);
  g.textAlign = 'center';
  g.fillText(withUnit(answer.quantity), 0, 0);
  g.restore();
  const slot = plotW / Math.max(1, rows.length);
  const boxW = Math.min(60, slot * 0.5);
  rows.forEach((s, i) => {
    const cx = left + slot * (i + 0.5);
    g.strokeStyle = '#0b5cad';
    g.lineWidth = 1.5;
    // Whiskers (Tukey) with their caps.
    g.beginPath();
    g.moveTo(cx, y(s.whiskerHigh)); g.lineTo(cx, y(s.q3));
    g.moveTo(cx, y(s.q1)); g.lineTo(cx, y(s.whiskerLow));
    g.moveTo(cx - boxW / 4, y(s.whiskerHigh)); g.lineTo(cx + boxW / 4, y(s.whiskerHigh));
    g.moveTo(cx - boxW / 4, y(s.whiskerLow)); g.lineTo(cx + boxW / 4, y(s.whiskerLow));
    g.stroke();
    g.fillStyle = 'rgba(11, 92, 173, 0.18)';
    g.fillRect(cx - boxW / 2, y(s.q3), boxW, y(s.q1) - y(s.q3));
    g.strokeRect(cx - boxW / 2, y(s.q3), boxW, y(s.q1) - y(s.q3));
    g.lineWidth = 3;
    g.beginPath(); g.moveTo(cx - boxW / 2, y(s.median)); g.lineTo(cx + boxW / 2, y(s.median)); g.stroke();
    // Beyond the whiskers: the most extreme values, marked as outliers.
    g.fillStyle = '#a3261b';
    for (const [v, n] of [[s.max, s.outliersHigh], [s.min, s.outliersLow]])
      if (n > 0) { g.beginPath(); g.arc(cx, y(v), 3.5, 0, 2 * Math.PI); g.fill(); }
    g.fillStyle = '#1d2430';
    g.textAlign = 'center';
    g.textBaseline = 'top';
    g.fillText(s.station, cx, top + plotH + 8, slot - 4);
    g.fillText(`n = ${s.n}`, cx, top + plotH + 24, slot - 4);
  });
  g.strokeStyle = '#1d2430';
  g.lineWidth = 1;
  g.strokeRect(left, top, plotW, plotH);
  return canvas;
}

function table(answer) {
  const q = answer.quantity;
  const heads = ['piece.station', 'cmp.n', 'cap.mean', 'cmp.sigma', 'cmp.min', 'cmp.q1', 'cmp.median', 'cmp.q3', 'cmp.max', 'cmp.whiskerLow', 'cmp.whiskerHigh', 'cmp.outliersLow', 'cmp.outliersHigh'];
  return el('table', { class: 'grid comparison' },
    el('caption', { text: t('cmp.tableCaption', { quantity: withUnit(q), phase: answer.phase }) }),
    el('thead', {}, el('tr', {}, heads.map((k) => el('th', { scope: 'col', text: t(k) })))),
    el('tbody', {}, answer.stations.map((s) => el('tr', { 'data-station': s.station },
      el('th', { scope: 'row', text: s.station }),
      el('td', { class: 'num', text: String(s.n) }),
      ...(s.n > 0
        ? [stat(q, s.mean), stat(q, s.sigma), value(q, s.min), stat(q, s.q1), stat(q, s.median), stat(q, s.q3), value(q, s.max),
          value(q, s.whiskerLow), value(q, s.whiskerHigh), String(s.outliersLow), String(s.outliersHigh)].map((v) => el('td', { class: 'num', text: v }))
        : [el('td', { colspan: 11, class: 'none', text: t('cmp.noValues') })])))));
}

function csv(answer) {
  const header = ['station', 'n', 'mean', 'sigma', 'min', 'q1', 'median', 'q3', 'max', 'whiskerLow', 'whiskerHigh', 'outliersLow', 'outliersHigh'].map((k) => t(`cmp.col.${k}`));
  const rows = answer.stations.map((s) => (s.n > 0
    ? [s.station, s.n, s.mean, s.sigma, s.min, s.q1, s.median, s.q3, s.max, s.whiskerLow, s.whiskerHigh, s.outliersLow, s.outliersHigh]
    : [s.station, 0, null, null, null, null, null, null, null, null, null, null, null]));
  return [header, rows];
}

function show(out, answer) {
  const q = answer.quantity;
  const withValues = answer.stations.filter((s) => s.n > 0);
  const parts = [el('ul', { class: 'limits-note methods' },
    el('li', { text: t('cmp.quartiles') }), el('li', { text: t('cmp.whiskers') }), el('li', { text: t('cmp.sigmaMethod') }))];
  const title = t('cmp.title', { quantity: withUnit(q), phase: answer.phase, from: answer.from.replace('T', ' '), to: answer.to.replace('T', ' ') });
  let canvas = null;
  if (withValues.length) {
    const width = Math.max(560, Math.min(1200, (out.clientWidth || 1200) - 40));
    canvas = boxPlot(answer, width);
    parts.push(el('figure', { class: 'chart-box' }, el('figcaption', { text: title }), canvas));
  } else {
    parts.push(el('p', { class: 'state empty', role: 'status', text: t('cmp.noneAtAll') }));
  }
  const [header, rows] = csv(answer);
  parts.push(el('div', { class: 'actions' },
    canvas ? el('button', { type: 'button', class: 'save-png', text: t('cap.savePng'),
      onclick: () => savePng(`${fileName('comparison', q, answer.phase, answer.from.slice(0, 10))}.png`, title, [canvas]) }) : null,
    el('button', { type: 'button', class: 'save-csv', text: t('cap.saveCsv'),
      onclick: () => saveCsv(`${fileName('comparison', q, answer.phase, answer.from.slice(0, 10))}.csv`, header, rows) })),
  table(answer));
  clear(out).append(...parts);
}

export default function comparisonPage(view, ctx) {
  const choice = choiceFrom(ctx.params);
  const formArea = el('div');
  const out = el('div', { class: 'results-area' });
  view.append(el('h1', { text: t('nav.comparison') }), el('p', { class: 'about', text: t('cmp.about') }), formArea, out);
  (async function start() {
    const products = await loadProducts(formArea, ctx, start);
    if (!products) return;
    clear(formArea).append(form(choice, products, ctx));
    if (!choice.stations) { empty(out, t('cmp.choose')); return; }
    loading(out);
    const params = { stations: choice.stations, quantity: choice.quantity, phase: choice.phase, from: choice.from, to: choice.to };
    if (choice.product !== '*') params.product = choice.product;
    let answer;
    try {
      answer = await api.get('/api/comparison', params);
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(out, error, () => ctx.rerender());
      return;
    }
    if (!ctx.alive()) return;
    show(out, answer);
  })();
}
