// Capability of one series over a period: the histogram with the tolerance limits and
// target, the normal probability plot with Anderson-Darling, and Cp, Cpk, Pp, Ppk (or
// their one-sided halves) with 95% intervals, n, mean and both sigmas named by method;
// one block per set of limits when the period crosses a change. The warnings stand
// above the figures, and the chart's limits are named trial or frozen. The choice lives
// in the address, so a capability can be linked and reloaded.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, number } from '../i18n.js';
import { failed, loading, empty } from '../states.js';
import { field, quantitySelect, phaseSelect, productSelect, withUnit, unitOf, stat, value, fixed, localTime, dayStart, quantity, methodText, stationList, loadProducts } from '../quality.js';
import { histogramChart, probabilityChart } from '../plot.js';
import { saveCsv, savePng, fileName } from '../export.js';

const kDefaults = { quantity: 'air', phase: '1', chart: 'xbar-r', n: '5', every: '60', within: 'chart' };
const kIndexDecimals = 3;

// A warning in the page's language from its code; the figures in it (a period's number,
// a count) are taken from the server's text.
function warningText(w) {
  const period = /\(limits from period (\d+)\)/.exec(w.text);
  const suffix = period ? ` ${t('cap.warn.period', { n: period[1] })}` : '';
  switch (w.code) {
    case 'few-values': return t('cap.warn.few', { n: (/only (\d+)/.exec(w.text) || [])[1] || '?' }) + suffix;
    case 'not-in-control': return t('cap.warn.control') + suffix;
    case 'not-normal': return t('cap.warn.normal') + suffix;
    case 'resolution': return (/distinct range/.test(w.text)
      ? t('cap.warn.ranges', { n: (/UCL \((\d+)\)/.exec(w.text) || [])[1] || '?' }) : t('cap.warn.sigma')) + suffix;
    case 'every-piece': return t('cap.warn.everyPiece');
    case 'no-within': return t('cap.warn.noWithin') + suffix;
    default: return w.text;
  }
}

function choiceFrom(params) {
  const c = {};
  for (const k of ['station', 'product', 'quantity', 'phase', 'from', 'to', 'chart', 'n', 'every', 'within'])
    c[k] = params.get(k) ?? kDefaults[k] ?? '';
  c.everyPiece = params.get('everyPiece') === 'true';
  if (!c.from) c.from = dayStart(-7);
  if (!c.to) c.to = dayStart(1);
  return c;
}

function form(choice, products, ctx) {
  const station = el('input', { id: 'cap-station', value: choice.station, maxlength: 64, required: true, autocomplete: 'off', spellcheck: 'false' });
  const product = productSelect('cap-product', products, choice.product);
  const q = quantitySelect('cap-quantity', choice.quantity);
  const phase = phaseSelect('cap-phase', choice.phase);
  const from = el('input', { id: 'cap-from', type: 'datetime-local', value: choice.from, required: true });
  const to = el('input', { id: 'cap-to', type: 'datetime-local', value: choice.to, required: true });
  const chart = el('select', { id: 'cap-chart' }, ['imr', 'xbar-r', 'xbar-s'].map((k) => el('option', { value: k, selected: k === choice.chart, text: t(`cap.chart.${k}`) })));
  const n = el('input', { id: 'cap-n', type: 'number', min: 1, max: 25, value: choice.n, class: 'short' });
  const every = el('input', { id: 'cap-every', type: 'number', min: 1, max: 1440, value: choice.every, class: 'short' });
  const everyPiece = el('input', { id: 'cap-every-piece', type: 'checkbox', checked: choice.everyPiece });
  const within = el('select', { id: 'cap-within' },
    el('option', { value: 'chart', selected: choice.within !== 'pooled', text: t('cap.within.chart') }),
    el('option', { value: 'pooled', selected: choice.within === 'pooled', text: t('cap.within.pooled') }));
  // I-MR charts single values; the subgroup size follows the chart kind unless typed.
  chart.addEventListener('change', () => { if (chart.value === 'imr') n.value = '1'; else if (n.value === '1') n.value = '5'; });
  const f = el('form', { class: 'card choice', novalidate: true },
    el('div', { class: 'fields' },
      field('cap-station', t('cap.station'), station), stationList(station), field('cap-product', t('limits.product'), product),
      field('cap-quantity', t('limits.quantity'), q), field('cap-phase', t('limits.phase'), phase),
      field('cap-from', t('cap.from'), from), field('cap-to', t('cap.to'), to)),
    el('div', { class: 'fields' },
      field('cap-chart', t('cap.chart'), chart), field('cap-n', t('cap.n'), n), field('cap-every', t('cap.every'), every),
      el('div', { class: 'field check' }, everyPiece, el('label', { for: 'cap-every-piece', text: t('cap.everyPiece') })),
      field('cap-within', t('cap.within'), within),
      el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('cap.show') }))));
  f.addEventListener('submit', (event) => {
    event.preventDefault();
    const p = { station: station.value.trim(), product: product.value, quantity: q.value, phase: phase.value, from: from.value, to: to.value,
      chart: chart.value, n: n.value, every: every.value, within: within.value };
    if (everyPiece.checked) p.everyPiece = 'true';
    if (!p.station) { station.focus(); return; }
    ctx.go(`#/capability?${new URLSearchParams(p)}`);
  });
  return f;
}

