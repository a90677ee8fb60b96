// The charts that got rule marks since a plant day (today by default): one row a series
// (station, product, quantity, phase) with its marks counted per chart and rule, each
// rule explained on its title, the last mark's time, and a link to the control chart
// with the parameters the server gave for it. The marks are those the server's keeper
// keeps for each series' default chart; the page says so.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t } from '../i18n.js';
import { failed, loading } from '../states.js';
import { field, withUnit, localTime } from '../quality.js';
import { saveCsv, fileName } from '../export.js';

function plantToday() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function choiceFrom(params) {
  const since = params.get('since') || '';
  const rules = params.get('rules') === 'nelson' ? 'nelson' : 'we';
  return { since, rules };
}

function form(choice, ctx) {
  const since = el('input', { id: 'sig-since', type: 'date', value: choice.since || plantToday(), required: true });
  const rules = el('select', { id: 'sig-rules', name: 'rules' },
    ['we', 'nelson'].map((r) => el('option', { value: r, selected: r === choice.rules, text: t(`sig.rules.${r}`) })));
  const f = el('form', { class: 'card choice', novalidate: true },
    el('div', { class: 'fields' },
      field('sig-since', t('sig.since'), since), field('sig-rules', t('sig.rulesLabel'), rules),
      el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('sig.show') }))));
  f.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!since.value) { since.focus(); return; }
    ctx.go(`#/signals?${new URLSearchParams({ since: since.value, rules: rules.value })}`);
  });
  return f;
}

// The chart page's address for a series: the server's `open`, times to the minute.
export function chartHash(open) {
  const p = {
    station: open.station, product: String(open.product), quantity: open.quantity, phase: String(open.phase),
    from: String(open.from).slice(0, 16), to: String(open.to).slice(0, 16),
    chart: open.chart, n: String(open.n), every: String(open.every), rules: open.rules,
  };
  return `#/chart?${new URLSearchParams(p)}`;
}

function productName(id, products) {
  if (!id) return t('limits.noProduct');
  const p = products.find((x) => x.id === id);
  return p ? p.name : t('sig.productId', { id });
}

// A chart's marks as one chip per rule: "R1 × 3", the rule's words on its title.
function markChips(chart, marks, rules) {
  const entries = Object.entries(marks || {}).sort((a, b) => Number(a[0]) - Number(b[0]));
  if (!entries.length) return el('td', { class: `none marks ${chart}`, text: t('sig.noMarks') });
  // The range chart is judged by rule 1 alone; its rule 1 is a point beyond the chart's limits.
  const explain = (rule) => (chart === 'dispersion' ? t('sig.rule.dispersion') : t(`sig.rule.${rules}.${rule}`));
  return el('td', { class: `marks ${chart}` }, entries.map(([rule, count]) =>
    el('span', { class: 'rule-chip', 'data-rule': rule, title: explain(rule), tabindex: '0',
      'aria-label': `${t('sig.ruleCount', { rule, count })}: ${explain(rule)}`, text: t('sig.ruleCount', { rule, count }) })));
}

function table(answer, products) {
  const heads = ['station', 'product', 'quantity', 'phase', 'location', 'dispersion', 'total', 'lastMark', 'open'];
  return el('div', { class: 'table-scroll' },
    el('table', { class: 'grid signals' },
      el('caption', { text: t('sig.caption', { since: answer.since.slice(0, 10), count: answer.charts.length }) }),
      el('thead', {}, el('tr', {}, heads.map((k) => el('th', { scope: 'col', class: k, text: t(`sig.head.${k}`) })))),
      el('tbody', {}, answer.charts.map((c) => el('tr', { 'data-station': c.station, 'data-quantity': c.quantity, 'data-phase': String(c.phase) },
        el('th', { scope: 'row', text: c.station }),
        el('td', { text: productName(c.product, products) }),
        el('td', { text: withUnit(c.quantity) }),
        el('td', { class: 'num', text: String(c.phase) }),
        markChips('location', c.marks.location, answer.rules),
        markChips('dispersion', c.marks.dispersion, answer.rules),
        el('td', { class: 'num total', text: String(c.total) }),
        el('td', { class: 'time', text: localTime(c.lastMark) }),
        el('td', {}, el('a', { class: 'open-chart', href: chartHash(c.open),
          text: t('sig.open'), 'aria-label': t('sig.openLabel', { station: c.station, quantity: withUnit(c.quantity), phase: c.phase }) })))))));
}

function csv(answer, products) {
  const header = ['station', 'product', 'quantity', 'phase', 'chart', 'rule', 'marks', 'lastMark'].map((k) => t(`sig.col.${k}`));
  const rows = [];
  for (const c of answer.charts)
    for (const chart of ['location', 'dispersion'])
      for (const [rule, count] of Object.entries(c.marks[chart] || {}))
        rows.push([c.station, productName(c.product, products), withUnit(c.quantity), c.phase, t(`sig.head.${chart}`), Number(rule), count, c.lastMark]);
  return [header, rows];
}

function show(out, answer, products) {
  const method = el('ul', { class: 'limits-note methods' },
    el('li', { text: t('sig.method') }), el('li', { text: t(`sig.methodRules.${answer.rules}`) }));
  if (!answer.charts.length) {
    clear(out).append(method, el('p', { class: 'state empty', role: 'status', text: t('sig.none', { since: answer.since.slice(0, 10) }) }));
    return;
  }
  const [header, rows] = csv(answer, products);
  clear(out).append(method,
    el('div', { class: 'actions' }, el('button', { type: 'button', class: 'save-csv', text: t('cap.saveCsv'),
      onclick: () => saveCsv(`${fileName('signals', answer.since.slice(0, 10), answer.rules)}.csv`, header, rows) })),
    table(answer, products));
}

export default function signalsPage(view, ctx) {
  const choice = choiceFrom(ctx.params);
  const out = el('div', { class: 'results-area' });
  const choose = form(choice, ctx);
  view.append(el('h1', { text: t('nav.signals') }), el('p', { class: 'about', text: t('sig.about') }), choose, out);
  (async function start() {
    loading(out);
    const params = { rules: choice.rules };
    if (choice.since) params.since = choice.since;
    let answer;
    let products = [];
    try {
      [answer, products] = await Promise.all([api.get('/api/signals', params),
        api.get('/api/products').then((a) => a.products)]);
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(out, error, start);
      return;
    }
    if (!ctx.alive()) return;
    // Without a date the server takes the plant's today, which the field then shows.
    if (!choice.since) choose.querySelector('#sig-since').value = answer.since.slice(0, 10);
    show(out, answer, products);
  })();
}
