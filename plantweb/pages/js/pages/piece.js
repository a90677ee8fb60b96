// Piece search: every record whose serial number begins with what was typed, from any
// station and day, deleted ones marked; one opened shows its sixteen values in the
// station's 4 x 4 layout (phases by quantities) with units, and its report as the station
// prints it (PDF). The search and the opened record live in the address
// (#/piece?serial=...&station=...&dayFile=...&day=...&sirano=...&version=...): a record is
// named by its key and version, never by its place in the list, which moves as records arrive.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, utcTime } from '../i18n.js';
import { describe, failed, loading, empty, notice } from '../states.js';
import { kQuantities, kPhaseSuffix, valueCell } from '../quantities.js';

const kKey = ['station', 'dayFile', 'day', 'sirano', 'version'];

const keyOf = (r) => ({ station: r.station, dayFile: r.dayFile, day: r.day, sirano: String(r.sirano), version: String(r.version) });
const sameKey = (a, b) => a.station === b.station && a.dayFile === b.dayFile && a.day === b.day && String(a.sirano) === String(b.sirano);
const recordLink = (serial, r) => `#/piece?${new URLSearchParams({ serial, ...keyOf(r) })}`;

function valuesTable(record) {
  return el('table', { class: 'grid values' },
    el('caption', { text: t('piece.values') }),
    el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: t('piece.phaseHead') }),
      kQuantities.map((q) => el('th', { scope: 'col' }, t(`quantity.${q.key}`), el('span', { class: 'unit', text: ` (${t(q.unit)})` }))))),
    el('tbody', {}, kPhaseSuffix.map((suffix, i) => el('tr', {},
      el('th', { scope: 'row', text: t('piece.phase', { n: i + 1 }) }),
      kQuantities.map((q) => valueCell(record.values, q, suffix))))));
}

// Saves a file the page holds under the server's name for it.
function saveBlob(blob, name) {
  const href = URL.createObjectURL(blob);
  const link = el('a', { href, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(href), 60000);
}

// The record's report as the station prints it: saved through the page (so a refusal is
// shown with its reason), or opened in the browser's own PDF viewer.
function reportBox(record) {
  const params = { ...keyOf(record) };
  const message = el('div', { class: 'messages', 'aria-live': 'polite' });
  const save = el('button', { type: 'button', class: 'primary save-pdf', text: t('piece.pdfSave') });
  save.addEventListener('click', async () => {
    if (save.disabled) return;
    save.disabled = true;
    notice(message, 'info', null);
    message.append(el('p', { class: 'state loading', role: 'status', text: t('piece.pdfBusy') }));
    try {
      const file = await api.file('/api/pieces/report.pdf', params);
      saveBlob(file.blob, file.name);
      notice(message, 'info', t('piece.pdfSaved', { name: file.name }));
    } catch (error) {
      if (error.status === 401) return;
      notice(message, 'error', t('piece.pdfFailed', { reason: describe(error) }));
    } finally {
      save.disabled = false;
      save.focus();
    }
  });
  return el('section', { class: 'report', 'aria-labelledby': 'report-title' },
    el('h3', { id: 'report-title', text: t('piece.pdf') }),
    el('p', { class: 'muted', text: record.deleted ? t('piece.pdfDeleted') : t('piece.pdfAbout') }),
    el('div', { class: 'actions' }, save,
      el('a', { class: 'button open-pdf', href: `/api/pieces/report.pdf?${new URLSearchParams(params)}`, target: '_blank', rel: 'noopener',
        text: t('piece.pdfOpen') })),
    message);
}

// The other versions of the same key in the answer, and which one the station's file holds now.
function versionsNote(record, answer, serial) {
  const versions = answer.records.filter((r) => sameKey(r, record)).sort((a, b) => a.version - b.version);
  if (versions.length < 2) return null;
  const newest = versions[versions.length - 1].version;
  const note = el('div', { class: `notice ${record.version === newest ? 'info' : 'warning'} versions-note` },
    el('p', { text: record.version === newest
      ? t('piece.versionNewest', { count: versions.length, version: record.version })
      : t('piece.versionOlder', { version: record.version, newest }) }));
  note.append(el('p', {}, t('piece.versionsOf'), ' ', ...versions.flatMap((r, i) => [i ? ', ' : '',
    r.version === record.version
      ? el('strong', { text: t('piece.versionName', { version: r.version }) })
      : el('a', { href: recordLink(serial, r), text: t('piece.versionName', { version: r.version }) })])));
  return note;
}

function detail(record, answer, serial, back) {
  const box = el('section', { class: 'card record', 'aria-labelledby': 'record-title' },
    el('div', { class: 'record-head' },
      el('h2', { id: 'record-title', tabindex: '-1', text: t('piece.detail', { serial: record.serial, station: record.station }) }),
      el('a', { href: back, class: 'button', text: t('piece.back') })));
  if (record.deleted) box.append(el('p', { class: 'notice warning deleted-note', text: t('piece.deletedNote', { at: utcTime(record.deletedAt) }) }));
  box.append(...[el('dl', { class: 'facts' },
    [['piece.station', record.station], ['piece.dayFile', record.dayFile], ['piece.day', record.day],
      ['piece.sirano', String(record.sirano)], ['piece.version', String(record.version)], ['piece.storedAt', record.storedAt.replace('T', ' ')]]
      .map(([k, v]) => el('div', {}, el('dt', { text: t(k) }), el('dd', { text: v })))),
  versionsNote(record, answer, serial),
  valuesTable(record),
  reportBox(record),
  el('p', {}, el('a', { href: `#/records?${new URLSearchParams({ station: record.station, from: record.day, to: record.day })}`,
    text: t('piece.dayRecords', { station: record.station, day: record.day }) }))].filter(Boolean));
  return box;
}

function resultList(answer, serial) {
  return el('table', { class: 'grid results' },
    el('caption', { text: t('piece.results') }),
    el('thead', {}, el('tr', {}, ['piece.serialCol', 'piece.station', 'piece.day', 'piece.dayFile', 'piece.sirano', 'piece.version', 'piece.storedAt', 'piece.status']
      .map((k) => el('th', { scope: 'col', text: t(k) })))),
    el('tbody', {}, answer.records.map((r) => el('tr', { class: r.deleted ? 'deleted' : null },
      el('td', {}, el('a', { href: recordLink(serial, r), text: r.serial })),
      el('td', { text: r.station }),
      el('td', { text: r.day }),
      el('td', { text: r.dayFile }),
      el('td', { class: 'num', text: String(r.sirano) }),
      el('td', { class: 'num', text: String(r.version) }),
      el('td', { class: 'time', text: r.storedAt.replace('T', ' ') }),
      el('td', {}, r.deleted ? el('span', { class: 'badge deleted', text: t('piece.deleted') }) : el('span', { class: 'badge', text: t('piece.kept') }))))));
}

export default function piecePage(view, ctx) {
  const serial = (ctx.params.get('serial') || '').trim();
  const wanted = kKey.every((k) => ctx.params.has(k)) ? Object.fromEntries(kKey.map((k) => [k, ctx.params.get(k)])) : null;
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
    const back = `#/piece?${new URLSearchParams({ serial })}`;
    const opened = wanted && answer.records.find((r) => sameKey(r, wanted) && String(r.version) === wanted.version);
    if (wanted && !opened) {
      clear(out).append(el('p', { class: 'state empty', role: 'status', text: t('piece.notInList', wanted) }),
        el('p', {}, el('a', { href: back, class: 'button', text: t('piece.back') })));
      return;
    }
    if (opened) {
      clear(out).append(detail(opened, answer, serial, back));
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
