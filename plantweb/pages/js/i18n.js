// The language of the pages: the one chosen here before (kept in the browser), else the
// browser's first language we have, else English. t() is the only way a text reaches a
// page; a key missing from the catalogue shows as a marked gap, so a test can find it.
import en from './lang/en.js';
import tr from './lang/tr.js';

export const catalogues = { en, tr };
const kStoreKey = 'velta.lang';
let current = pick();

function pick() {
  let stored = null;
  try { stored = localStorage.getItem(kStoreKey); } catch { /* storage off: follow the browser */ }
  if (stored && catalogues[stored]) return stored;
  for (const l of navigator.languages || [navigator.language || 'en']) {
    const base = String(l).toLowerCase().split('-')[0];
    if (catalogues[base]) return base;
  }
  return 'en';
}

export function lang() { return current; }
export function otherLang() { return current === 'tr' ? 'en' : 'tr'; }

export function setLang(code) {
  if (!catalogues[code]) return;
  current = code;
  try { localStorage.setItem(kStoreKey, code); } catch { /* kept for this page only */ }
  document.documentElement.lang = code;
}

// The text of `key` with its {slots} filled from `params`.
export function t(key, params = {}) {
  const value = catalogues[current][key];
  if (typeof value !== 'string') return `⟦${key}⟧`;
  return value.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// A list of paragraphs (help texts).
export function paragraphs(key) {
  const value = catalogues[current][key];
  return Array.isArray(value) ? value : [`⟦${key}⟧`];
}

// Numbers as the language writes them (a decimal comma in Turkish), with a fixed count of decimals.
export function number(value, decimals) {
  return new Intl.NumberFormat(current === 'tr' ? 'tr-TR' : 'en-GB', {
    minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: false,
  }).format(value);
}

// A UTC time from the server ("2026-03-09T10:22:31Z") as "2026-03-09 10:22:31".
export function utcTime(iso) {
  if (!iso) return '';
  return String(iso).replace('T', ' ').replace(/(\.\d+)?Z$/, '');
}
