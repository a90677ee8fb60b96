// Records: one station's records of the day files in a date range, a page at a time in the
// order the station tested them, deleted ones marked, values at the PLC's resolution. The
// server cuts the pages by key and hands an opaque cursor for the next one; the page keeps
// the cursors of the pages seen, so going back asks for exactly the page seen before and
// no page ever needs all the rows. The range is exported whole by the server (a workbook,
// or CSV in either language's convention), streamed to the browser's downloads.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, lang, utcTime } from '../i18n.js';
import { failed, loading, empty } from '../states.js';
import { kQuantities, kPhaseSuffix, valueCell } from '../quantities.js';
import { stationList } from '../quality.js';

const kPageSizes = [50, 100, 200, 500];
const kDefaultSize = 100;

// Where the reader was in the last range shown, so a language switch or a return to the same
// address lands on the same page: {key, cursors: [after of page 0, 1, ...], index, total, capped}.
let memory = null;

function isoDay(date) {
  const d = new Date(date.getTime() - date.getTimezoneOffset() * 60000);
  return d.toISOString().slice(0, 10);
}

function validDay(text) {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const d = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === text;
}

const grouped = (n) => new Intl.NumberFormat(lang() === 'tr' ? 'tr-TR' : 'en-GB').format(n);

// The serial number as a link to the piece page, which searches by (at most 32 characters
// of) its beginning and opens this record by its key; a record without one has no link.
function pieceLink(station, r) {
  const serial = (r.serial || '').slice(0, 32);
  if (!serial.trim()) return r.serial || '';
  return el('a', {
    href: `#/piece?${new URLSearchParams({ serial, station, dayFile: r.dayFile, day: r.day, sirano: String(r.sirano), version: String(r.version) })}`,
    text: r.serial });
}

// The station's clock: the time alone when it is on the record's day, else date and time.
function storedCell(r) {
  const stored = (r.storedAt || '').replace('T', ' ');
  const sameDay = stored.startsWith(`${r.day} `);
  return el('td', { class: 'time', title: stored, text: sameDay ? stored.slice(r.day.length + 1) : stored });
}

function recordsTable(answer, first) {
  const head1 = el('tr', {},
    ['records.row', 'piece.day', 'piece.dayFile', 'piece.sirano', 'piece.version', 'piece.serialCol', 'piece.storedAt', 'piece.status']
      .map((k) => el('th', { scope: 'col', rowspan: 2, class: k === 'piece.storedAt' ? 'stored' : null, text: t(k) })),
    kPhaseSuffix.map((_, i) => el('th', { scope: 'colgroup', colspan: kQuantities.length, class: 'phase', text: t('piece.phase', { n: i + 1 }) })));
  const head2 = el('tr', {}, kPhaseSuffix.flatMap(() => kQuantities.map((q) =>
    el('th', { scope: 'col', class: 'quantity' }, t(`records.short.${q.key}`), el('span', { class: 'unit', text: ` (${t(q.unit)})` })))));
  const rows = answer.records.map((r, i) => el('tr', { class: r.deleted ? 'deleted' : null },
    el('td', { class: 'num row-number', text: String(first + i + 1) }),
    el('td', { class: 'time', text: r.day }),
    el('td', { text: r.dayFile }),
    el('td', { class: 'num', text: String(r.sirano) }),
    el('td', { class: 'num', text: String(r.version) }),
    el('td', { class: 'serial' }, pieceLink(answer.station, r)),
    storedCell(r),
    // Only deleted records carry a mark, so they stand out in a long column.
    el('td', { class: 'status' }, r.deleted
      ? el('span', { class: 'badge deleted', title: t('records.deletedAt', { at: utcTime(r.deletedAt) }), text: t('piece.deleted') })
      : null),
    kPhaseSuffix.flatMap((suffix) => kQuantities.map((q) => valueCell(r.values, q, suffix)))));
  return el('table', { class: 'grid records' },
    el('caption', { text: t('records.caption', { station: answer.station, from: answer.from, to: answer.to }) }),
    el('thead', {}, head1, head2), el('tbody', {}, rows));
}

function exportBox(query) {
  const base = { station: query.station, from: query.from, to: query.to };
  const csvLang = el('select', { id: 'records-csv-lang' },
    ['tr', 'en'].map((l) => el('option', { value: l, selected: l === lang(), text: t(`records.csv.${l}`) })));
  const csv = el('a', { class: 'button export-csv', download: '', text: t('records.exportCsv') });
  const xlsx = el('a', { class: 'button export-xlsx', download: '',
    href: `/api/records/export?${new URLSearchParams({ ...base, format: 'xlsx', lang: lang() })}`, text: t('records.exportXlsx') });
  const point = () => { csv.href = `/api/records/export?${new URLSearchParams({ ...base, format: 'csv', lang: csvLang.value })}`; };
  csvLang.addEventListener('change', point);
  point();
  return el('section', { class: 'card export', 'aria-labelledby': 'export-title' },
    el('h2', { id: 'export-title', text: t('records.exportTitle') }),
    el('p', { class: 'muted', text: t('records.exportAbout') }),
    el('div', { class: 'fields' },
      el('div', {}, el('label', { for: 'records-csv-lang', text: t('records.csvLang') }), csvLang),
      el('div', { class: 'actions' }, csv, xlsx)));
}

