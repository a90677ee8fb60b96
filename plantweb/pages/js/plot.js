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
const axis = (label, decimals) => ({
  label, stroke: kInk, grid: { stroke: kGrid }, ticks: { stroke: kGrid },
  values: decimals === undefined ? undefined : (u, splits) => splits.map((v) => number(v, decimals)),
});

// Bins as the server made them (whole steps of the resolution, edges on half steps),
// merged by whole numbers of bins until at most `maxBins` remain, so a wide spread at a
// fine resolution stays readable; the edges stay on half steps.
export function mergeBins(h, maxBins = 60) {
  const group = Math.max(1, Math.ceil(h.counts.length / maxBins));
  const width = h.binWidth * group;
  const centres = [], counts = [];
  for (let i = 0; i < h.counts.length; i += group) {
    let c = 0;
    for (let j = i; j < Math.min(i + group, h.counts.length); ++j) c += h.counts[j];
    centres.push(h.firstLowerEdge + (i / group) * width + width / 2);
    counts.push(c);
  }
  return { centres, counts, width, group };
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
  const m = mergeBins(h);
  const edges = [m.centres[0] - m.width / 2, m.centres[m.centres.length - 1] + m.width / 2, ...lines.map((l) => l.at)];
  let lo = Math.min(...edges), hi = Math.max(...edges);
  const margin = (hi - lo) * 0.05 || m.width;
  lo -= margin; hi += margin;
  return new uPlot({
    width, height,
    legend: { show: false },
    cursor: { show: false },
    scales: { x: { time: false, range: () => [lo, hi] }, y: { range: (u, min, max) => [0, Math.max(1, max) * 1.15] } },
    axes: [axis(xLabel, decimals), axis(yLabel, 0)],
    series: [{}, { label: yLabel, fill: 'rgba(11, 92, 173, 0.35)', stroke: '#0b5cad', width: 1,
      paths: uPlot.paths.bars({ size: [1, Infinity, 1], align: 0 }), points: { show: false } }],
    hooks: { draw: [verticalLines(lines)] },
  }, [m.centres, m.counts], target);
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
