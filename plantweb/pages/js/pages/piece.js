// Piece search: every record whose serial number begins with what was typed, from any
// station and day, deleted ones marked; one opened shows its sixteen values in the
// station's 4 x 4 layout (phases by quantities) with units. The search and the opened
// record live in the address (#/piece?serial=...&open=N), so they can be linked and reloaded.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, number, utcTime } from '../i18n.js';
import { failed, loading, empty } from '../states.js';

// The quantities as the station lays them out, with the resolution the PLC reports them in.
const kQuantities = [
  { key: 'hava', unit: 'unit.bar', decimals: 3 },
  { key: 'pres', unit: 'unit.kg', decimals: 3 },
  { key: 'en', unit: 'unit.cm', decimals: 1 },
  { key: 'boy', unit: 'unit.cm', decimals: 2 },
];
const kPhaseSuffix = ['', '1', '2', '3'];

function valuesTable(record) {
  return el('table', { class: 'grid values' },
    el('caption', { text: t('piece.values') }),
    el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: t('piece.phaseHead') }),
      kQuantities.map((q) => el('th', { scope: 'col' }, t(`quantity.${q.key}`), el('span', { class: 'unit', text: ` (${t(q.unit)})` }))))),
    el('tbody', {}, kPhaseSuffix.map((suffix, i) => el('tr', {},
      el('th', { scope: 'row', text: t('piece.phase', { n: i + 1 }) }),
      kQuantities.map((q) => {
        const v = record.values[q.key + suffix];
        return v === null || v === undefined
          ? el('td', { class: 'num none', 'data-column': q.key + suffix, text: t('piece.noValue') })
          : el('td', { class: 'num', 'data-column': q.key + suffix, text: number(v, q.decimals) });
      })))));
}

function detail(record, back) {
  const box = el('section', { class: 'card record', 'aria-labelledby': 'record-title' },
    el('div', { class: 'record-head' },
      el('h2', { id: 'record-title', tabindex: '-1', text: t('piece.detail', { serial: record.serial, station: record.station }) }),
      el('a', { href: back, class: 'button', text: t('piece.back') })));
  if (record.deleted) box.append(el('p', { class: 'notice warning deleted-note', text: t('piece.deletedNote', { at: utcTime(record.deletedAt) }) }));
  box.append(el('dl', { class: 'facts' },
    [['piece.station', record.station], ['piece.dayFile', record.dayFile], ['piece.day', record.day],
      ['piece.sirano', String(record.sirano)], ['piece.storedAt', record.storedAt.replace('T', ' ')]]
      .map(([k, v]) => el('div', {}, el('dt', { text: t(k) }), el('dd', { text: v })))),
  valuesTable(record),
  // The report as the station prints it comes here once the server makes it.
  el('p', { class: 'pdf-slot muted', text: t('piece.pdf') }));
  return box;
}

function resultList(answer, serial) {
  const link = (i) => `#/piece?${new URLSearchParams({ serial, open: String(i) })}`;
  return el('table', { class: 'grid results' },
    el('caption', { text: t('piece.results') }),
    el('thead', {}, el('tr', {}, ['piece.serialCol', 'piece.station', 'piece.day', 'piece.dayFile', 'piece.sirano', 'piece.storedAt', 'piece.status']
      .map((k) => el('th', { scope: 'col', text: t(k) })))),
    el('tbody', {}, answer.records.map((r, i) => el('tr', { class: r.deleted ? 'deleted' : null },
      el('td', {}, el('a', { href: link(i), text: r.serial })),
      el('td', { text: r.station }),
      el('td', { text: r.day }),
      el('td', { text: r.dayFile }),
      el('td', { class: 'num', text: String(r.sirano) }),
      el('td', { class: 'time', text: r.storedAt.replace('T', ' ') }),
      el('td', {}, r.deleted ? el('span', { class: 'badge deleted', text: t('piece.deleted') }) : el('span', { class: 'badge', text: t('piece.kept') }))))));
}

export default function piecePage(view, ctx) {
  const serial = (ctx.params.get('serial') || '').trim();
  const open = ctx.params.get('open');
  const input = el('input', { id: 'serial', type: 'search', value: serial, maxlength: 32, autocomplete: 'off', spellcheck: 'false' });
  const form = el('form', { class: 'search', role: 'search' },
    el('label', { for: 'serial', text: t('piece.serial') }),
    el('div', { class: 'row' }, input, el('button', { type: 'submit', class: 'primary', text: t('piece.search') })));
  const out = el('div', { class: 'results-area' });
  view.append(el('h1', { text: t('piece.title') }), el('p', { class: 'about', text: t('piece.about') }), form, out);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const s = input.value.trim();
    if (!s) { empty(out, t('piece.missing')); input.focus(); return; }
    ctx.go(`#/piece?${new URLSearchParams({ serial: s })}`);
  });
  if (!serial) { input.focus(); return; }

  (async function search() {
    loading(out);
    let answer;
    try {
      answer = await api.get('/api/pieces', { serial });
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(out, error, search);
      return;
    }
    if (!ctx.alive()) return;
    if (!answer.records.length) { empty(out, t('piece.none', { serial })); return; }
    const opened = open !== null ? answer.records[Number(open)] : undefined;
    if (opened) {
      clear(out).append(detail(opened, `#/piece?${new URLSearchParams({ serial })}`));
      // The opened record's title takes the focus, so a keyboard or screen reader user lands on it.
      out.querySelector('#record-title').focus();
      return;
    }
    clear(out).append(...[
      el('p', { class: 'summary', role: 'status' },
        t('piece.found', { count: answer.records.length }), ' ',
        answer.days ? t('piece.days', { from: answer.days.from, to: answer.days.to }) : t('piece.allDays')),
      answer.more ? el('p', { class: 'notice warning', text: t('piece.more', { count: answer.records.length }) }) : null,
      resultList(answer, serial)].filter(Boolean));
  })();
}
