// The control chart of one series over a period: the location chart (X-bar or
// individuals) above the dispersion chart (R, S or MR), each with its centre line, limits
// and zone lines, stepped where a baseline starts; the limits named trial or frozen, the
// sigma's method and the rules named. A point that breaks a rule carries the rule's
// number; hovering tells what the rule says, a click lists the pieces behind the point.
// Dragging across a chart asks the server for that span (a long period comes as buckets,
// a short one as points), and a button goes back to the whole period. An engineer notes
// an assignable cause on a point and saves a baseline from the period shown. The choice
// lives in the address, so the signals page can link to a chart and a reload keeps it.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, number } from '../i18n.js';
import { failed, loading, empty, notice, describe } from '../states.js';
import { field, quantitySelect, phaseSelect, withUnit, stat, localTime, dayStart, methodText, quantity, loadProducts } from '../quality.js';
import { controlChart, toSeconds, fromSeconds } from '../control_plot.js';
import { saveCsv, savePng, fileName } from '../export.js';

const kRank = { viewer: 0, engineer: 1, admin: 2 };
const kDefaults = { quantity: 'air', phase: '1', chart: 'xbar-r', n: '5', every: '60', rules: 'we' };
const kKeys = ['station', 'product', 'quantity', 'phase', 'from', 'to', 'chart', 'n', 'every', 'rules', 'everyPiece', 'outFrom', 'outTo'];

function choiceFrom(params) {
  const c = {};
  for (const k of kKeys) c[k] = params.get(k) ?? kDefaults[k] ?? '';
  c.everyPiece = c.everyPiece === '1' || c.everyPiece === 'true';
  if (!params.get('n') && c.chart === 'imr') c.n = '1';
  if (!c.from) c.from = dayStart(0);
  if (!c.to) c.to = dayStart(1);
  return c;
}

const hashOf = (c) => {
  const p = {};
  for (const k of kKeys) {
    if (k === 'everyPiece') { if (c.everyPiece) p.everyPiece = '1'; continue; }
    if (c[k] !== undefined && c[k] !== null && c[k] !== '') p[k] = c[k];
  }
  return `#/chart?${new URLSearchParams(p)}`;
};

// A link may name whole days ("2026-03-09"); the form's fields need a minute. A day as
// the end includes it, as the server reads it: the next midnight.
function fieldTime(text, end) {
  if (!/^\d{4}-\d\d-\d\d$/.test(text)) return text.slice(0, 16);
  if (!end) return `${text}T00:00`;
  const d = new Date(`${text}T00:00Z`);
  d.setUTCDate(d.getUTCDate() + 1);
  return `${d.toISOString().slice(0, 10)}T00:00`;
}

