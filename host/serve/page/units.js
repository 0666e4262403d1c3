// Everyday units, from the facts the server sends with each variable: `everyday` (everyday = raw * factor + offset)
// or `positions` (the few positions a gauge tells apart, each below a raw bound). The server keeps raw numbers; the
// page shows and takes the everyday ones.
import { formatValue } from './common.js';

// Whether a variable is shown in other than its raw number.
export const hasEveryday = (v) => Boolean(v.everyday) || v.positions.length > 0;

// A raw value ("NaN" and the infinities as the server spells them) in everyday words: "1000", "down".
export function everydayText(v, raw) {
  const n = Number(raw);
  if (v.everyday) return Number.isFinite(n) ? formatValue(n * v.everyday.factor + v.everyday.offset) : String(raw);
  if (v.positions.length) {
    if (Number.isNaN(n)) return String(raw);
    const at = v.positions.find((p) => n < Number(p.below));
    return at ? at.words : String(raw);
  }
  return formatValue(raw);
}

// A raw value that stands for a position: 0 if the position holds it, else the middle of its span, or for the last
// one the first whole number in it.
function positionValue(v, index) {
  const low = index ? Number(v.positions[index - 1].below) : -Infinity;
  const high = Number(v.positions[index].below);
  if (low <= 0 && 0 < high) return 0;
  if (!Number.isFinite(high)) return Math.floor(low) + 1;
  if (!Number.isFinite(low)) return Math.ceil(high) - 1;
  return Math.round((low + high) / 2);
}

// What a typed text asks the server to set: an everyday number turned raw, a position's words its raw value; any
// other text goes as typed (NaN, inf, a raw number for positions), for the server to take or refuse with its reason.
export function rawFrom(v, text) {
  const typed = text.trim();
  if (v.positions.length) {
    const index = v.positions.findIndex((p) => p.words.toLowerCase() === typed.toLowerCase());
    return index >= 0 ? positionValue(v, index) : typed;
  }
  const n = Number(typed);
  if (v.everyday && typed !== '' && Number.isFinite(n)) return (n - v.everyday.offset) / v.everyday.factor;
  return typed;
}
