// The stations as their forwarders last told the database: one compact row a station,
// problems first (silent, then a down link, a simulated machine, waiting records,
// conflicts or an error, then quiet), refreshed by itself every 10 s by asking again
// (no stream: 200 stations are one small query). Ages are judged by the database's
// clock, which the answer carries as `now`; times of day are shown in the plant's zone.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t } from '../i18n.js';
import { failed, loading, empty, notice, describe } from '../states.js';
import { saveCsv, fileName } from '../export.js';

const kRefreshMs = 10000;

// "45 s", "12 min", "3 h 05 min", "2 d 4 h": short enough for a compact column.
export function age(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '–';
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return t('age.s', { s });
  if (s < 3600) return t('age.min', { m: Math.floor(s / 60) });
  if (s < 86400) return t('age.h', { h: Math.floor(s / 3600), m: String(Math.floor((s % 3600) / 60)).padStart(2, '0') });
  return t('age.d', { d: Math.floor(s / 86400), h: Math.floor((s % 86400) / 3600) });
}

// Seconds from a UTC time of the database to the answer's `now`.
function secondsBefore(nowIso, iso) {
  if (!iso || !nowIso) return null;
  return (Date.parse(nowIso) - Date.parse(iso)) / 1000;
}

// A UTC time of the database in the plant's zone: the time alone when it is on the
// plant's current day, else date and time.
function plantTime(iso, answer) {
  if (!iso) return '';
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: answer.timeZone, year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
  }).formatToParts(new Date(iso));
  const p = Object.fromEntries(parts.map((x) => [x.type, x.value]));
  const day = `${p.year}-${p.month}-${p.day}`;
  const time = `${p.hour}:${p.minute}:${p.second}`;
  return day === answer.today ? time : `${day} ${time}`;
}

function problems(s) {
  const list = [];
  if (s.plc.linkUp === false) list.push('linkDown');
  if (s.plc.simulated) list.push('simulated');
  if (s.backlog.records > 0) list.push('backlog');
  if (s.conflicts > 0) list.push('conflicts');
  if (s.lastError) list.push('error');
  return list;
}

// Silent first, then those with a problem, then quiet, then running; by name within each.
export function rank(s) {
  if (s.state === 'silent') return 0;
  if (problems(s).length) return 1;
  return s.state === 'quiet' ? 2 : 3;
}

