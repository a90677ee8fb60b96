// One control chart (location or dispersion) on uPlot: the plotted statistic against the
// stations' clock, the centre line, the control limits and the 1 and 2 sigma zone lines,
// each stepped where the limits' stretch changes, and the points that break a rule ringed
// in red with the rule's number above them. Buckets (a long period) are drawn as the band
// from each bucket's smallest to largest statistic, with the marks counted above it.
// Dragging across the chart hands the chosen span to `onZoom`; a click hands the point's
// index to `onPick`, hovering to `onHover`. Times are the stations' wall clock shown as
// they are written (the axis runs on UTC so no zone moves them).
import uPlot from '../vendor/uplot/uPlot.esm.js';
import { el } from './dom.js';
import { number } from './i18n.js';

let cssLinked = false;
function linkCss() {
  if (cssLinked || document.querySelector('link[href$="uPlot.min.css"]')) { cssLinked = true; return; }
  document.head.append(el('link', { rel: 'stylesheet', href: 'vendor/uplot/uPlot.min.css' }));
  cssLinked = true;
}

const kInk = '#1d2430', kGrid = '#e3e7ee', kLimit = '#a3261b', kCentre = '#1e6b34', kZone = '#9aa4b2', kData = '#0b5cad';

// "2026-03-09T08:00:00" of the stations' clock as seconds for the axis, and back.
export const toSeconds = (text) => Date.parse(`${String(text).slice(0, 19)}Z`) / 1000;
export const fromSeconds = (s) => new Date(Math.round(s / 60) * 60000).toISOString().slice(0, 16);

const valueAxis = (label, decimals) => ({
  label, stroke: kInk, grid: { stroke: kGrid }, ticks: { stroke: kGrid }, size: 64,
  values: (u, splits) => {
    const gap = splits.length > 1 ? Math.abs(splits[1] - splits[0]) : 1;
    const d = Math.min(decimals + 1, Math.max(0, Math.ceil(-Math.log10(gap) - 1e-9)));
    return splits.map((v) => number(Math.abs(v) < gap * 1e-9 ? 0 : v, d));
  },
});

// Ticks as "08:00" over "09.03" (the day only where it changes), far enough apart to read.
const timeAxis = (label) => ({
  label, stroke: kInk, grid: { stroke: kGrid }, ticks: { stroke: kGrid }, space: 70, size: 56,
  values: (u, splits) => splits.map((s, i) => {
    const text = fromSeconds(s);
    const day = `${text.slice(8, 10)}.${text.slice(5, 7)}`;
    const first = i === 0 || fromSeconds(splits[i - 1]).slice(0, 10) !== text.slice(0, 10);
    return first ? `${text.slice(11, 16)}\n${day}` : text.slice(11, 16);
  }),
});

// The lines' value at each x from the stretch it falls in (null outside every stretch).
function stepped(xs, stretches, pick) {
  return xs.map((x) => {
    const s = stretches.find((l) => x >= l.fromS && x < l.toS) || stretches.find((l) => x >= l.fromS && x <= l.toS);
    const v = s ? pick(s) : null;
    return v === undefined ? null : v;
  });
}

// The marks: a red ring at each marked point with its rules' numbers above it; for
// buckets, the counts per rule ("1×2 4×1") above the band.
function drawMarks(marks) {
  return (u) => {
    const g = u.ctx;
    const dpr = window.devicePixelRatio || 1;
    g.save();
    g.font = `bold ${Math.round(12 * dpr)}px "Liberation Sans", Arial, sans-serif`;
    g.textAlign = 'center';
    g.textBaseline = 'bottom';
    g.strokeStyle = kLimit;
    g.fillStyle = kLimit;
    g.lineWidth = 2 * dpr;
    // Close marks would print over each other: a label that would touch the one before it
    // goes a line higher (up to three lines, then back to the first).
    const ends = [-Infinity, -Infinity, -Infinity];
    for (const m of marks) {
      const x = u.valToPos(m.x, 'x', true);
      const y = u.valToPos(m.y, 'y', true);
      if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
      g.beginPath();
      g.arc(x, y, 5 * dpr, 0, 2 * Math.PI);
      g.stroke();
      const half = g.measureText(m.text).width / 2 + 2 * dpr;
      let level = ends.findIndex((end) => x - half > end);
      if (level < 0) level = 0;
      ends[level] = x + half;
      g.fillText(m.text, x, y - 7 * dpr - level * 13 * dpr);
    }
    g.restore();
  };
}

