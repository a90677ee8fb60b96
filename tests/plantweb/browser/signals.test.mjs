// The signals page on records written here for today (the plant's day): SIG-1's load of
// phase 2, twelve hours of five pieces whose subgroups have a range of 0.010 kg and means
// of 10.004 or 10.006 kg, but one hour 0.050 kg high and the next 0.050 kg low. The day's
// trial limits of the default X-bar and R chart are then 10.005 +- A2 x R-bar = 10.005 +-
// 0.577 x 0.010 (A2 of subgroups of 5 from the published table), so exactly those two
// hours break rule 1 and nothing else breaks a rule; the R chart (D4 x R-bar = 0.0211)
// has none. The marks are those the server's own keeper makes (every 10 s).
import { test, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

const kToday = "(now() AT TIME ZONE 'Europe/Istanbul')::date";
let today;

before(() => {
  today = sql(`SELECT to_char(${kToday}, 'YYYY-MM-DD')`);
  const rows = [];
  for (let h = 0; h < 12; ++h)
    for (let k = 0; k < 5; ++k) {
      let v = (h + k) % 2 === 0 ? 10.0 : 10.01;
      if (h === 6) v += 0.05;
      if (h === 7) v -= 0.05;
      rows.push(`(${h}, ${k}, ${v.toFixed(3)})`);
    }
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)
       SELECT 'SIG-1', 'T' || to_char(d, 'DDMMYYYY') || 'K.tkv', d, h * 10 + k + 1,
              'T' || to_char(t, 'DDMMYYYYHH24MI'), t, v
       FROM (VALUES ${rows.join(',')}) AS r(h, k, v),
            LATERAL (SELECT ${kToday} AS d) dd,
            LATERAL (SELECT d + h * interval '1 hour' + k * interval '1 minute' AS t) tt`);
  // A station of yesterday with the same pattern: its marks are not of today.
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)
       SELECT 'SIG-OLD', 'T' || to_char(t, 'DDMMYYYY') || 'K.tkv', t::date, sirano, 'T' || to_char(t, 'DDMMYYYYHH24MI'), t, pres1
       FROM (SELECT sirano, pres1, stored_at - interval '1 day' AS t FROM test_records WHERE station = 'SIG-1') x`);
});

// The keeper works every 10 s: wait until its marks of SIG-1 are kept.
async function marksKept() {
  for (let i = 0; i < 120; ++i) {
    if (Number(sql(`SELECT count(*) FROM plantweb.chart_marks WHERE station = 'SIG-1'`)) > 0 &&
        Number(sql(`SELECT count(*) FROM plantweb.chart_marks WHERE station = 'SIG-OLD'`)) > 0) return;
    await new Promise((r) => setTimeout(r, 1000));
  }
  throw new Error('the keeper made no marks in two minutes');
}

describe('signals', () => {
  test('the chart that broke rule 1 today is listed with its counts, and its link opens the control chart', async () => {
    await marksKept();
    const page = await newPage();
    await page.goto(`${url}/#/signals`);
    await signIn(page, 'can');
    const row = page.locator('table.signals tbody tr[data-station="SIG-1"]');
    await row.waitFor();
    assert.equal(await page.locator('table.signals tbody tr').count(), 1, 'yesterday\'s station stays out');
    assert.equal(await page.locator('#sig-since').inputValue(), today);
    assert.equal(await row.getAttribute('data-quantity'), 'load');
    assert.equal(await row.getAttribute('data-phase'), '2');
    assert.equal(await row.locator('td').nth(1).textContent(), 'Load (kg)');
    // Rule 1 twice on the X-bar chart, nothing else, nothing on the R chart.
    const chips = row.locator('td.marks.location .rule-chip');
    assert.equal(await chips.count(), 1);
    assert.equal(await chips.textContent(), 'R1 × 2');
    assert.equal(await chips.getAttribute('title'), 'Rule 1: one point beyond 3 sigma.');
    assert.equal(await row.locator('td.marks.dispersion').textContent(), 'none');
    assert.equal(await row.locator('td.total').textContent(), '2');
    // The last mark is at the low hour's point (07:00 of today, the station's clock).
    assert.equal(await row.locator('td.time').textContent(), `${today} 07:00`);
    await page.getByText('X-bar and R, subgroups of 5 pieces every 60 minutes', { exact: false }).waitFor();
    await shot(page, 'plant-web-signals.png');
    await assertClean(page);

    // The link carries the chart's parameters.
    const href = await row.locator('a.open-chart').getAttribute('href');
    const [path, query] = href.split('?');
    assert.equal(path, '#/chart');
    const p = Object.fromEntries(new URLSearchParams(query));
    const tomorrow = sql(`SELECT to_char(${kToday} + 1, 'YYYY-MM-DD')`);
    assert.equal(p.station, 'SIG-1');
    assert.equal(p.product, '0');
    assert.equal(p.quantity, 'load');
    assert.equal(p.phase, '2');
    assert.equal(p.chart, 'xbar-r');
    assert.equal(p.n, '5');
    assert.equal(p.every, '60');
    assert.equal(p.rules, 'we');
    assert.match(p.from, /^\d{4}-\d\d-\d\dT\d\d:\d\d$/);
    assert.match(p.to, /^\d{4}-\d\d-\d\dT\d\d:\d\d$/);
    assert.ok(p.from <= `${today}T07:00` && p.to > `${today}T07:00`, `the period ${p.from} .. ${p.to} holds the marks`);
    assert.ok(p.to <= `${tomorrow}T23:59`);
    await row.locator('a.open-chart').click();
    await page.waitForURL(/#\/chart\?/);
    assert.equal(new URL(page.url()).hash, href);
    await page.locator('main h1').waitFor();
    // The chart it opens is the one that signalled: the same two rule-1 marks, no others.
    const marked = page.locator('main table.signals tbody tr');
    await marked.first().waitFor();
    assert.deepEqual(await marked.evaluateAll((trs) => trs.map((tr) => tr.querySelector('.rules').textContent)),
      ['Location 1', 'Location 1']);

    // Since yesterday the old station's marks come too; since tomorrow nothing.
    const yesterday = sql(`SELECT to_char(${kToday} - 1, 'YYYY-MM-DD')`);
    await page.goto(`${url}/#/signals?since=${yesterday}`);
    await page.locator('table.signals tbody tr[data-station="SIG-OLD"]').waitFor();
    assert.equal(await page.locator('table.signals tbody tr').count(), 2);
    await page.goto(`${url}/#/signals?since=${tomorrow}`);
    await page.locator('main .state.empty').waitFor();
    assert.equal(await page.locator('table.signals').count(), 0);
    await assertClean(page);
    await page.context().close();
  });

  test('Turkish page with no English left', async () => {
    await marksKept();
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/signals`);
    await signIn(page, 'ayse');
    await page.locator('table.signals tbody tr').first().waitFor();
    const cat = await catalogues(page);
    assert.deepEqual(englishLeft(await pageTexts(page), cat, ['SIG-1', 'VELTA']), []);
    assert.equal(await page.locator('table.signals td.marks.location .rule-chip').getAttribute('title'), 'Kural 1: 3 sigma dışında bir nokta.');
    await shot(page, 'plant-web-signals-tr.png');
    await assertClean(page);
    await page.context().close();
  });
});