function sorted(stations) {
  return [...stations].sort((a, b) => rank(a) - rank(b) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

function stateCell(s) {
  return el('td', { class: 'state-cell' }, el('span', { class: `badge st-${s.state}`, text: t(`stations.state.${s.state}`) }));
}

function linkCell(s, answer) {
  const plc = s.plc;
  const parts = [];
  if (plc.linkUp === null) parts.push(el('span', { class: 'muted', text: t('stations.link.unknown') }));
  else if (s.state === 'silent') {
    // A silent station's link is only what it said before it went quiet, not its state now.
    parts.push(el('span', { class: 'muted link-stale', title: t('stations.link.staleAbout'),
      text: t('stations.link.lastTold', { state: t(plc.linkUp ? 'stations.link.up' : 'stations.link.down') }) }));
  } else {
    parts.push(el('span', { class: plc.linkUp ? 'link-up' : 'link-down', text: t(plc.linkUp ? 'stations.link.up' : 'stations.link.down') }));
    if (plc.linkSince) parts.push(' ', el('span', { class: 'muted', title: plantTime(plc.linkSince, answer),
      text: t('stations.since', { age: age(secondsBefore(answer.now, plc.linkSince)) }) }));
  }
  if (plc.simulated) parts.push(' ', el('span', { class: 'badge simulated', title: t('stations.simulatedAbout'), text: t('stations.simulated') }));
  else if (plc.machine === 'unknown' && s.seenAt) parts.push(' ', el('span', { class: 'muted', title: t('stations.machineUnknownAbout'), text: t('stations.machineUnknown') }));
  return el('td', { class: 'link' }, parts);
}

function lastPieceCell(s, answer) {
  const p = s.lastPiece;
  if (!p) return el('td', { class: 'none', text: t('stations.noPiece') });
  const serial = p.serial
    ? el('a', { class: 'serial', href: `#/piece?${new URLSearchParams({ serial: p.serial })}`, text: p.serial })
    : el('span', { class: 'muted', text: t('stations.noSerial') });
  const ago = p.seenAt ? el('span', { class: 'muted', title: p.storedAt ? t('stations.storedAt', { time: p.storedAt.replace('T', ' ') }) : null,
    text: t('stations.ago', { age: age(secondsBefore(answer.now, p.seenAt)) }) }) : null;
  return el('td', { class: 'piece' }, serial, ago ? ' ' : null, ago);
}

function backlogCell(s, answer) {
  const b = s.backlog;
  if (b.records === null) return el('td', { class: 'none', text: t('stations.notCounted') });
  if (b.records === 0) return el('td', { class: 'num', text: '0' });
  return el('td', { class: 'num warn' }, String(b.records),
    b.oldestSince ? el('span', { class: 'oldest', title: plantTime(b.oldestSince, answer),
      text: t('stations.oldest', { age: age(secondsBefore(answer.now, b.oldestSince)) }) }) : null);
}

function errorCell(s, answer) {
  if (!s.lastError) return el('td', { class: 'none last-error', text: '' });
  const at = s.lastError.at ? t('stations.errorAt', { time: plantTime(s.lastError.at, answer) }) : '';
  return el('td', { class: 'last-error', title: `${s.lastError.text}${at ? ` (${at})` : ''}` },
    el('span', { class: 'error-text', text: s.lastError.text }), at ? el('span', { class: 'muted at', text: at }) : null);
}

function row(s, answer) {
  return el('tr', { class: `st-${s.state}${problems(s).length ? ' has-problem' : ''}`, 'data-station': s.name, 'data-state': s.state },
    stateCell(s),
    el('th', { scope: 'row', class: 'name' }, el('a', { href: `#/records?${new URLSearchParams({ station: s.name })}`, text: s.name })),
    el('td', { class: 'host', title: s.host || null, text: s.host || '' }),
    el('td', { class: 'version', text: s.programVersion || '' }),
    el('td', { class: 'seen', title: s.seenAt ? plantTime(s.seenAt, answer) : null,
      text: s.seenAt ? t('stations.ago', { age: age(s.seenSecondsAgo) }) : t('stations.never') }),
    linkCell(s, answer),
    lastPieceCell(s, answer),
    el('td', { class: 'num today', text: s.piecesToday === null ? '–' : String(s.piecesToday) }),
    backlogCell(s, answer),
    el('td', { class: `num conflicts${s.conflicts > 0 ? ' warn' : ''}`, text: s.conflicts === null ? '–' : String(s.conflicts) }),
    errorCell(s, answer));
}

function csv(answer) {
  const keys = ['name', 'state', 'host', 'programVersion', 'seenAt', 'seenSecondsAgo', 'machine', 'linkUp', 'linkSince',
    'lastSerial', 'lastStoredAt', 'piecesToday', 'backlog', 'oldestSince', 'conflicts', 'lastError', 'lastErrorAt'];
  const rows = sorted(answer.stations).map((s) => [s.name, t(`stations.state.${s.state}`), s.host, s.programVersion, s.seenAt,
    s.seenSecondsAgo, s.plc.machine, s.plc.linkUp === null ? null : t(s.plc.linkUp ? 'stations.link.up' : 'stations.link.down'),
    s.plc.linkSince, s.lastPiece?.serial ?? null, s.lastPiece?.storedAt ?? null, s.piecesToday, s.backlog.records,
    s.backlog.oldestSince, s.conflicts, s.lastError?.text ?? null, s.lastError?.at ?? null]);
  return [keys.map((k) => t(`stations.col.${k}`)), rows];
}

const kHeads = ['state', 'name', 'host', 'version', 'seen', 'link', 'lastPiece', 'today', 'backlog', 'conflicts', 'error'];

function table(answer) {
  return el('div', { class: 'table-scroll stations-scroll' },
    el('table', { class: 'grid stations' },
      el('caption', { text: t('stations.caption', { count: answer.stations.length }) }),
      el('thead', {}, el('tr', {}, kHeads.map((k) => el('th', { scope: 'col', class: k, text: t(`stations.head.${k}`) })))),
      el('tbody', {}, sorted(answer.stations).map((s) => row(s, answer)))));
}

function summary(answer) {
  const count = { running: 0, quiet: 0, silent: 0 };
  for (const s of answer.stations) count[s.state] = (count[s.state] || 0) + 1;
  const simulated = answer.stations.filter((s) => s.plc.simulated).length;
  const down = answer.stations.filter((s) => s.plc.linkUp === false).length;
  return el('p', { class: 'station-summary' },
    el('span', { class: 'badge st-silent', text: t('stations.count.silent', { n: count.silent }) }), ' ',
    el('span', { class: 'badge st-quiet', text: t('stations.count.quiet', { n: count.quiet }) }), ' ',
    el('span', { class: 'badge st-running', text: t('stations.count.running', { n: count.running }) }), ' ',
    el('span', { class: 'muted', text: t('stations.count.more', { down, simulated }) }));
}

function rules(answer) {
  return el('p', { class: 'muted rules-note', text: t('stations.rules', {
    silent: age(answer.silentAfterSeconds), quiet: age(answer.quietAfterSeconds), zone: answer.timeZone }) });
}

export default function stationsPage(view, ctx) {
  // Not a live region: a line read out every 10 s would drown the page; a failure is announced by its notice.
  const status = el('div', { class: 'refresh-status' });
  const out = el('div', { class: 'stations-area' });
  view.append(el('h1', { text: t('nav.stations') }), el('p', { class: 'about', text: t('stations.about') }), status, out);
  let last = null;      // the last answer shown
  let timer = null;
  let running = false;

  // The status line is built once and only its words change, so a refresh never takes
  // the focus from its buttons; the same for a link in the table (put back on its row).
  const when = el('span', { class: 'when' });
  const saveButton = el('button', { type: 'button', class: 'save-csv', text: t('cap.saveCsv'), hidden: true,
    onclick: () => { const [h, r] = csv(last); saveCsv(`${fileName('stations', last.today)}.csv`, h, r); } });
  const failure = el('div');
  status.append(el('p', { class: 'refreshed muted' }, when,
    el('button', { type: 'button', class: 'refresh-now', text: t('stations.refreshNow'), onclick: () => refresh() }), saveButton), failure);

  function showStatus(answer, error) {
    when.textContent = answer ? t('stations.refreshed', { time: plantTime(answer.now, answer), zone: answer.timeZone, every: kRefreshMs / 1000 }) : '';
    saveButton.hidden = !answer;
    notice(failure, 'error', error ? t('stations.refreshFailed', { reason: describe(error), time: answer ? plantTime(answer.now, answer) : '–' }) : null);
  }

  function show(answer) {
    last = answer;
    showStatus(answer, null);
    if (!answer.stations.length) { empty(out, t('stations.none')); return; }
    // Keep the reader's place in the table across a refresh.
    const scroller = out.querySelector('.stations-scroll');
    const top = scroller ? scroller.scrollTop : 0;
    const focused = out.contains(document.activeElement) ? document.activeElement : null;
    const focusRow = focused?.closest('tr')?.dataset.station;
    const focusClass = focused?.closest('td,th')?.className;
    clear(out).append(summary(answer), rules(answer), table(answer));
    const again = out.querySelector('.stations-scroll');
    if (again) again.scrollTop = top;
    if (focusRow !== undefined) {
      const row = [...out.querySelectorAll('tbody tr')].find((r) => r.dataset.station === focusRow);
      const cell = row && [...row.children].find((c) => c.className === focusClass);
      cell?.querySelector('a')?.focus({ preventScroll: true });
    }
  }

  async function refresh() {
    if (running) return;
    running = true;
    try {
      const answer = await api.get('/api/stations');
      if (ctx.alive()) show(answer);
    } catch (error) {
      if (!ctx.alive() || error.status === 401) return;
      if (last) showStatus(last, error);
      else failed(out, error, refresh);
    } finally {
      running = false;
    }
  }

  function tick() {
    if (!ctx.alive()) { clearInterval(timer); return; }
    if (!document.hidden) refresh();
  }

  loading(out);
  refresh();
  timer = setInterval(tick, kRefreshMs);
}