// The rows of the index table for one block: both sides, or the one side there is.
function indexRows(p) {
  const tol = p.tolerance || {};
  if (tol.lsl !== null && tol.lsl !== undefined && tol.usl !== null && tol.usl !== undefined)
    return [['Cp', p.cp, 'within', p.cpMethod], ['Cpk', p.cpk, 'within', p.cpkMethod], ['Pp', p.pp, 'overall', p.cpMethod], ['Ppk', p.ppk, 'overall', p.cpkMethod]];
  if (tol.usl !== null && tol.usl !== undefined) return [['CPU', p.cpu, 'within', p.cpkMethod], ['PPU', p.ppu, 'overall', p.cpkMethod]];
  if (tol.lsl !== null && tol.lsl !== undefined) return [['CPL', p.cpl, 'within', p.cpkMethod], ['PPL', p.ppl, 'overall', p.cpkMethod]];
  return [];
}

// An Anderson-Darling p as "p = 0.3858", or "p < 0.0001" where four decimals would show 0.
function pText(p) { return p < 0.0001 ? `p < ${number(0.0001, 4)}` : `p = ${fixed(p, 4)}`; }

function limitsText(q, tol) {
  const part = (k, v) => (v === null || v === undefined ? null : `${t(k)} ${value(q, v)}`);
  const parts = [part('limits.lsl', tol.lsl), part('limits.usl', tol.usl), part('limits.target', tol.target)].filter(Boolean);
  return parts.length ? parts.join(' · ') : t('cap.noLimits');
}

function block(answer, p, i, count) {
  const q = answer.quantity;
  const heading = count > 1 ? t('cap.block', { n: i + 1, from: localTime(p.from), to: localTime(p.to) }) : t('cap.blockOne', { from: localTime(p.from), to: localTime(p.to) });
  const box = el('section', { class: 'card cap-block', 'data-block': String(i) },
    el('h2', { text: heading }),
    el('p', { class: 'tolerance' }, el('strong', { text: `${t('cap.tolerance')}: ` }), limitsText(q, p.tolerance || {}), ` ${unitOf(q)}`));
  const rows = indexRows(p);
  if (p.withheld) box.append(el('p', { class: 'notice warning withheld', role: 'alert', text: t('cap.withheld') }));
  const table = el('table', { class: 'grid indices' },
    el('caption', { text: t('cap.indices') }),
    el('thead', {}, el('tr', {}, ['cap.index', 'cap.value', 'cap.ci', 'cap.sigmaUsed', 'cap.ciMethod'].map((k) => el('th', { scope: 'col', text: t(k) })))),
    el('tbody', {}, rows.map(([name, idx, sigma, method]) => {
      const withheld = sigma === 'within' && p.withheld;
      return el('tr', { 'data-index': name },
        el('th', { scope: 'row', text: name }),
        idx ? el('td', { class: 'num value', text: fixed(idx.value, kIndexDecimals) })
          : el('td', { class: 'none value', text: withheld ? t('cap.withheldShort') : t('cap.notGiven') }),
        el('td', { class: 'num ci', text: idx && idx.ci95 ? `${fixed(idx.ci95.lower, kIndexDecimals)} – ${fixed(idx.ci95.upper, kIndexDecimals)}` : '–' }),
        el('td', { text: sigma === 'within' ? t('cap.sigmaWithin') : t('cap.sigmaOverall') }),
        el('td', { text: idx ? methodText(method) : '–' }));
    })));
  if (rows.length) box.append(table);
  else box.append(el('p', { class: 'state empty', text: t('cap.noIndices') }));
  const sw = p.sigmaWithin, so = p.sigmaOverall, ad = p.normality;
  box.append(el('dl', { class: 'facts' },
    [[t('cap.nValues'), String(p.n)],
      [t('cap.mean'), `${stat(q, p.mean)}`],
      [t('cap.sigmaWithinNamed', { method: sw ? methodText(sw.method) : '–' }), sw ? stat(q, sw.value) : t('cap.notGiven')],
      [t('cap.sigmaOverallNamed'), so ? stat(q, so.value) : t('cap.notGiven')],
      [t('cap.ad'), ad ? t('cap.adValues', { a2: fixed(ad.a2, 3), p: pText(ad.p) }) : t('cap.notGiven')]]
      .map(([k, v]) => el('div', {}, el('dt', { text: k }), el('dd', { text: v })))));
  return box;
}

