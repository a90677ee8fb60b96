// The capability and comparison pages on records whose figures are known without our
// code: NIST/SEMATECH e-Handbook 6.1.6's worked example (USL 20, LSL 8, mean 16, sigma 2:
// Cp = 1.0, Cpk = CPU = 0.6667, CPL = 1.3333), built once with sigma within = 2 from
// X-bar and R charts (R-bar / d2 with the published d2(5) = 2.326) and once with an
// overall sample standard deviation of exactly 2 (Pp, Ppk). The 95% intervals follow the
// published chi-square table (NIST/SEMATECH 1.3.6.7.4) and Bissell's approximation with
// z = 1.95996. The tolerance limits come in through the limits page's CSV import.
import { test, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

const kZ = 1.95996;
// Chi-square quantiles from the published table: [P = 0.025, P = 0.975] for 50 and 100 degrees of freedom.
const kChi2 = { 50: [32.357, 71.420], 100: [74.222, 129.561] };
const chiSquareInterval = (value, nu) => [value * Math.sqrt(kChi2[nu][0] / nu), value * Math.sqrt(kChi2[nu][1] / nu)];
const bissellInterval = (value, n, nu) => {
  const half = kZ * Math.sqrt(1 / (9 * n) + (value * value) / (2 * nu));
  return [value - half, value + half];
};

const kRanges = [4.452, 4.552, 4.652, 4.752, 4.852];  // R-bar = 4.652 = 2 x d2(5)

before(() => {
  // CAP-1, air pressure phase 1: 25 hours of five pieces, each hour's five 16 - R/2, 15,
  // 16, 17, 16 + R/2: every subgroup's mean is 16, R-bar / d2 = 4.652 / 2.326 = 2, and the
  // ranges take five values. n = 125 values, 25 x 4 = 100 degrees of freedom.
  const rows = [];
  for (let h = 0; h < 25; ++h) {
    const r = kRanges[h % 5];
    [16 - r / 2, 15, 16, 17, 16 + r / 2].forEach((v, k) => rows.push(['CAP-1', h, k, 'hava', v]));
  }
  // CAP-2: 51 values of 16 but two, 26 and 6: the mean is 16 and the sample standard
  // deviation sqrt((100 + 100) / 50) = 2. n = 51, 50 degrees of freedom.
  for (let i = 0; i < 51; ++i) rows.push(['CAP-2', Math.floor(i / 5), i % 5, 'hava', i === 10 ? 26 : i === 30 ? 6 : 16]);
  // CAP-3, width phase 1: 12.4 cm, every seventh 12.5: a spread below the 0.1 cm resolution.
  for (let i = 0; i < 300; ++i) rows.push(['CAP-3', Math.floor(i / 30), i % 30, 'en', i % 7 === 0 ? 12.5 : 12.4]);
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, hava, en)
       SELECT s, 'T' || to_char(t, 'DDMMYYYY') || 'K.tkv', t::date, h * 100 + k, 'T' || to_char(t, 'DDMMYYYYHH24MI'), t,
              CASE WHEN c = 'hava' THEN v END, CASE WHEN c = 'en' THEN v END
       FROM (VALUES ${rows.map(([s, h, k, c, v]) => `('${s}',${h},${k},'${c}',${v})`).join(',')}) AS r(s, h, k, c, v),
            LATERAL (SELECT '2026-03-09 00:00'::timestamp + h * interval '1 hour' + k * interval '1 minute' AS t) x`);
  // The product the stations test from March on: the limits belong to it.
  sql(`INSERT INTO plantweb.products (name, made_by) VALUES ('P-100', 'mehmet')`);
  sql(`INSERT INTO plantweb.product_plan (station, product_id, valid_from, set_by)
       SELECT s, (SELECT id FROM plantweb.products WHERE name = 'P-100'), '2026-03-01 00:00', 'mehmet' FROM unnest(ARRAY['CAP-1', 'CAP-2', 'CAP-3']) s`);
});

async function choose(page, { station, quantity = 'air', chart = 'xbar-r', n = '5', everyPiece = false, from = '2026-03-09T00:00', to = '2026-03-10T02:00' }) {
  await page.locator('#cap-station').fill(station);
  await page.locator('#cap-product').selectOption('P-100');
  await page.locator('#cap-quantity').selectOption(quantity);
  await page.locator('#cap-phase').selectOption('1');
  await page.locator('#cap-from').fill(from);
  await page.locator('#cap-to').fill(to);
  await page.locator('#cap-chart').selectOption(chart);
  await page.locator('#cap-n').fill(n);
  if (everyPiece !== await page.locator('#cap-every-piece').isChecked()) await page.locator('#cap-every-piece').click();
  await page.locator('form.choice button[type=submit]').click();
}

// The index table as shown: { Cp: { value, lower, upper, method }, ... } read back as numbers.
async function indices(page) {
  const rows = await page.locator('table.indices tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
  const out = {};
  for (const [name, value, ci, sigma, method] of rows) {
    const [lower, upper] = ci.split('–').map((s) => Number(s.trim().replace(',', '.')));
    out[name] = { text: value, value: Number(value.replace(',', '.')), lower, upper, sigma, method };
  }
  return out;
}

function near(shown, expected, what) {
  // Three decimals are shown: half a unit of the last one, and a little for the engine's exact z and quantiles.
  assert.ok(Math.abs(shown - expected) <= 0.0006, `${what}: shown ${shown}, published ${expected.toFixed(5)}`);
}

describe('capability', () => {
  test('an engineer imports the limits from a CSV file and reads Cp, Cpk, Pp and Ppk with their intervals', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'mehmet');
    await page.locator('#import-file').waitFor();
    const csv = ['product,station,quantity,phase,lsl,usl,target,valid_from',
      'P-100,CAP-1,air,1,8,20,,2026-03-01T00:00',
      'P-100,CAP-2,air,1,8,20,,2026-03-01T00:00',
      'P-100,CAP-3,width,1,12.0,12.8,12.4,2026-03-01T00:00', ''].join('\n');
    await page.locator('#import-file').setInputFiles({ name: 'drawing-limits.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await page.locator('form.import button[type=submit]').click();
    await page.getByText('3 rows of drawing-limits.csv imported (English file).').waitFor();

    await page.getByRole('link', { name: 'Capability' }).click();
    await page.locator('#cap-station').waitFor();
    await choose(page, { station: 'CAP-1' });
    await page.locator('table.indices').waitFor();
    const a = await indices(page);
    assert.deepEqual(Object.keys(a), ['Cp', 'Cpk', 'Pp', 'Ppk']);
    near(a.Cp.value, 1.0, 'Cp');
    near(a.Cpk.value, 0.66667, 'Cpk');
    const cpCi = chiSquareInterval(1.0, 100);
    near(a.Cp.lower, cpCi[0], 'Cp lower');
    near(a.Cp.upper, cpCi[1], 'Cp upper');
    const cpkCi = bissellInterval(2 / 3, 125, 100);
    near(a.Cpk.lower, cpkCi[0], 'Cpk lower');
    near(a.Cpk.upper, cpkCi[1], 'Cpk upper');
    assert.equal(a.Cp.method, 'chi-square');
    assert.equal(a.Cpk.method, 'Bissell\'s normal approximation');
    // n, mean and both sigmas, each named by its method; the chart's limits named as trial.
    const facts = await page.locator('.cap-block dl.facts div').evaluateAll((ds) => ds.map((d) => [d.children[0].textContent, d.children[1].textContent]));
    assert.deepEqual(facts.slice(0, 3), [['Values (n)', '125'], ['Mean', '16.0000'], ['Sigma within (R-bar/d2)', '2.0000']]);
    assert.equal(facts[3][0], 'Sigma overall (sample standard deviation, n − 1)');
    assert.match(facts[4][1], /^A² = \d+\.\d{3}, p (=|<) \d\.\d{4}$/);
    await page.getByText('Trial limits of the X-bar and R chart, computed once from this period; sigma within by R-bar/d2.').waitFor();
    await page.locator('.cap-block .tolerance').getByText('LSL 8.000 · USL 20.000').waitFor();
    assert.equal(await page.locator('.chart-box canvas').count(), 2, 'histogram and probability plot');
    // The pictures: the figures with their warnings, then the two charts.
    await page.evaluate(() => document.querySelector('.series-title').scrollIntoView());
    await shot(page, 'plant-web-capability.png');
    await page.evaluate(() => document.querySelector('.charts').scrollIntoView());
    await shot(page, 'plant-web-capability-charts.png');

    // The same example's performance side: s = 2 exactly.
    await choose(page, { station: 'CAP-2', chart: 'imr', n: '1', everyPiece: true, to: '2026-03-09T12:00' });
    await page.locator('.series-title', { hasText: 'CAP-2' }).waitFor();
    const b = await indices(page);
    near(b.Pp.value, 1.0, 'Pp');
    near(b.Ppk.value, 0.66667, 'Ppk');
    const ppCi = chiSquareInterval(1.0, 50);
    near(b.Pp.lower, ppCi[0], 'Pp lower');
    near(b.Pp.upper, ppCi[1], 'Pp upper');
    const ppkCi = bissellInterval(2 / 3, 51, 50);
    near(b.Ppk.lower, ppkCi[0], 'Ppk lower');
    near(b.Ppk.upper, ppkCi[1], 'Ppk upper');
    assert.equal(b.Pp.sigma, 'overall');
    // Every piece charted, and a chart that is not in control: both said above the figures.
    const warnings = await page.locator('.warnings li').evaluateAll((li) => li.map((l) => l.dataset.code));
    assert.ok(warnings.includes('every-piece') && warnings.includes('not-in-control') && warnings.includes('few-values'), warnings.join(','));
    await page.locator('.warnings').getByText('only 51 values: the indices are uncertain').waitFor();
    await assertClean(page);
    await page.context().close();
  });

  test('width whose spread is below its 0.1 cm resolution shows the resolution warning and no Cpk', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/capability`);
    await signIn(page, 'can');
    await page.locator('#cap-station').waitFor();
    await choose(page, { station: 'CAP-3', quantity: 'width', chart: 'imr', n: '1', everyPiece: true, to: '2026-03-09T12:00' });
    await page.locator('.series-title', { hasText: 'CAP-3' }).waitFor();
    await page.locator('.warnings li[data-code="resolution"]').getByText('fewer than 5 distinct range values', { exact: false }).waitFor();
    await page.getByText('Cp and Cpk are withheld: the measurement resolution is coarse', { exact: false }).waitFor();
    const w = await indices(page);
    assert.equal(w.Cp.text, 'withheld (resolution)');
    assert.equal(w.Cpk.text, 'withheld (resolution)');
    assert.ok(Number.isFinite(w.Ppk.value), 'Ppk is given');
    // The histogram's bins are whole steps of the resolution: 0.1 cm here.
    await page.getByText('Histogram: bins 0.1 cm wide (1 × the resolution), edges on half steps').waitFor();
    await page.locator('.cap-block .tolerance').getByText('LSL 12.0 · USL 12.8 · Target 12.4').waitFor();
    // The table saved as CSV, in the page's language's convention.
    const download = page.waitForEvent('download');
    await page.locator('button.save-csv').click();
    const file = await download;
    const text = await (await file.createReadStream()).toArray().then((chunks) => Buffer.concat(chunks).toString('utf8'));
    const lines = text.trim().split('\r\n');
    assert.equal(lines[0].split(',')[6], '"Index"');
    const cpk = lines.find((l) => l.includes('"Cpk"')).split(',');
    assert.equal(cpk[7], '', 'no Cpk in the file either');
    assert.equal(cpk[10], '300');
    await assertClean(page);
    await page.context().close();
  });

  test('a period across a change of limits is computed per limit set, one block each', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'mehmet');
    await page.locator('#tol-product').waitFor();
    await page.locator('#tol-product').selectOption('P-100');
    await page.locator('#tol-station').fill('CAP-2');
    await page.locator('#tol-lsl').fill('10');
    await page.locator('#tol-usl').fill('22');
    await page.locator('#tol-from').fill('2026-03-09T06:00');
    await page.locator('form.set-limits button[type=submit]').click();
    await page.getByText('Tolerance limits for Air pressure, phase 1 set.').waitFor();
    await page.goto(`${url}/#/capability?station=CAP-2&product=P-100&quantity=air&phase=1&from=2026-03-09T00:00&to=2026-03-09T12:00&chart=imr&n=1&every=60&within=chart&everyPiece=true`);
    await page.locator('.cap-block').nth(1).waitFor();
    const heads = await page.locator('.cap-block h2').allTextContents();
    assert.deepEqual(heads, ['Block 1: limits in force from 2026-03-09 00:00 to 2026-03-09 06:00',
      'Block 2: limits in force from 2026-03-09 06:00 to 2026-03-09 12:00']);
    const tolerances = await page.locator('.cap-block .tolerance').allTextContents();
    assert.deepEqual(tolerances, ['Tolerance limits: LSL 8.000 · USL 20.000 bar', 'Tolerance limits: LSL 10.000 · USL 22.000 bar']);
    // 30 values before 06:00 (hours 0 to 5, five a hour), 21 after; the records' own count.
    const n = await page.locator('.cap-block dl.facts div:first-child dd').allTextContents();
    assert.deepEqual(n, [sql(`SELECT count(*) FROM test_records WHERE station = 'CAP-2' AND stored_at < '2026-03-09 06:00'`),
      sql(`SELECT count(*) FROM test_records WHERE station = 'CAP-2' AND stored_at >= '2026-03-09 06:00'`)]);
    // Both limit sets are drawn on the histogram; nothing runs off the side at either screen size.
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `capability at ${width} x ${height} runs ${overflow} px off the side`);
    }
    await assertClean(page);
    await page.context().close();
  });

  test('the capability is chosen and shown by keyboard alone', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/capability?product=P-100&from=2026-03-09T00:00&to=2026-03-10T02:00`);
    await signIn(page, 'can');
    await page.getByText('Choose a station, quantity, phase and period, then Show.').waitFor();
    for (let i = 0; i < 30 && (await page.evaluate(() => document.activeElement.id)) !== 'cap-station'; ++i) await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cap-station');
    await page.keyboard.type('CAP-1');
    await page.keyboard.press('Enter');
    await page.locator('table.indices').waitFor();
    assert.equal((await indices(page)).Cp.text, '1.000');
    await assertClean(page);
    await page.context().close();
  });

  test('the Turkish capability page has no English left and writes a decimal comma', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/capability?station=CAP-1&product=P-100&quantity=air&phase=1&from=2026-03-09T00:00&to=2026-03-10T02:00&chart=xbar-r&n=5&every=60&within=chart`);
    await signIn(page, 'ayse');
    await page.locator('table.indices').waitFor();
    const cat = await catalogues(page);
    assert.deepEqual(englishLeft(await pageTexts(page), cat, ['CAP-1', 'P-100', 'VELTA', 'Cp', 'Cpk', 'Pp', 'Ppk']), []);
    assert.equal((await indices(page)).Cp.text, '1,000');
    await page.evaluate(() => document.querySelector('.series-title').scrollIntoView());
    await shot(page, 'plant-web-capability-tr.png');
    // CSV in Turkish: a byte-order mark, semicolons and decimal commas.
    const download = page.waitForEvent('download');
    await page.locator('button.save-csv').click();
    const text = Buffer.concat(await (await (await download).createReadStream()).toArray()).toString('utf8');
    assert.ok(text.startsWith('\uFEFF"Blok";"Başlangıç"'), text.slice(0, 40));
    assert.match(text.split('\r\n').find((l) => l.includes('"Cpk"')), /;0,66666666\d*;/);
    await assertClean(page);
    await page.context().close();
  });
});