// The names of the last stretch's lines where that stretch begins (the newest points,
// where marks gather, are on the right), so a printout reads without a legend.
function drawLineNames(names) {
  return (u) => {
    const g = u.ctx;
    const dpr = window.devicePixelRatio || 1;
    g.save();
    g.font = `${Math.round(11 * dpr)}px "Liberation Sans", Arial, sans-serif`;
    g.textAlign = 'left';
    g.textBaseline = 'bottom';
    for (const n of names) {
      const start = n.from === undefined ? -Infinity : u.valToPos(n.from, 'x', true);
      const right = Math.max(u.bbox.left, Number.isFinite(start) ? start : -Infinity) + 3 * dpr;
      if (n.at === null || n.at === undefined) continue;
      const y = u.valToPos(n.at, 'y', true);
      if (!Number.isFinite(y)) continue;
      g.fillStyle = n.colour;
      g.fillText(n.text, right, y - 2 * dpr);
    }
    g.restore();
  };
}

// opts: { xs (seconds), ys | band {min, max}, stretches [{fromS, toS, centre, ucl, lcl, zones}],
//         marks [{x, y, text}], names [{at, from, text, colour}], xLabel, yLabel, decimals, width, height,
//         onZoom(fromS, toS), onPick(index), onHover(index | null) }
// uPlot listens on the window (resize, scroll, pixel ratio) for as long as a chart is not
// destroyed, which keeps its canvases too: charts whose view has been replaced are
// destroyed before the next one is made, so moving between views (every zoom is one)
// does not pile up the old charts' memory. A canvas's pixels live outside the script's
// heap and would wait for a collection the small heap seldom needs: sized to nothing,
// they go at once.
const live = new Set();
function dropGone() {
  for (const c of live) {
    if (c.root.isConnected) continue;
    c.destroy();
    c.ctx.canvas.width = 0;
    c.ctx.canvas.height = 0;
    live.delete(c);
  }
}

export function controlChart(target, o) {
  linkCss();
  dropGone();
  const xs = o.xs;
  const line = (pick) => stepped(xs, o.stretches, pick);
  const data = [xs];
  const series = [{}];
  const bands = [];
  if (o.band) {
    data.push(o.band.max, o.band.min);
    series.push({ label: 'max', stroke: kData, width: 1, fill: 'rgba(11, 92, 173, 0.25)', points: { show: false } },
      { label: 'min', stroke: kData, width: 1, points: { show: false } });
    bands.push({ series: [1, 2], fill: 'rgba(11, 92, 173, 0.25)' });
  } else {
    data.push(o.ys);
    series.push({ label: 'value', stroke: kData, width: 1.5, spanGaps: false, points: { show: true, size: 6, fill: kData, stroke: kData } });
  }
  const limitLine = (label, colour, dash, width = 1.5) => ({ label, stroke: colour, width, dash, points: { show: false }, paths: uPlot.paths.stepped({ align: 1 }) });
  data.push(line((s) => s.ucl), line((s) => s.centre), line((s) => s.lcl));
  series.push(limitLine('ucl', kLimit, null), limitLine('centre', kCentre, null), limitLine('lcl', kLimit, null));
  if (o.stretches.some((s) => s.zones)) {
    for (const k of ['+2', '+1', '-1', '-2']) {
      data.push(line((s) => (s.zones ? s.zones[k] : null)));
      series.push(limitLine(`zone ${k}`, kZone, [4, 4], 1));
    }
  }
  let dragged = false;
  const chart = new uPlot({
    width: o.width, height: o.height || 260,
    legend: { show: false },
    cursor: { drag: { x: true, y: false, setScale: false, dist: 4, uni: null, click: (u, e) => e.stopPropagation() }, points: { show: false } },
    select: { show: true },
    bands,
    scales: {
      x: { time: true },
      y: { range: (u, min, max) => {
        const all = [min, max, ...o.stretches.flatMap((s) => [s.ucl, s.lcl])].filter((v) => v !== null && v !== undefined && Number.isFinite(v));
        const lo = Math.min(...all), hi = Math.max(...all);
        const pad = (hi - lo) * 0.12 || Math.abs(hi) * 0.01 || 1;
        return [lo - pad, hi + pad];
      } },
    },
    axes: [timeAxis(o.xLabel), valueAxis(o.yLabel, o.decimals)],
    series,
    hooks: {
      // When the chart first finished drawing (page clock, ms): what the speed measurement
      // in bench/browser waits for, rather than guessing a delay.
      draw: [drawLineNames(o.names || []), drawMarks(o.marks || []), () => { target.dataset.drawnAt ??= String(performance.now()); }],
      setSelect: [(u) => {
        if (u.select.width < 4) return;
        dragged = true;
        const a = u.posToVal(u.select.left, 'x'), b = u.posToVal(u.select.left + u.select.width, 'x');
        u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
        if (o.onZoom) o.onZoom(a, b);
      }],
      setCursor: [(u) => { if (o.onHover) o.onHover(u.cursor.idx ?? null); }],
    },
  }, data, target);
  live.add(chart);
  chart.over.addEventListener('mousedown', () => { dragged = false; });
  chart.over.addEventListener('click', () => {
    if (dragged) { dragged = false; return; }
    if (o.onPick && chart.cursor.idx !== null && chart.cursor.idx !== undefined) o.onPick(chart.cursor.idx);
  });
  return chart;
}