function form(choice, products, ctx) {
  const station = el('input', { id: 'ch-station', value: choice.station, maxlength: 64, required: true, autocomplete: 'off', spellcheck: 'false' });
  const product = el('select', { id: 'ch-product' },
    el('option', { value: '', selected: !choice.product, text: t('ch.planProduct') }),
    el('option', { value: '0', selected: choice.product === '0', text: t('limits.noProduct') }),
    products.map((p) => el('option', { value: String(p.id), selected: String(p.id) === choice.product, text: p.name })));
  const q = quantitySelect('ch-quantity', choice.quantity);
  const phase = phaseSelect('ch-phase', choice.phase);
  const from = el('input', { id: 'ch-from', type: 'datetime-local', value: fieldTime(choice.from, false), required: true });
  const to = el('input', { id: 'ch-to', type: 'datetime-local', value: fieldTime(choice.to, true), required: true });
  const chart = el('select', { id: 'ch-chart' }, ['imr', 'xbar-r', 'xbar-s'].map((k) => el('option', { value: k, selected: k === choice.chart, text: t(`cap.chart.${k}`) })));
  const n = el('input', { id: 'ch-n', type: 'number', min: 1, max: 25, value: choice.n, class: 'short' });
  const every = el('input', { id: 'ch-every', type: 'number', min: 1, max: 1440, value: choice.every === 'piece' ? '60' : choice.every, class: 'short' });
  const everyPiece = el('input', { id: 'ch-every-piece', type: 'checkbox', checked: choice.everyPiece });
  const rules = el('select', { id: 'ch-rules' }, ['we', 'nelson', 'none'].map((k) => el('option', { value: k, selected: k === choice.rules, text: t(`ch.rules.${k}`) })));
  const warn = el('p', { class: 'notice warning every-piece-warning', role: 'status', text: t('cap.warn.everyPiece') });
  const showWarn = () => { warn.hidden = !everyPiece.checked; every.disabled = everyPiece.checked; };
  everyPiece.addEventListener('change', showWarn);
  showWarn();
  chart.addEventListener('change', () => { if (chart.value === 'imr') n.value = '1'; else if (n.value === '1') n.value = '5'; });
  const f = el('form', { class: 'card choice', novalidate: true },
    el('div', { class: 'fields' },
      field('ch-station', t('cap.station'), station), field('ch-product', t('limits.product'), product),
      field('ch-quantity', t('limits.quantity'), q), field('ch-phase', t('limits.phase'), phase),
      field('ch-from', t('cap.from'), from), field('ch-to', t('cap.to'), to)),
    el('div', { class: 'fields' },
      field('ch-chart', t('cap.chart'), chart), field('ch-n', t('cap.n'), n), field('ch-every', t('cap.every'), every),
      el('div', { class: 'field check' }, everyPiece, el('label', { for: 'ch-every-piece', text: t('cap.everyPiece') })),
      field('ch-rules', t('ch.rules'), rules),
      el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('cap.show') }))),
    warn);
  f.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!station.value.trim()) { station.focus(); return; }
    ctx.go(hashOf({ station: station.value.trim(), product: product.value, quantity: q.value, phase: phase.value, from: from.value, to: to.value,
      chart: chart.value, n: n.value, every: every.value, rules: rules.value, everyPiece: everyPiece.checked }));
  });
  return f;
}

// What a rule says, in the page's language: Western Electric's four, Nelson's eight.
function ruleText(rules, rule) {
  const set = rules === 'nelson' ? 'nelson' : 'we';
  return t(`ch.rule.${set}.${rule}`);
}

function limitsNote(answer) {
  const kind = t(`cap.chart.${answer.chart}`);
  return answer.limits.map((l) => {
    const span = { from: localTime(l.from), to: localTime(l.to) };
    if (l.centre === null || l.centre === undefined) return t('ch.noLimitsStretch', span);
    const method = methodText(l.sigmaMethod || answer.sigma?.method || '');
    return l.trial ? t('ch.trial', { chart: kind, method, points: l.points, ...span })
      : t('ch.frozen', { chart: kind, method, id: l.baseline, ...span });
  });
}

// The limits' figures of each stretch, so they can be read and compared, not only seen.
function limitsTable(answer) {
  const q = answer.quantity;
  const d = dispersionName(answer.chart);
  const heads = [t('ch.col.from'), t('ch.col.to'), t('ch.kind'), t('ch.lcl'), t('ch.centre'), t('ch.ucl'), `${d} ${t('ch.lcl')}`, `${d} ${t('ch.centre')}`, `${d} ${t('ch.ucl')}`, t('ch.sigmaWithin')];
  return el('table', { class: 'grid limits' },
    el('caption', { text: t('ch.limitsCaption', { unit: t(quantity(q).unit) }) }),
    el('thead', {}, el('tr', {}, heads.map((h) => el('th', { scope: 'col', text: h })))),
    el('tbody', {}, answer.limits.map((l) => el('tr', { class: l.trial ? 'trial' : 'frozen' },
      el('td', { text: localTime(l.from) }), el('td', { text: localTime(l.to) }),
      el('td', { class: 'kind', text: l.trial ? t('ch.trialShort') : t('ch.frozenShort') }),
      [l.lcl, l.centre, l.ucl, l.dispersion?.lcl, l.dispersion?.centre, l.dispersion?.ucl, l.sigmaWithin]
        .map((v, i) => el('td', { class: `num ${['lcl', 'centre', 'ucl', 'dlcl', 'dcentre', 'ducl', 'sigma'][i]}`, text: stat(q, v) }))))));
}

