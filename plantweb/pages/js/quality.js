// What the statistics pages share: the quantities as the API names them (with their
// label, unit and the PLC's resolution in decimals), the form fields that choose a
// series and a period, and figures written in the page's language.
import { api } from './api.js';
import { el } from './dom.js';
import { t, number } from './i18n.js';
import { kQuantities } from './quantities.js';
import { failed } from './states.js';

export function quantity(api) { return kQuantities.find((q) => q.api === api) || kQuantities[0]; }
export function quantityLabel(api) { return t(`quantity.${quantity(api).key}`); }
export function unitOf(api) { return t(quantity(api).unit); }
// "Load (kg)": an axis or a column heading always carries the unit.
export function withUnit(api) { return `${quantityLabel(api)} (${unitOf(api)})`; }

// A value at the PLC's resolution; a statistic of values (mean, sigma, quartile) one digit finer.
export function value(api, v) { return v === null || v === undefined ? '–' : number(v, quantity(api).decimals); }
export function stat(api, v) { return v === null || v === undefined ? '–' : number(v, quantity(api).decimals + 1); }
export function fixed(v, decimals) { return v === null || v === undefined || !Number.isFinite(v) ? '–' : number(v, decimals); }

// A time of the stations' clock as the API writes it ("2026-03-09T07:30"), for reading.
export function localTime(text) {
  return text ? String(text).replace('T', ' ').replace(/^(\d{4}-\d\d-\d\d \d\d:\d\d):00$/, '$1') : '';
}

// The engine's names of its methods in the page's language.
export function methodText(method) {
  const known = { 'MR-bar/d2': 'cap.method.mr', 'R-bar/d2': 'cap.method.r', 'S-bar/c4': 'cap.method.s', 'pooled/c4': 'cap.method.pooled',
    'sample standard deviation (n - 1)': 'cap.method.overall', 'chi-square': 'cap.method.chiSquare',
    'Bissell normal approximation': 'cap.method.bissell' };
  return known[method] ? t(known[method]) : method;
}

export function field(id, labelText, control, extraClass = '') {
  return el('div', { class: `field ${extraClass}`.trim() }, el('label', { for: id, text: labelText }), control);
}

export function quantitySelect(id, selected) {
  return el('select', { id, name: 'quantity' },
    kQuantities.map((q) => el('option', { value: q.api, selected: q.api === selected, text: withUnit(q.api) })));
}

export function phaseSelect(id, selected) {
  return el('select', { id, name: 'phase' },
    [1, 2, 3, 4].map((p) => el('option', { value: String(p), selected: String(p) === String(selected), text: t('piece.phase', { n: p }) })));
}

// A product list for a select: the records' "no named product" first (value '').
export function productSelect(id, products, selected, { anyText = null, none = true } = {}) {
  const options = [];
  if (anyText) options.push(el('option', { value: '*', selected: selected === '*', text: anyText }));
  if (none) options.push(el('option', { value: '', selected: !selected, text: t('limits.noProduct') }));
  for (const p of products) options.push(el('option', { value: p.name, selected: p.name === selected, text: p.name }));
  return el('select', { id, name: 'product' }, options);
}

// A number typed as the language writes it: "9,875" in Turkish, "9.875" in English; no
// thousands separators, no exponents. Empty: null. Anything else: NaN (the form says so).
export function parseNumber(text) {
  const s = String(text).trim();
  if (!s) return null;
  if (!/^[+-]?\d+([.,]\d+)?$/.test(s)) return NaN;
  return Number(s.replace(',', '.'));
}

// "2026-03-09T00:00" for a datetime-local field: today's midnight and the next one by default.
export function dayStart(offsetDays = 0) {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() + offsetDays);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T00:00`;
}

// The names of the stations the plant database knows, asked once per form: a failure
// leaves the list empty (typing the name still works), a 401 ends the session as anywhere.
function knownStations(fill) {
  api.get('/api/stations').then((a) => fill(a.stations.map((s) => s.name))).catch(() => {});
}

// A station field that offers the known stations as it is typed in (a datalist beside
// it); the returned datalist goes into the form next to the field.
export function stationList(input) {
  const id = `${input.id}-list`;
  const list = el('datalist', { id });
  input.setAttribute('list', id);
  knownStations((names) => list.append(...names.map((name) => el('option', { value: name }))));
  return list;
}

// A list of station names typed with commas: a choice that adds the picked station to it.
export function stationAdder(input, id) {
  const pick = el('select', { id, title: t('stations.pick') }, el('option', { value: '', text: t('stations.addChoose') }));
  knownStations((names) => pick.append(...names.map((name) => el('option', { value: name, text: name }))));
  pick.addEventListener('change', () => {
    if (!pick.value) return;
    const have = input.value.split(/[,;]/).map((x) => x.trim()).filter(Boolean);
    if (!have.includes(pick.value)) have.push(pick.value);
    input.value = have.join(', ');
    pick.value = '';
    input.focus();
  });
  return pick;
}

// The products a series form offers. On a refusal the form's area shows the reason with a
// way to try again (`retry`), and null comes back; a 401 has already led to the login.
export async function loadProducts(formArea, ctx, retry) {
  try {
    const products = (await api.get('/api/products')).products;
    return ctx.alive() ? products : null;
  } catch (error) {
    if (ctx.alive() && error.status !== 401) failed(formArea, error, retry);
    return null;
  }
}