function limitsNote(answer) {
  const limits = answer.chartLimits || [];
  const chartName = t(`cap.chart.${answer.chart}`);
  return limits.map((l) => (l.trial
    ? t('cap.trial', { chart: chartName, method: methodText(l.sigmaMethod) })
    : t('cap.frozen', { chart: chartName, from: localTime(l.from), method: methodText(l.sigmaMethod) })));
}

function csvRows(answer) {
  const header = ['block', 'from', 'to', 'lsl', 'usl', 'target', 'index', 'value', 'ciLower', 'ciUpper',
    'n', 'mean', 'sigmaWithin', 'withinMethod', 'sigmaOverall', 'a2', 'p'].map((k) => t(`cap.col.${k}`));
  const rows = [];
  answer.periods.forEach((p, i) => {
    for (const [name, idx] of indexRows(p))
      rows.push([i + 1, localTime(p.from), localTime(p.to), p.tolerance.lsl, p.tolerance.usl, p.tolerance.target, name,
        idx ? idx.value : null, idx && idx.ci95 ? idx.ci95.lower : null, idx && idx.ci95 ? idx.ci95.upper : null,
        p.n, p.mean, p.sigmaWithin ? p.sigmaWithin.value : null, p.sigmaWithin ? methodText(p.sigmaWithin.method) : null,
        p.sigmaOverall ? p.sigmaOverall.value : null, p.normality ? p.normality.a2 : null, p.normality ? p.normality.p : null]);
  });
  return [header, rows];
}

function charts(out, answer) {
  const q = answer.quantity;
  // Two charts side by side on an office screen: each half the width, less its frame.
  const width = Math.max(420, Math.min(600, Math.floor((out.clientWidth || 1200) / 2) - 48));
  const lines = [];
  const seen = new Set();
  answer.periods.forEach((p, i) => {
    const tol = p.tolerance || {};
    const tag = answer.periods.length > 1 ? ` (${i + 1})` : '';
    for (const [k, colour, dash] of [['lsl', '#a3261b', null], ['usl', '#a3261b', null], ['target', '#1e6b34', [6, 4]]]) {
      const v = tol[k];
      if (v === null || v === undefined || seen.has(`${k}${v}`)) continue;
      seen.add(`${k}${v}`);
      lines.push({ at: v, label: `${t(`limits.${k}`)}${tag}`, colour, dash, row: lines.length % 3 });
    }
  });
  const decimals = quantity(q).decimals;
  const histBox = el('figure', { class: 'chart-box' });
  const probBox = el('figure', { class: 'chart-box' });
  out.append(el('div', { class: 'charts' }, histBox, probBox));
  if (answer.histogram && answer.histogram.counts.length) {
    const h = histogramChart(histBox, { h: answer.histogram, lines, xLabel: withUnit(q), yLabel: t('cap.count'), decimals, width });
    const binSteps = h.bins.group * Math.round(answer.histogram.binWidth / answer.histogram.step);
    histBox.prepend(el('figcaption', { text: t('cap.histogram', { width: `${number(binSteps * answer.histogram.step, decimals)} ${t(quantity(q).unit)}`, steps: binSteps }) }));
    histBox.append(el('div', { class: 'actions' }, el('button', { type: 'button', class: 'save-png', text: t('cap.savePng'),
      onclick: () => savePng(`${fileName('histogram', answer.station, q, answer.phase)}.png`, histBox.querySelector('figcaption').textContent, [h.ctx.canvas]) })));
  }
  const plot = answer.probabilityPlot || [];
  if (plot.length >= 2) {
    const last = answer.periods[answer.periods.length - 1];
    const all = answer.periods.reduce((a, p) => a + p.n, 0);
    const mean = answer.periods.reduce((a, p) => a + p.mean * p.n, 0) / (all || 1);
    const sigma = answer.periods.length === 1 && last.sigmaOverall ? last.sigmaOverall.value : null;
    const chart = probabilityChart(probBox, { points: plot, mean, sigma: sigma ?? sampleSigma(plot), xLabel: withUnit(q), yLabel: t('cap.score'), decimals, width });
    const ad = answer.periods.map((p, i) => (p.normality ? t('cap.adShort', { block: answer.periods.length > 1 ? `(${i + 1}) ` : '', a2: fixed(p.normality.a2, 3), p: pText(p.normality.p) }) : null)).filter(Boolean).join('; ');
    probBox.prepend(el('figcaption', { text: `${t('cap.probability')} ${ad}` }));
    probBox.append(el('div', { class: 'actions' }, el('button', { type: 'button', class: 'save-png', text: t('cap.savePng'),
      onclick: () => savePng(`${fileName('probability', answer.station, q, answer.phase)}.png`, probBox.querySelector('figcaption').textContent, [chart.ctx.canvas]) })));
  }
}