function warningText(w) {
  const known = { 'every-piece': 'cap.warn.everyPiece', resolution: 'ch.warn.resolution', 'no-limits': 'ch.warn.noLimits', 'no-marks': 'ch.warn.noMarks' };
  return known[w.code] ? t(known[w.code]) : w.text;
}

const dispersionName = (kind) => ({ imr: 'MR', 'xbar-r': 'R', 'xbar-s': 'S' })[kind];
const locationName = (kind) => (kind === 'imr' ? t('ch.individual') : t('ch.mean'));

function stretches(answer, which) {
  return answer.limits.map((l) => {
    const d = which === 'dispersion';
    return { fromS: toSeconds(l.from), toS: toSeconds(l.to), trial: l.trial,
      centre: d ? l.dispersion?.centre ?? null : l.centre ?? null, ucl: d ? l.dispersion?.ucl ?? null : l.ucl ?? null,
      lcl: d ? l.dispersion?.lcl ?? null : l.lcl ?? null, zones: d ? null : l.zones || null };
  });
}

// The last stretch's lines named (where the eye ends).
function lineNames(s, q) {
  const last = s[s.length - 1];
  if (!last || last.centre === null) return [];
  const tag = last.trial ? t('ch.trialShort') : t('ch.frozenShort');
  return [{ at: last.ucl, from: last.fromS, text: `${t('ch.ucl')} ${stat(q, last.ucl)} (${tag})`, colour: '#a3261b' },
    { at: last.centre, from: last.fromS, text: `${t('ch.centre')} ${stat(q, last.centre)}`, colour: '#1e6b34' },
    { at: last.lcl, from: last.fromS, text: `${t('ch.lcl')} ${stat(q, last.lcl)}`, colour: '#a3261b' }];
}

function pointMarks(points, which, key) {
  const marks = [];
  points.forEach((p) => {
    const rules = (p.marks || []).filter((m) => m.chart === which).map((m) => m.rule);
    if (rules.length && p[key] !== null) marks.push({ x: toSeconds(p.time), y: p[key], text: rules.join(',') });
  });
  return marks;
}

function bucketMarks(buckets, which) {
  const marks = [];
  for (const b of buckets) {
    const counts = Object.entries(b.marks?.[which] || {}).filter(([, c]) => c > 0);
    if (counts.length) marks.push({ x: toSeconds(b.from), y: b[which].max, text: counts.map(([r, c]) => `${r}×${c}`).join(' ') });
  }
  return marks;
}

// A statistic for a file: twelve significant digits keep every real digit of a mean of
// PLC values and drop the binary noise of its sum (10.100000000000001).
const clean = (v) => (v === null || v === undefined || !Number.isFinite(v) ? null : Number(v.toPrecision(12)));

function csvRows(answer) {
  if (answer.points) {
    const header = ['time', 'value', 'dispersion', 'n', 'first', 'last', 'marks', 'notes'].map((k) => t(`ch.col.${k}`));
    return [header, answer.points.map((p) => [localTime(p.time), clean(p.value), clean(p.dispersion), p.n, p.pieces?.first?.serial ?? null, p.pieces?.last?.serial ?? null,
      (p.marks || []).map((m) => `${t(`ch.chart.${m.chart}`)} ${m.rule}`).join(' '), (p.notes || []).map((n) => n.text).join(' | ')])];
  }
  const header = ['from', 'to', 'count', 'locationMin', 'locationMax', 'dispersionMin', 'dispersionMax', 'marks', 'notes'].map((k) => t(`ch.col.${k}`));
  return [header, answer.buckets.map((b) => [localTime(b.from), localTime(b.to), b.count, clean(b.location.min), clean(b.location.max), clean(b.dispersion.min), clean(b.dispersion.max),
    ['location', 'dispersion'].flatMap((w) => Object.entries(b.marks?.[w] || {}).map(([r, c]) => `${t(`ch.chart.${w}`)} ${r}×${c}`)).join(' '), b.notes])];
}

