// The capability page's two charts on uPlot: the histogram at the measurement
// resolution with the tolerance limits and target as vertical lines, and the normal
// probability plot with the line a normal distribution of the data's mean and overall
// sigma would follow. Both draw on canvas; the caller names what they show.
import uPlot from '../vendor/uplot/uPlot.esm.js';
import { el } from './dom.js';
import { number } from './i18n.js';

let cssLinked = false;
function linkCss() {
  if (cssLinked || document.querySelector('link[href$="uPlot.min.css"]')) { cssLinked = true; return; }
  document.head.append(el('link', { rel: 'stylesheet', href: 'vendor/uplot/uPlot.min.css' }));
  cssLinked = true;
}

const kInk = '#1d2430', kGrid = '#e3e7ee';
// Tick labels in the page's language, with as many decimals as the ticks' spacing needs
// (never more than the resolution's `decimals`).
const axis = (label, decimals) => ({
  label, stroke: kInk, grid: { stroke: kGrid }, ticks: { stroke: kGrid },
  values: (u, splits) => {
    const gap = splits.length > 1 ? Math.abs(splits[1] - splits[0]) : 1;
    const d = Math.min(decimals, Math.max(0, Math.ceil(-Math.log10(gap) - 1e-9)));
    return splits.map((v) => number(Math.abs(v) < gap * 1e-9 ? 0 : v, d));
  },
});

// Bins as the server made them (whole steps of the resolution, edges on half steps),
// merged into bins of 1, 2 or 5 times a power of ten steps, at least `minWidth` wide, so a
// wide spread at a fine resolution stays readable. Merged bins are centred on multiples of
// their width, so their edges stay on half steps and read as round numbers.
export function mergeBins(h, minWidth = 0) {
  const need = Math.max(1, Math.ceil(minWidth / h.binWidth - 1e-9));
  const power = 10 ** Math.floor(Math.log10(need));
  const group = [1, 2, 5, 10].map((m) => m * power).find((g) => g >= need);
  const width = h.binWidth * group;
  const first = Math.round(h.firstLowerEdge / h.binWidth + 0.5);  // the first bin's centre in bins
  const pad = ((first % group) + group) % group;
  const counts = [...new Array(pad).fill(0), ...h.counts];
  const start = h.firstLowerEdge - pad * h.binWidth;
  const centres = [], merged = [];
  for (let i = 0; i < counts.length; i += group) {
    let c = 0;
    for (let j = i; j < Math.min(i + group, counts.length); ++j) c += counts[j];
    centres.push(start + (i / group) * width + width / 2);
    merged.push(c);
  }
  return { centres, counts: merged, width, group };
}

// lines: [{ at, label, colour, dash }] drawn over the plot from top to bottom.
function verticalLines(lines) {
  return (u) => {
    const g = u.ctx;
    const dpr = window.devicePixelRatio || 1;
    g.save();
    g.font = `${Math.round(12 * dpr)}px "Liberation Sans", Arial, sans-serif`;
    g.textBaseline = 'top';
    for (const line of lines) {
      const x = Math.round(u.valToPos(line.at, 'x', true));
      g.strokeStyle = line.colour;
      g.fillStyle = line.colour;
      g.lineWidth = 2 * dpr;
      g.setLineDash(line.dash ? line.dash.map((d) => d * dpr) : []);
      g.beginPath();
      g.moveTo(x, u.bbox.top);
      g.lineTo(x, u.bbox.top + u.bbox.height);
      g.stroke();
      g.fillText(line.label, x + 4 * dpr, u.bbox.top + 4 * dpr + (line.row || 0) * 14 * dpr);
    }
    g.restore();
  };
}

export function histogramChart(target, { h, lines, xLabel, yLabel, decimals, width, height = 300 }) {
  linkCss();
  const last = h.firstLowerEdge + h.counts.length * h.binWidth;
  const span = Math.max(last, ...lines.map((l) => l.at)) - Math.min(h.firstLowerEdge, ...lines.map((l) => l.at));
  const m = mergeBins(h, span / 50);
  const edges = [m.centres[0] - m.width / 2, m.centres[m.centres.length - 1] + m.width / 2, ...lines.map((l) => l.at)];
  let lo = Math.min(...edges), hi = Math.max(...edges);
  const margin = (hi - lo) * 0.05 || m.width;
  lo -= margin; hi += margin;
  const chart = new uPlot({
    width, height,
    legend: { show: false },
    cursor: { show: false },
    scales: { x: { time: false, range: () => [lo, hi] }, y: { range: (u, min, max) => [0, Math.max(1, max) * 1.15] } },
    axes: [axis(xLabel, decimals), axis(yLabel, 0)],
    series: [{}, { label: yLabel, fill: 'rgba(11, 92, 173, 0.35)', stroke: '#0b5cad', width: 1,
      paths: uPlot.paths.bars({ size: [1, Infinity, 1], align: 0 }), points: { show: false } }],
    hooks: { draw: [verticalLines(lines)] },
  }, [m.centres, m.counts], target);
  chart.bins = m;
  return chart;
}

// points: [value, normal score] in value order; the line of a normal distribution with
// the given mean and sigma: score = (value - mean) / sigma.
export function probabilityChart(target, { points, mean, sigma, xLabel, yLabel, decimals, width, height = 300 }) {
  linkCss();
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const line = sigma > 0 ? xs.map((x) => (x - mean) / sigma) : xs.map(() => null);
  return new uPlot({
    width, height,
    legend: { show: false },
    cursor: { show: false },
    scales: { x: { time: false }, y: { range: (u, min, max) => [Math.min(-3, min), Math.max(3, max)] } },
    axes: [axis(xLabel, decimals), axis(yLabel, 1)],
    series: [{},
      { label: yLabel, stroke: '#0b5cad', paths: () => null, points: { show: true, size: 5, fill: '#0b5cad' } },
      { label: 'normal', stroke: '#a3261b', width: 1.5, dash: [6, 4], points: { show: false } }],
  }, [xs, ys, line], target);
}
