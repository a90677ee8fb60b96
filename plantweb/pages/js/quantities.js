// The sixteen values of a record as the station lays them out: four quantities, each in
// four phases (columns hava, hava1, hava2, hava3, ...), with the unit and the resolution
// the PLC reports each in.
import { el } from './dom.js';
import { t, lang } from './i18n.js';

// `key` is the record's column, `api` the quantity's name in the statistics routes.
export const kQuantities = [
  { key: 'hava', api: 'air', unit: 'unit.bar', decimals: 3 },
  { key: 'pres', api: 'load', unit: 'unit.kg', decimals: 3 },
  { key: 'en', api: 'width', unit: 'unit.cm', decimals: 1 },
  { key: 'boy', api: 'length', unit: 'unit.cm', decimals: 2 },
];
export const kPhaseSuffix = ['', '1', '2', '3'];

// A value with at least the PLC's decimals, and more when the record holds more (a value
// typed at a station or written by an older PLC program): a page never rounds away what the
// record and its PDF say.
export function valueText(v, quantity) {
  return new Intl.NumberFormat(lang() === 'tr' ? 'tr-TR' : 'en-GB', {
    minimumFractionDigits: quantity.decimals, maximumFractionDigits: Math.max(quantity.decimals, 6), useGrouping: false,
  }).format(v);
}

// A value's table cell; an empty value says so and is never shown as 0.
export function valueCell(values, quantity, suffix) {
  const column = quantity.key + suffix;
  const v = values[column];
  return v === null || v === undefined
    ? el('td', { class: 'num none', 'data-column': column, text: t('piece.noValue') })
    : el('td', { class: 'num', 'data-column': column, text: valueText(v, quantity) });
}
