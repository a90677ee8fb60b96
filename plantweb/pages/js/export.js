// Saving what a page shows: a table as CSV the way the page's language opens it in a
// spreadsheet (Turkish: ";" between fields, a decimal comma, UTF-8 with a byte-order mark;
// English: "," and a decimal point), and a chart as PNG. A text cell never starts a
// formula: one beginning with = + - @, a tab or a carriage return gets a "'" in front.
import { el } from './dom.js';
import { lang } from './i18n.js';

// A cell is a number (written with the language's decimal mark, unquoted), null (empty)
// or a text (always quoted).
function cell(v, decimalComma) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return '';
    const s = String(v);
    return decimalComma ? s.replace('.', ',') : s;
  }
  let s = String(v);
  if (/^[=+\-@\t\r]/.test(s)) s = `'${s}`;
  return `"${s.replace(/"/g, '""')}"`;
}

export function csvText(header, rows, language = lang()) {
  const turkish = language === 'tr';
  const sep = turkish ? ';' : ',';
  const lines = [header, ...rows].map((r) => r.map((v) => cell(v, turkish)).join(sep));
  return (turkish ? '\uFEFF' : '') + lines.join('\r\n') + '\r\n';
}

function download(href, name) {
  const a = el('a', { href, download: name, class: 'hidden-download' });
  document.body.append(a);
  a.click();
  a.remove();
}

export function saveCsv(name, header, rows) {
  const url = URL.createObjectURL(new Blob([csvText(header, rows)], { type: 'text/csv;charset=utf-8' }));
  download(url, name);
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The chart's canvases on white, under a title line, so the picture says what it shows.
export function savePng(name, title, canvases) {
  const pad = 12, titleHeight = 28;
  const width = Math.max(...canvases.map((c) => c.width)) + 2 * pad;
  const height = canvases.reduce((h, c) => h + c.height + pad, titleHeight + pad);
  const out = el('canvas', { width, height });
  const g = out.getContext('2d');
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  g.fillStyle = '#1d2430';
  g.font = `bold ${Math.round(15 * (window.devicePixelRatio || 1))}px "Liberation Sans", Arial, sans-serif`;
  g.textBaseline = 'top';
  g.fillText(title, pad, pad);
  let y = titleHeight + pad;
  for (const c of canvases) {
    g.drawImage(c, pad, y);
    y += c.height + pad;
  }
  download(out.toDataURL('image/png'), name);
}

// "capability-PRESS-1-air-1.csv": a file name from the page's choice, only safe characters kept.
export function fileName(...parts) {
  return parts.filter((p) => p !== null && p !== undefined && p !== '').map((p) => String(p).replace(/[^A-Za-z0-9_-]+/g, '_')).join('-');
}