// The plotted points are a spread sample of the values; good enough for the guide line only.
function sampleSigma(points) {
  const xs = points.map((p) => p[0]);
  const m = xs.reduce((a, b) => a + b, 0) / xs.length;
  return Math.sqrt(xs.reduce((a, b) => a + (b - m) ** 2, 0) / Math.max(1, xs.length - 1));
}

function show(out, answer) {
  const q = answer.quantity;
  const c = answer.counts;
  const parts = [
    el('h2', { class: 'series-title', text: t('cap.series', { station: answer.station, product: answer.product ?? t('limits.noProduct'), quantity: withUnit(q), phase: answer.phase }) }),
    el('p', { class: 'summary', text: t('cap.counts', { records: c.records, used: c.piecesUsed, points: c.points, deleted: c.deleted, other: c.otherProduct, empty: c.emptyValues + c.subgroupsLeftOutEmpty }) }),
  ];
  if (answer.warnings.length)
    parts.push(el('div', { class: 'notice warning warnings', role: 'alert' },
      el('strong', { text: t('cap.warnings') }), el('ul', {}, answer.warnings.map((w) => el('li', { 'data-code': w.code, text: warningText(w) })))));
  if (answer.error) {
    parts.push(el('p', { class: 'state empty', role: 'status', text: t('cap.noChart', { reason: answer.error === 'no points to chart' ? t('cap.noPoints') : answer.error }) }));
    clear(out).append(...parts);
    return;
  }
  parts.push(el('ul', { class: 'limits-note' }, limitsNote(answer).map((s) => el('li', { text: s }))));
  // The figures first (what the engineer came for), then the pictures that explain them.
  answer.periods.forEach((p, i) => parts.push(block(answer, p, i, answer.periods.length)));
  const [header, rows] = csvRows(answer);
  parts.push(el('div', { class: 'actions' }, el('button', { type: 'button', class: 'save-csv', text: t('cap.saveCsv'),
    onclick: () => saveCsv(`${fileName('capability', answer.station, q, answer.phase, answer.from.slice(0, 10))}.csv`, header, rows) })));
  clear(out).append(...parts);
  charts(out, answer);
}

export default function capabilityPage(view, ctx) {
  const choice = choiceFrom(ctx.params);
  const formArea = el('div');
  const out = el('div', { class: 'results-area' });
  view.append(el('h1', { text: t('nav.capability') }), el('p', { class: 'about', text: t('cap.about') }), formArea, out);
  (async function start() {
    const products = await loadProducts(formArea, ctx, start);
    if (!products) return;
    clear(formArea).append(form(choice, products, ctx));
    if (!ctx.params.get('station')) { empty(out, t('cap.choose')); return; }
    loading(out);
    const params = { station: choice.station, product: choice.product, quantity: choice.quantity, phase: choice.phase, from: choice.from, to: choice.to,
      chart: choice.chart, n: choice.n, every: choice.every, within: choice.within, everyPiece: String(choice.everyPiece) };
    let answer;
    try {
      answer = await api.get('/api/capability', params);
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(out, error, () => ctx.rerender());
      return;
    }
    if (!ctx.alive()) return;
    if (!answer.counts.records) { empty(out, t('cap.none', { station: choice.station })); return; }
    show(out, answer);
  })();
}