describe('comparison', () => {
  test('stations side by side: box plots and a table whose quartiles are the published type 7 ones', async () => {
    // 1..8 and 1..8 with 30: Q1 2.75 / 3, median 4.5 / 5, Q3 6.25 / 7; whiskers 1..8 both; one outlier above on CMP-2.
    sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)
         SELECT 'CMP-1', 'T09032026K.tkv', '2026-03-09'::date, i, 'T090320260800', '2026-03-09 08:00'::timestamp + i * interval '1 minute', i
         FROM generate_series(1, 8) i
         UNION ALL
         SELECT 'CMP-2', 'T09032026K.tkv', '2026-03-09'::date, i, 'T090320260900', '2026-03-09 09:00'::timestamp + i * interval '1 minute', CASE WHEN i = 9 THEN 30 ELSE i END
         FROM generate_series(1, 9) i`);
    const page = await newPage();
    await page.goto(`${url}/#/comparison`);
    await signIn(page, 'can');
    await page.locator('#cmp-stations').fill('CMP-1, CMP-2, CMP-9, =CMP-X');
    await page.locator('#cmp-quantity').selectOption('load');
    await page.locator('#cmp-phase').selectOption('2');
    await page.locator('#cmp-from').fill('2026-03-09T00:00');
    await page.locator('#cmp-to').fill('2026-03-10T00:00');
    await page.locator('form.choice button[type=submit]').click();
    await page.locator('table.comparison').waitFor();
    const rows = await page.locator('table.comparison tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    // Station, n, mean, sigma (sqrt(6) for 1..8), min, Q1, median, Q3, max, whiskers, outliers below / above.
    assert.deepEqual(rows[0], ['CMP-1', '8', '4.5000', Math.sqrt(6).toFixed(4), '1.000', '2.7500', '4.5000', '6.2500', '8.000', '1.000', '8.000', '0', '0']);
    assert.deepEqual(rows[1].slice(0, 2), ['CMP-2', '9']);
    assert.deepEqual(rows[1].slice(4, 13), ['1.000', '3.0000', '5.0000', '7.0000', '30.000', '1.000', '8.000', '0', '1']);
    assert.deepEqual(rows[2], ['CMP-9', '0', 'no values in this period']);
    assert.deepEqual(rows[3], ['=CMP-X', '0', 'no values in this period']);
    // The table as CSV: English commas and points; a name that a spreadsheet would take for a formula stays text.
    const csvDownload = page.waitForEvent('download');
    await page.locator('button.save-csv').click();
    const csv = Buffer.concat(await (await (await csvDownload).createReadStream()).toArray()).toString('utf8').split('\r\n');
    assert.equal(csv[1], '"CMP-1",8,4.5,' + Math.sqrt(6) + ',1,2.75,4.5,6.25,8,1,8,0,0');
    assert.equal(csv[4], `"'=CMP-X",0,,,,,,,,,,,`);
    await page.getByText('Whiskers: Tukey\'s, to the most extreme values within 1.5 × IQR of the quartiles', { exact: false }).waitFor();
    assert.equal(await page.locator('canvas.box-plot').count(), 1);
    // The picture saves as a PNG.
    const download = page.waitForEvent('download');
    await page.locator('button.save-png').click();
    const png = Buffer.concat(await (await (await download).createReadStream()).toArray());
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
    await shot(page, 'plant-web-comparison.png');
    await assertClean(page);
    await page.context().close();
  });

  test('the Turkish comparison page has no English left and writes a decimal comma', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/comparison?stations=CMP-1,CMP-2&quantity=load&phase=2&from=2026-03-09T00:00&to=2026-03-10T00:00`);
    await signIn(page, 'mehmet');
    await page.locator('table.comparison').waitFor();
    const cat = await catalogues(page);
    assert.deepEqual(englishLeft(await pageTexts(page), cat, ['CMP-1', 'CMP-2', 'VELTA']), []);
    const first = await page.locator('table.comparison tbody tr').first().evaluate((tr) => [...tr.children].map((c) => c.textContent));
    assert.deepEqual(first.slice(0, 3), ['CMP-1', '8', '4,5000']);
    await assertClean(page);
    await page.context().close();
  });
});