export default function chartPage(view, ctx) {
  const choice = choiceFrom(ctx.params);
  const engineer = kRank[ctx.user.role] >= kRank.engineer;
  const formArea = el('div');
  const out = el('div', { class: 'results-area' });
  view.append(el('h1', { text: t('nav.chart') }), el('p', { class: 'about', text: t('ch.about') }), formArea, out);
  let productNames = new Map();

  function zoomTo(a, b) {
    const next = { ...choice, from: fromSeconds(a), to: fromSeconds(Math.max(b, a + 60)) };
    if (!choice.outFrom) { next.outFrom = choice.from; next.outTo = choice.to; }
    ctx.go(hashOf(next));
  }

  // The pieces behind a point (the subgroup's first n pieces from its time) or a bucket.
  async function showPieces(panel, answer, index) {
    const p = answer.points[index];
    const next = answer.points[index + 1];
    const params = { station: answer.station, quantity: answer.quantity, phase: answer.phase, product: answer.product,
      from: p.time.slice(0, 16), to: next ? next.time.slice(0, 16) : answer.to.slice(0, 16), n: p.n || 1 };
    if (params.to <= params.from) params.to = fromSeconds(toSeconds(p.time) + 60);
    clear(panel).hidden = false;
    const head = el('h2', { text: t('ch.piecesOf', { time: localTime(p.time), value: stat(answer.quantity, p.value) }) });
    const body = el('div');
    panel.append(head, describePoint(answer, p), body);
    if (engineer) panel.append(noteForm(answer, p));
    loading(body);
    try {
      const got = await api.get('/api/chart/points', params);
      if (!ctx.alive()) return;
      if (!got.pieces.length) { empty(body, t('ch.noPieces')); return; }
      clear(body).append(el('table', { class: 'grid pieces' },
        el('thead', {}, el('tr', {}, ['ch.serial', 'ch.time', 'ch.value', 'ch.dayFile', 'ch.sirano'].map((k) => el('th', { scope: 'col', text: k === 'ch.value' ? withUnit(answer.quantity) : t(k) })))),
        el('tbody', {}, got.pieces.map((pc) => el('tr', {},
          el('td', {}, el('a', { href: `#/piece?${new URLSearchParams({ serial: pc.serial, station: pc.station, dayFile: pc.dayFile, day: pc.day, sirano: pc.sirano })}`, text: pc.serial })),
          el('td', { text: localTime(pc.time) }), el('td', { class: 'num', text: pc.value === null ? '–' : number(pc.value, quantity(answer.quantity).decimals) }),
          el('td', { text: pc.dayFile }), el('td', { class: 'num', text: String(pc.sirano) }))))));
      if (got.more) body.append(el('p', { class: 'state', text: t('ch.morePieces') }));
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(body, error);
    }
    head.scrollIntoView({ block: 'nearest' });
  }

  function describePoint(answer, p) {
    const items = (p.marks || []).map((m) => el('li', { class: 'mark', 'data-rule': String(m.rule),
      text: t('ch.markLine', { chart: t(`ch.chart.${m.chart}`), rule: m.rule, what: ruleText(answer.rules, m.rule) }) }));
    for (const n of p.notes || []) items.push(el('li', { class: 'note', text: t('ch.noteLine', { by: n.by, at: n.at, text: n.text }) }));
    return items.length ? el('ul', { class: 'point-marks' }, items) : el('p', { text: t('ch.noMarks') });
  }

  function noteForm(answer, p) {
    const text = el('textarea', { id: 'ch-note', rows: 2, maxlength: 2000, required: true });
    const said = el('div');
    const f = el('form', { class: 'note-form' }, field('ch-note', t('ch.note'), text),
      el('div', { class: 'actions' }, el('button', { type: 'submit', text: t('ch.saveNote') })), said);
    f.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (!text.value.trim()) { text.focus(); return; }
      const first = p.pieces?.first;
      const body = { station: answer.station, product: productNames.get(answer.product) ?? null, quantity: answer.quantity, phase: answer.phase,
        time: p.time.slice(0, 16), text: text.value };
      if (first) body.record = { day: first.day, dayFile: first.dayFile, sirano: first.sirano };
      try {
        await api.post('/api/notes', body);
        if (ctx.alive()) ctx.rerender();
      } catch (error) {
        if (ctx.alive() && error.status !== 401) notice(said, 'error', describe(error));
      }
    });
    return f;
  }

  function baselineForm(answer, leftOut) {
    const validFrom = el('input', { id: 'ch-valid-from', type: 'datetime-local', value: answer.to.slice(0, 16), required: true });
    const reason = el('input', { id: 'ch-reason', maxlength: 500, required: true });
    const outReason = el('input', { id: 'ch-out-reason', maxlength: 500 });
    const said = el('div');
    const f = el('form', { class: 'card baseline-form' },
      el('h2', { text: t('ch.baseline') }),
      el('p', { text: t('ch.baselineAbout', { from: localTime(answer.from), to: localTime(answer.to) }) }),
      el('div', { class: 'fields' }, field('ch-valid-from', t('ch.validFrom'), validFrom), field('ch-reason', t('ch.reason'), reason),
        field('ch-out-reason', t('ch.outReason'), outReason),
        el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('ch.saveBaseline') }))), said);
    f.addEventListener('submit', async (event) => {
      event.preventDefault();
      if (!reason.value.trim()) { reason.focus(); return; }
      const out = [...leftOut].map((i) => answer.points[i].pieces?.first).filter(Boolean)
        .map((r) => ({ day: r.day, dayFile: r.dayFile, sirano: r.sirano, reason: outReason.value.trim() || reason.value.trim() }));
      const body = { station: answer.station, product: productNames.get(answer.product) ?? null, quantity: answer.quantity, phase: answer.phase,
        chart: answer.chart, n: answer.plan.n, every: answer.plan.every === 'piece' ? 60 : answer.plan.every, everyPiece: answer.plan.every === 'piece',
        from: answer.from.slice(0, 16), to: answer.to.slice(0, 16), validFrom: validFrom.value, reason: reason.value.trim(), leftOut: out };
      try {
        await api.post('/api/baselines', body);
        if (ctx.alive()) ctx.rerender();
      } catch (error) {
        if (ctx.alive() && error.status !== 401) notice(said, 'error', describe(error));
      }
    });
    return f;
  }

  // Every marked or noted point in a table: the keyboard's way to the pieces and the notes.
  function signalTable(answer, panel, leftOut) {
    const rows = answer.points.map((p, i) => [p, i]).filter(([p]) => (p.marks || []).length || (p.notes || []).length);
    if (!rows.length) return el('p', { class: 'state empty', text: t('ch.noSignals') });
    return el('table', { class: 'grid signals' },
      el('caption', { text: t('ch.signals') }),
      el('thead', {}, el('tr', {}, [t('ch.time'), withUnit(answer.quantity), t('ch.rulesBroken'), t('ch.notes'), '', engineer ? t('ch.leaveOut') : null]
        .filter((h) => h !== null).map((h) => el('th', { scope: 'col', text: h })))),
      el('tbody', {}, rows.map(([p, i]) => el('tr', { 'data-index': String(i) },
        el('td', { text: localTime(p.time) }), el('td', { class: 'num', text: stat(answer.quantity, p.value) }),
        el('td', { class: 'rules', text: (p.marks || []).map((m) => `${t(`ch.chart.${m.chart}`)} ${m.rule}`).join(', ') }),
        el('td', { text: (p.notes || []).map((n) => n.text).join(' | ') }),
        el('td', {}, el('button', { type: 'button', class: 'pieces-button', text: t('ch.pieces'), onclick: () => showPieces(panel, answer, i) })),
        engineer ? el('td', {}, el('input', { type: 'checkbox', class: 'leave-out', 'aria-label': t('ch.leaveOut'),
          onchange: (e) => { if (e.target.checked) leftOut.add(i); else leftOut.delete(i); } })) : null))));
  }

  function show(answer) {
    const q = answer.quantity;
    const kind = answer.chart;
    const parts = [el('h2', { class: 'series-title', text: t('ch.series', { station: answer.station, quantity: withUnit(q), phase: answer.phase,
      chart: t(`cap.chart.${kind}`), plan: answer.plan.every === 'piece' ? t('ch.planPiece', { n: answer.plan.n }) : t('ch.plan', { n: answer.plan.n, every: answer.plan.every }) }) })];
    if (choice.outFrom) parts.push(el('div', { class: 'actions zoom-back' }, el('button', { type: 'button', class: 'whole-period', text: t('ch.wholePeriod', { from: localTime(choice.outFrom), to: localTime(choice.outTo) }),
      onclick: () => ctx.go(hashOf({ ...choice, from: choice.outFrom, to: choice.outTo, outFrom: '', outTo: '' })) })));
    const lo = answer.leftOut || {};
    parts.push(el('p', { class: 'summary', text: t('ch.counts', { records: lo.records ?? 0, deleted: lo.deleted ?? 0, other: lo.otherProduct ?? 0, empty: lo.empty ?? 0, subgroups: lo.subgroupsEmpty ?? 0,
      source: t(`ch.source.${answer.source}`) }) }));
    if (answer.warnings.length)
      parts.push(el('div', { class: 'notice warning warnings', role: 'alert' }, el('ul', {}, answer.warnings.map((w) => el('li', { 'data-code': w.code, text: warningText(w) })))));
    parts.push(el('ul', { class: 'limits-note' }, limitsNote(answer).map((s) => el('li', { text: s }))));
    parts.push(limitsTable(answer));
    parts.push(el('p', { class: 'rules-note', text: t('ch.rulesNote', { rules: t(`ch.rules.${answer.rules}`), dispersion: dispersionName(kind),
      sigma: answer.sigma ? `${methodText(answer.sigma.method)}` : '–' }) }));
    const points = answer.points || null;
    const buckets = answer.buckets || [];
    if (points && !points.length || !points && !buckets.length) {
      parts.push(el('p', { class: 'state empty', role: 'status', text: t('ch.noPoints') }));
      clear(out).append(...parts);
      return;
    }
    const hover = el('p', { class: 'point-info', role: 'status', 'aria-live': 'polite', text: t(points ? 'ch.hoverHint' : 'ch.bucketHint') });
    const locBox = el('figure', { class: 'chart-box wide location' });
    const dispBox = el('figure', { class: 'chart-box wide dispersion' });
    const panel = el('section', { class: 'card pieces-panel', hidden: true });
    const leftOut = new Set();
    parts.push(hover, locBox, dispBox);
    const [header, rows] = csvRows(answer);
    const saves = el('div', { class: 'actions' },
      el('button', { type: 'button', class: 'save-png', text: t('cap.savePng') }),
      el('button', { type: 'button', class: 'save-csv', text: t('cap.saveCsv'),
        onclick: () => saveCsv(`${fileName('chart', answer.station, q, answer.phase, answer.from.slice(0, 10))}.csv`, header, rows) }));
    parts.push(saves, panel);
    if (points) parts.push(signalTable(answer, panel, leftOut));
    if (points && engineer) parts.push(baselineForm(answer, leftOut));
    clear(out).append(...parts);

    const width = Math.max(600, (out.clientWidth || 1200) - 40);
    const xs = points ? points.map((p) => toSeconds(p.time)) : buckets.map((b) => toSeconds(b.from));
    const unit = t(quantity(q).unit);
    const common = { xs, xLabel: t('ch.timeAxis'), decimals: quantity(q).decimals, width, height: 230,
      onZoom: zoomTo,
      onPick: (i) => (points ? showPieces(panel, answer, i) : zoomTo(toSeconds(buckets[i].from), toSeconds(buckets[i].to))),
      onHover: (i) => {
        if (i === null || i === undefined) return;
        if (points) {
          const p = points[i];
          const marks = (p.marks || []).map((m) => t('ch.markLine', { chart: t(`ch.chart.${m.chart}`), rule: m.rule, what: ruleText(answer.rules, m.rule) }));
          hover.textContent = [t('ch.hoverPoint', { time: localTime(p.time), value: stat(q, p.value), dispersion: p.dispersion === null ? '–' : stat(q, p.dispersion), name: dispersionName(kind) }), ...marks].join(' · ');
        } else {
          const b = buckets[i];
          hover.textContent = t('ch.hoverBucket', { from: localTime(b.from), to: localTime(b.to), count: b.count, min: stat(q, b.location.min), max: stat(q, b.location.max) });
        }
      } };
    const locStretches = stretches(answer, 'location');
    const dispStretches = stretches(answer, 'dispersion');
    locBox.append(el('figcaption', { text: `${locationName(kind)} (${unit})` }));
    const loc = controlChart(locBox, { ...common, yLabel: `${locationName(kind)} (${unit})`, stretches: locStretches,
      ys: points ? points.map((p) => p.value) : null, band: points ? null : { min: buckets.map((b) => b.location.min), max: buckets.map((b) => b.location.max) },
      marks: points ? pointMarks(points, 'location', 'value') : bucketMarks(buckets, 'location'), names: lineNames(locStretches, q) });
    dispBox.append(el('figcaption', { text: `${dispersionName(kind)} (${unit})` }));
    const disp = controlChart(dispBox, { ...common, yLabel: `${dispersionName(kind)} (${unit})`, stretches: dispStretches,
      ys: points ? points.map((p) => p.dispersion) : null, band: points ? null : { min: buckets.map((b) => b.dispersion.min), max: buckets.map((b) => b.dispersion.max) },
      marks: points ? pointMarks(points, 'dispersion', 'dispersion') : bucketMarks(buckets, 'dispersion'), names: lineNames(dispStretches, q) });
    saves.querySelector('.save-png').addEventListener('click', () => savePng(`${fileName('chart', answer.station, q, answer.phase, answer.from.slice(0, 10))}.png`,
      out.querySelector('.series-title').textContent, [loc.ctx.canvas, disp.ctx.canvas]));
  }

  (async function start() {
    const products = await loadProducts(formArea, ctx, start);
    if (!products) return;
    productNames = new Map(products.map((p) => [p.id, p.name]));
    clear(formArea).append(form(choice, products, ctx));
    if (!ctx.params.get('station')) { empty(out, t('ch.choose')); return; }
    loading(out);
    const params = { station: choice.station, quantity: choice.quantity, phase: choice.phase, from: choice.from, to: choice.to,
      chart: choice.chart, n: choice.n, every: choice.everyPiece ? 'piece' : choice.every, rules: choice.rules,
      // About one point per three pixels of the chart: more come back as buckets.
      width: Math.max(100, Math.floor(((out.clientWidth || 1200) - 120) / 3)) };
    if (choice.product) params.product = choice.product;
    let answer;
    try {
      answer = await api.get('/api/chart', params);
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(out, error, () => ctx.rerender());
      return;
    }
    if (!ctx.alive()) return;
    if (!answer.leftOut?.records && !(answer.buckets || []).length && !(answer.points || []).length) { empty(out, t('cap.none', { station: choice.station })); return; }
    show(answer);
  })();
}