export default function recordsPage(view, ctx) {
  const p = ctx.params;
  const today = isoDay(new Date());
  const query = {
    station: p.get('station') || '',
    from: p.get('from') || today,
    to: p.get('to') || today,
    size: kPageSizes.includes(Number(p.get('size'))) ? Number(p.get('size')) : kDefaultSize,
  };
  const station = el('input', { id: 'records-station', value: query.station, maxlength: 64, autocomplete: 'off', spellcheck: 'false', required: true });
  const from = el('input', { id: 'records-from', type: 'date', value: query.from, required: true });
  const to = el('input', { id: 'records-to', type: 'date', value: query.to, required: true });
  const size = el('select', { id: 'records-size' }, kPageSizes.map((n) => el('option', { value: n, selected: n === query.size, text: String(n) })));
  const formMessage = el('div', { 'aria-live': 'polite' });
  const form = el('form', { class: 'card records-form', novalidate: true },
    el('div', { class: 'fields' },
      el('div', {}, el('label', { for: 'records-station', text: t('records.station') }), station, stationList(station)),
      el('div', {}, el('label', { for: 'records-from', text: t('records.from') }), from),
      el('div', {}, el('label', { for: 'records-to', text: t('records.to') }), to),
      el('div', {}, el('label', { for: 'records-size', text: t('records.size') }), size),
      el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('records.show') }))),
    formMessage);
  const out = el('div', { class: 'records-area' });
  view.append(el('h1', { text: t('records.title') }), el('p', { class: 'about', text: t('records.about') }), form, out);

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const s = station.value;
    let problem = null;
    if (!s.trim()) problem = ['records.needStation', station];
    else if (!validDay(from.value)) problem = ['records.badDay', from];
    else if (!validDay(to.value)) problem = ['records.badDay', to];
    else if (to.value < from.value) problem = ['records.toBeforeFrom', to];
    if (problem) {
      clear(formMessage).append(el('p', { class: 'notice error', role: 'alert', text: t(problem[0]) }));
      problem[1].focus();
      return;
    }
    // A station's name is a key: taken exactly as typed, blanks included.
    memory = null;
    ctx.go(`#/records?${new URLSearchParams({ station: s, from: from.value, to: to.value, size: String(size.value) })}`);
  });
  if (!p.get('station')) { station.focus(); return; }

  const key = JSON.stringify([query.station, query.from, query.to, query.size]);
  if (!memory || memory.key !== key) memory = { key, cursors: [null], index: 0, total: null, capped: false };
  const state = memory;

  // The pager: built once for the range and updated in place, so the focus stays on the
  // button pressed and Enter can be pressed again.
  const status = el('p', { class: 'summary', role: 'status' });
  const firstButton = el('button', { type: 'button', class: 'first', text: t('records.first') });
  const prevButton = el('button', { type: 'button', class: 'previous', text: t('records.previous') });
  const nextButton = el('button', { type: 'button', class: 'next', text: t('records.next') });
  const pager = el('nav', { class: 'pager', 'aria-label': t('records.pager') }, firstButton, prevButton, nextButton, status);
  const tableArea = el('div', { class: 'table-scroll', tabindex: '0', role: 'region', 'aria-label': t('records.tableRegion') });
  const resolution = el('p', { class: 'muted resolution', text: t('records.resolution') });
  let busy = false;
  let shown = null;  // the answer on screen

  function updatePager() {
    const pages = state.total === null ? null : Math.max(1, Math.ceil(state.total / query.size));
    const first = state.index * query.size;
    const count = shown ? shown.records.length : 0;
    const rows = count ? t('records.rows', { from: grouped(first + 1), to: grouped(first + count) }) : '';
    let total = '';
    if (state.total !== null) total = state.capped ? t('records.totalCapped', { total: grouped(state.total) }) : t('records.total', { total: grouped(state.total) });
    const page = pages === null || state.capped ? t('records.pageOnly', { page: grouped(state.index + 1) }) : t('records.page', { page: grouped(state.index + 1), pages: grouped(pages) });
    status.textContent = [page, rows, total].filter(Boolean).join(' · ');
    firstButton.disabled = prevButton.disabled = state.index === 0;
    nextButton.disabled = !shown || shown.next === null;
  }

  async function load(index) {
    if (busy) return;
    busy = true;
    const params = { station: query.station, from: query.from, to: query.to, limit: String(query.size) };
    if (state.cursors[index]) params.after = state.cursors[index];
    if (state.total === null) params.count = 'true';
    // The page on screen stays while the next one comes, marked as being replaced.
    if (out.contains(tableArea)) tableArea.setAttribute('aria-busy', 'true');
    else loading(out);
    let answer;
    try {
      answer = await api.get('/api/records', params);
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(out, error, () => load(index));
      return;
    } finally {
      busy = false;
      tableArea.removeAttribute('aria-busy');
    }
    if (!ctx.alive()) return;
    if (state.total === null && answer.total !== undefined) {
      state.total = answer.total;
      state.capped = answer.totalCapped;
    }
    if (!answer.records.length && index === 0) {
      empty(out, t('records.none', { station: query.station, from: query.from, to: query.to }));
      return;
    }
    state.index = index;
    state.cursors[index + 1] = answer.next;
    state.cursors.length = index + 2;
    shown = answer;
    if (!out.contains(pager)) clear(out).append(pager, resolution, tableArea, exportBox(query));
    clear(tableArea).append(recordsTable(answer, index * query.size));
    tableArea.scrollTop = 0;
    const focused = document.activeElement;
    updatePager();
    // A button that has just become unusable (the last page reached) hands the focus on.
    if (focused && focused.disabled) (nextButton.disabled ? prevButton : nextButton).focus();
  }

  firstButton.addEventListener('click', () => { if (state.index > 0) load(0); });
  prevButton.addEventListener('click', () => { if (state.index > 0) load(state.index - 1); });
  nextButton.addEventListener('click', () => { if (shown && shown.next !== null) load(state.index + 1); });
  load(state.index);
}
