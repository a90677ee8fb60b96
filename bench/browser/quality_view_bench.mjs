// The quality view's speed in a real browser (headless Debian Chromium driven by
// Playwright) against the real velta-plant-web on a PostgreSQL server of its own, both
// started by plant_web_browser_env; run through tools/browser-bench.sh.
//
// Measures, each several times (median and max printed with the machine's load):
//  1. a year of one station's control chart (X-bar R n=5 every 60, and every-piece I-MR)
//     from the moment the chart view is asked for (the hash set) until both charts have
//     drawn (control_plot.js's data-drawn-at, the page's own clock);
//  2. the stations page with 200 stations, from the hash set until the frame that has
//     all 200 rows in it;
//  3. the browser's memory after ten drag-zooms into successively narrower spans of that
//     year (JS heap by CDP Performance.getMetrics, and the whole browser's processes by
//     /proc: resident and proportional set sizes).
//
// The year is a station testing 800 pieces an hour for 8760 hours (7 million values),
// written straight into plantweb.hour_aggregates with generate_series; the first 7 days
// (where the zooms end, served from raw rows) also as 134 400 raw test_records, whose
// hours the server's own aggregate keeper then recomputes before anything is measured.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';

const require = createRequire(new URL('../../tests/plantweb/browser/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const url = process.env.VELTA_WEB_URL;
const pg = process.env.VELTA_PG;
const password = process.env.VELTA_VIEWER_PASSWORD;
if (!url || !pg) throw new Error('run through plant_web_browser_env (tools/browser-bench.sh)');
const runs = Number(process.env.VELTA_BENCH_RUNS || 7);
const memoryRuns = Number(process.env.VELTA_BENCH_MEMORY_RUNS || 3);

const kStation = 'BENCH-1';
const kYear = 'from=2025-03-01T00:00&to=2026-03-01T00:00';
const kXbarR = `#/chart?station=${kStation}&quantity=load&phase=2&${kYear}`;
const kImr = `#/chart?station=${kStation}&quantity=load&phase=2&${kYear}&chart=imr&n=1&everyPiece=1`;
const kIdle = '#/chart';  // the chart view with nothing chosen: where every measured visit starts

function sql(statement) {
  return execFileSync('psql', [pg, '-X', '-q', '-t', '-A', '-v', 'ON_ERROR_STOP=1', '-c', statement],
    { encoding: 'utf8', maxBuffer: 1 << 26 }).trim();
}

function fill() {
  // A year of hours as the keeper would leave them: 800 pieces an hour, 160 subgroups of 5.
  sql(`INSERT INTO plantweb.hour_aggregates SELECT '${kStation}', 0, 'load', 2, h, 800, 0, 0,
         100 + random() * 0.01, 0.05, 99.98, 100.02, 100, 100, 799, 8, 0.04, 1, 99980,
         array_fill(20, ARRAY[40]), ARRAY[0], ARRAY[25],
         ARRAY(SELECT 100 + round((random() * 0.04)::numeric, 3)::float8 FROM generate_series(1, 25) WHERE h IS NOT NULL),
         array_fill(400, ARRAY[10]), array_fill(0, ARRAY[10]), array_fill(40000.0, ARRAY[10]),
         array_fill(99.99, ARRAY[10]), array_fill(100.01, ARRAY[10]), array_fill(8.0, ARRAY[10]),
         array_fill(0.0, ARRAY[10]), array_fill(0.04, ARRAY[10]), array_fill(4.0, ARRAY[10]),
         array_fill(0.0, ARRAY[10]), array_fill(0.02, ARRAY[10])
       FROM generate_series('2025-03-01'::timestamp, '2026-02-28 23:00', interval '1 hour') h`);
  // The days the zooms end in, as the stations' files hold them: 800 pieces an hour.
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)
       SELECT '${kStation}', 'T' || to_char(t, 'DDMMYYYY') || 'K.tkv', t::date, h * 800 + k + 1,
              'B' || to_char(t, 'DDMMYYHH24') || k, t, 100 + round((random() * 0.04)::numeric, 3)
       FROM generate_series(0, 7 * 24 - 1) h, generate_series(0, 799) k,
            LATERAL (SELECT '2025-03-01'::timestamp + h * interval '1 hour' + k * interval '4.5 seconds' AS t) x`);
  const started = Date.now();
  for (;;) {
    const left = sql(`SELECT (SELECT count(*) FROM record_changes) + (SELECT count(*) FROM plantweb.hour_queue)
                           + (SELECT count(*) FROM plantweb.mark_days)`);
    if (left === '0') break;
    if (Date.now() - started > 900000) throw new Error(`the keeper has not caught up after 15 min (${left} left)`);
    execFileSync('sleep', ['1']);
  }
  const keeperSeconds = (Date.now() - started) / 1000;
  sql('ANALYZE');
  return { keeperSeconds, aggregates: sql('SELECT count(*), sum(pieces) FROM plantweb.hour_aggregates'), raw: sql('SELECT count(*) FROM test_records') };
}

function stations() {
  // 200 stations' rows as their forwarders write them (the browser test's approach).
  sql(`INSERT INTO stations (name, identity, host)
         SELECT 'ST-' || lpad(i::text, 3, '0'), gen_random_uuid(), 'pc-' || i FROM generate_series(1, 200) i;
       INSERT INTO station_state (station, seen_at, program_version, host, plc_machine, link_up, link_since,
                                  last_serial, last_piece_at, last_piece_seen, pieces_day, pieces_today, backlog,
                                  oldest_unsent_since, conflicts, last_error, last_error_at)
         SELECT 'ST-' || lpad(i::text, 3, '0'), CASE WHEN i % 10 = 0 THEN now() - interval '1 hour' ELSE now() END, '1.4.2',
                'pc-' || i, CASE WHEN i % 17 = 0 THEN 'simulated' ELSE 'plc' END, i % 13 <> 0, now() - interval '2 hours',
                'T' || to_char(now(), 'DDMMYYYY') || 'K1039V', (now() AT TIME ZONE 'Europe/Istanbul')::timestamp(0),
                now() - interval '5 seconds', (now() AT TIME ZONE 'Europe/Istanbul')::date, 1000 + i,
                CASE WHEN i % 11 = 0 THEN 4200 ELSE 0 END, CASE WHEN i % 11 = 0 THEN now() - interval '2 hours' END,
                CASE WHEN i % 19 = 0 THEN 2 ELSE 0 END, CASE WHEN i % 23 = 0 THEN 'server closed the connection' ELSE '' END,
                CASE WHEN i % 23 = 0 THEN now() - interval '10 minutes' END
         FROM generate_series(1, 200) i`);
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const summary = (xs) => ({ runs: xs.length, median: +median(xs).toFixed(1), max: +Math.max(...xs).toFixed(1), all: xs.map((x) => +x.toFixed(1)) });

async function signedInPage(browser) {
  const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 1366, height: 768 } });
  context.setDefaultTimeout(120000);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // The sign-in page's question who is signed in is answered 401 by design.
  page.on('response', (r) => { if (r.status() >= 400 && !r.url().endsWith('/api/me')) problems.push(`${r.status()} ${r.url()}`); });
  page.problems = problems;
  await page.goto(`${url}/${kIdle}`);
  await page.locator('#login-name').fill('can');
  await page.locator('#login-password').fill(password);
  await page.locator('form.login button[type=submit]').click();
  await page.locator('#ch-station, form').first().waitFor();
  return page;
}

// Milliseconds from setting the hash until both charts have drawn (the page's clock).
async function chartOnce(page, hash) {
  await page.evaluate((h) => { location.hash = h; }, kIdle);
  await page.waitForFunction(() => !document.querySelector('figure.chart-box'));
  const t0 = await page.evaluate((h) => { const t = performance.now(); location.hash = h; return t; }, hash);
  const handle = await page.waitForFunction((start) => {
    const figures = [...document.querySelectorAll('figure.chart-box')];
    const times = figures.map((f) => Number(f.dataset.drawnAt));
    if (document.querySelector('.notice.error, .state.error')) return { error: document.querySelector('.notice.error, .state.error').textContent };
    return figures.length === 2 && times.every((t) => t > start) ? { drawn: Math.max(...times), buckets: 0 } : null;
  }, t0, { polling: 'raf' });
  const got = await handle.jsonValue();
  if (got.error) throw new Error(`the chart failed: ${got.error}`);
  // Of that, the chart's answer (request sent until its last byte read), and its size.
  const answer = await page.evaluate((start) => {
    const e = performance.getEntriesByType('resource').filter((r) => r.name.includes('/api/chart?') && r.startTime >= start).pop();
    return e ? { ms: e.responseEnd - e.startTime, bytes: e.encodedBodySize } : { ms: NaN, bytes: NaN };
  }, t0);
  await page.evaluate(() => performance.clearResourceTimings());
  return { ms: got.drawn - t0, answerMs: answer.ms, answerBytes: answer.bytes };
}

// Milliseconds from setting the hash until the first frame with all 200 stations' rows.
async function stationsOnce(page) {
  await page.evaluate((h) => { location.hash = h; }, kIdle);
  await page.waitForFunction(() => !document.querySelector('table.stations'));
  return page.evaluate(() => new Promise((resolve, reject) => {
    const t0 = performance.now();
    location.hash = '#/stations';
    const look = (now) => {
      if (document.querySelectorAll('table.stations tbody tr').length >= 200) resolve(now - t0);
      else if (now - t0 > 60000) reject(new Error('no 200 rows after 60 s'));
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
}

// The browser's processes (those under this node process): resident and proportional set sizes, MB.
function browserMemory() {
  const parent = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try { parent.set(Number(d), Number(readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1])); } catch { /* gone */ }
  }
  const mine = (pid) => { for (let p = parent.get(pid); p; p = parent.get(p)) if (p === process.pid) return true; return false; };
  let rss = 0, pss = 0, count = 0;
  const byType = {};
  const renderers = new Map();
  for (const pid of parent.keys()) {
    if (!mine(pid)) continue;
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!/chrom/i.test(comm)) continue;
      const roll = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const r = Number(/^Rss:\s+(\d+)/m.exec(roll)[1]), p = Number(/^Pss:\s+(\d+)/m.exec(roll)[1]);
      rss += r;
      pss += p;
      // Which of Chromium's processes: the browser itself, the page's renderer, GPU, network...
      const type = /--type=(\S+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' '))?.[1] ?? 'browser';
      (byType[type] ??= []).push(+(p / 1024).toFixed(1));
      if (type === 'renderer') renderers.set(pid, +(p / 1024).toFixed(1));
      count += 1;
    } catch { /* gone or not readable */ }
  }
  return { processes: count, rssMB: +(rss / 1024).toFixed(1), pssMB: +(pss / 1024).toFixed(1), pssByTypeMB: byType, renderers };
}

async function heap(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
  return { usedMB: +(m.JSHeapUsedSize / 1048576).toFixed(1), totalMB: +(m.JSHeapTotalSize / 1048576).toFixed(1), nodes: m.Nodes };
}

// Ten drag-zooms, each over the left half of the location chart's plotting area.
async function zoomRun(browser) {
  // The page's own renderer: the one that was not there before its page.
  const earlier = new Set(browserMemory().renderers.keys());
  const page = await signedInPage(browser);
  const tab = () => [...browserMemory().renderers].filter(([pid]) => !earlier.has(pid)).map(([, mb]) => mb);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await chartOnce(page, kXbarR);
  const start = { heap: await heap(cdp), processes: browserMemory(), tab: tab() };
  const spans = [];
  const steps = [];
  for (let z = 0; z < 10; ++z) {
    const before = await page.locator('figure.location').evaluate((f) => f.dataset.drawnAt);
    await page.locator('figure.location .u-over').scrollIntoViewIfNeeded();
    const box = await page.locator('figure.location .u-over').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 1, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 4, y, { steps: 4 });
    await page.mouse.move(box.x + box.width / 2, y, { steps: 4 });
    await page.mouse.up();
    try {
      await page.waitForFunction((b) => {
        const f = document.querySelector('figure.location');
        return f && f.dataset.drawnAt && f.dataset.drawnAt !== b && document.querySelector('figure.dispersion')?.dataset.drawnAt;
      }, before, { polling: 'raf', timeout: 60000 });
    } catch (e) {
      const state = await page.evaluate(() => `${location.hash} | ${document.querySelector('.results-area')?.textContent.slice(0, 300)}`);
      throw new Error(`zoom ${z + 1} did not draw: ${state} ${page.problems.join(' ')}`);
    }
    steps.push({ jsHeapUsedMB: (await heap(cdp)).usedMB, tabRendererPssMB: tab() });
    const p = new URLSearchParams(await page.evaluate(() => location.hash.split('?')[1]));
    const source = await page.locator('p.summary').textContent();
    spans.push({ from: p.get('from'), to: p.get('to'), hours: +((Date.parse(p.get('to')) - Date.parse(p.get('from'))) / 3600000).toFixed(2),
      source: /from the records/.test(source) ? 'records' : /hourly figures/.test(source) ? 'aggregates' : source });
  }
  const after = await heap(cdp);
  const processes = browserMemory();
  processes.renderers = [...processes.renderers].filter(([pid]) => !earlier.has(pid)).map(([, mb]) => mb);
  await cdp.send('HeapProfiler.collectGarbage');
  const afterGc = await heap(cdp);
  await new Promise((r) => setTimeout(r, 2000));
  const tabAfterGc = tab();
  const problems = page.problems;
  await page.context().close();
  return { start, after, afterGc, processes, spans, problems, steps, tabAfter: processes.renderers, tabAfterGc };
}

const load = () => loadavg().map((x) => +x.toFixed(2));
const out = { loadBefore: load() };
out.fill = fill();
stations();
out.loadAfterFill = load();
const browser = await chromium.launch({
  executablePath: process.env.VELTA_CHROMIUM || '/usr/bin/chromium',
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
try {
  const page = await signedInPage(browser);
  const only = process.env.VELTA_BENCH_ONLY || '';
  for (const [name, hash] of only === 'memory' ? [] : [['chartYearXbarR', kXbarR], ['chartYearImr', kImr]]) {
    const first = await chartOnce(page, hash);  // the first visit: nothing cached anywhere yet
    const got = [];
    for (let i = 0; i < runs; ++i) got.push(await chartOnce(page, hash));
    out[name] = { firstMs: +first.ms.toFixed(1), ...summary(got.map((g) => g.ms)), answerMs: summary(got.map((g) => g.answerMs)),
      answerBytes: got[0].answerBytes, load: load() };
    console.error(name, JSON.stringify(out[name]));
  }
  const first = await stationsOnce(page);
  const times = [];
  for (let i = 0; i < runs; ++i) times.push(await stationsOnce(page));
  out.stations200 = { firstMs: +first.toFixed(1), ...summary(times), load: load() };
  out.pageProblems = page.problems;
  await page.context().close();

  const zooms = [];
  for (let i = 0; i < memoryRuns; ++i) zooms.push(await zoomRun(browser));
  out.zoomSpans = zooms[0].spans;
  out.memoryAfterTenZooms = {
    jsHeapUsedMB: summary(zooms.map((z) => z.after.usedMB)),
    jsHeapTotalMB: summary(zooms.map((z) => z.after.totalMB)),
    jsHeapUsedAfterGcMB: summary(zooms.map((z) => z.afterGc.usedMB)),
    browserRssMB: summary(zooms.map((z) => z.processes.rssMB)),
    browserPssMB: summary(zooms.map((z) => z.processes.pssMB)),
    browserProcesses: zooms.map((z) => z.processes.processes),
    browserPssByTypeMB: zooms.map((z) => z.processes.pssByTypeMB),
    tabRendererPssMB: summary(zooms.map((z) => Math.max(...z.tabAfter))),
    tabRendererPssAfterGcMB: summary(zooms.map((z) => Math.max(...z.tabAfterGc))),
    tabRendererPssBeforeZoomsMB: summary(zooms.map((z) => Math.max(...z.start.tab))),
    perZoom: zooms[0].steps,
    beforeZooms: zooms.map((z) => ({ jsHeapUsedMB: z.start.heap.usedMB, browserPssMB: z.start.processes.pssMB, pssByTypeMB: z.start.processes.pssByTypeMB })),
    problems: zooms.flatMap((z) => z.problems),
    load: load(),
  };
} finally {
  await browser.close();
}
out.loadAfter = load();
const text = JSON.stringify(out, null, 2);
console.log(text);
if (process.env.VELTA_BENCH_OUT) writeFileSync(process.env.VELTA_BENCH_OUT, `${text}\n`);
