// The sixteen values of a record as the station lays them out: four quantities, each in
// four phases (columns hava, hava1, hava2, hava3, ...), with the unit and the resolution
// the PLC reports each in. Pages show a value with exactly the PLC's decimals, so a
// figure never claims more precision than was measured.
import { el } from './dom.js';
import { t, number } from './i18n.js';

export const kQuantities = [
  { key: 'hava', unit: 'unit.bar', decimals: 3 },
  { key: 'pres', unit: 'unit.kg', decimals: 3 },
  { key: 'en', unit: 'unit.cm', decimals: 1 },
  { key: 'boy', unit: 'unit.cm', decimals: 2 },
];
export const kPhaseSuffix = ['', '1', '2', '3'];

// A value's table cell; an empty value says so and is never shown as 0.
export function valueCell(values, quantity, suffix) {
  const column = quantity.key + suffix;
  const v = values[column];
  return v === null || v === undefined
    ? el('td', { class: 'num none', 'data-column': column, text: t('piece.noValue') })
    : el('td', { class: 'num', 'data-column': column, text: number(v, quantity.decimals) });
}
