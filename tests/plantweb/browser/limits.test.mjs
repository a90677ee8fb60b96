// The limits page as an engineer and a viewer use it: products, a station's product plan,
// tolerance limits set twice and withdrawn (the history with who and when, read back from
// the database as its administrator sees it), a CSV import refused row by row and then
// taken whole, a baseline's history and withdrawal, a viewer without any write control,
// and the Turkish page without English.
import { test, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

// 25 hours of five pieces each on PRESS-4 (length, phase 1), enough for a baseline of
// X-bar and R charts with n = 5; and a few records on PRESS-1 and PRESS-2 so that they
// are stations the plant database knows.
before(() => {
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)
       SELECT s, 'T09032026K.tkv', '2026-03-09', i, 'T09032026K0101V', '2026-03-09 08:00'::timestamp + i * interval '1 minute', 10 + i * 0.001
       FROM unnest(ARRAY['PRESS-1', 'PRESS-2']) s, generate_series(1, 5) i`);
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, boy)
       SELECT 'PRESS-4', 'T' || to_char(t, 'DDMMYYYY') || 'K.tkv', t::date, h * 10 + k, 'T' || to_char(t, 'DDMMYYYYHH24MI'),
              t, 35 + ((h * 7 + k * 3) % 11) * 0.01
       FROM generate_series(0, 29) h, generate_series(0, 4) k,
            LATERAL (SELECT '2026-03-09 00:00'::timestamp + h * interval '1 hour' + k * interval '1 minute' AS t) x`);
});

// The database's own history of one product's limits, oldest first, as the page writes it.
function history(product) {
  return sql(`SELECT coalesce(station, '*'), quantity, phase, coalesce(lsl::text, '-'), coalesce(usl::text, '-'),
                     to_char(valid_from, 'YYYY-MM-DD HH24:MI'), set_by, to_char(set_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), source
              FROM plantweb.tolerance_limits l JOIN plantweb.products p ON p.id = l.product_id
              WHERE p.name = '${product}' ORDER BY l.valid_from, l.id`).split('\n').filter(Boolean).map((r) => r.split('|'));
}

async function rowTexts(locator) {
  return locator.evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll('td,th')].map((c) => c.textContent)));
}

describe('limits', { concurrency: 1 }, () => {
  test('an engineer adds a product, sets the plan, sets limits twice and withdraws them: the history shows each with who and when', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'mehmet');
    await page.getByText('No product is named yet', { exact: false }).waitFor();

    await page.locator('#product-name').fill('Gövde-7');
    await page.locator('#product-description').fill('bracket, 2 mm');
    await page.locator('form.add-product button[type=submit]').click();
    await page.getByText('Product Gövde-7 added.').waitFor();
    assert.equal(sql(`SELECT name || '|' || description || '|' || made_by FROM plantweb.products`), 'Gövde-7|bracket, 2 mm|mehmet');
    await page.locator('tr[data-product="Gövde-7"]').waitFor();

    await page.locator('#plan-station').fill('PRESS-1');
    await page.locator('#plan-product').selectOption('Gövde-7');
    await page.locator('#plan-from').fill('2026-03-01T06:00');
    await page.locator('#plan-reason').fill('new die');
    await page.locator('form.set-plan button[type=submit]').click();
    await page.getByText('The product plan of PRESS-1 is set.').waitFor();
    assert.equal(sql(`SELECT station || '|' || to_char(valid_from, 'YYYY-MM-DD HH24:MI') || '|' || set_by || '|' || reason FROM plantweb.product_plan`),
      'PRESS-1|2026-03-01 06:00|mehmet|new die');
    const planRow = (await rowTexts(page.locator('table.plan tbody tr')))[0];
    assert.deepEqual(planRow.slice(0, 5), ['PRESS-1', 'Gövde-7', '2026-03-01 06:00', 'new die', 'mehmet']);

    // Two settings of the same limits, then their withdrawal.
    const setLimits = async (lsl, usl, target, from, button = 'form.set-limits button[type=submit]') => {
      await page.locator('#tol-product').selectOption('Gövde-7');
      await page.locator('#tol-station').fill('PRESS-1');
      await page.locator('#tol-quantity').selectOption('load');
      await page.locator('#tol-phase').selectOption('2');
      await page.locator('#tol-lsl').fill(lsl);
      await page.locator('#tol-usl').fill(usl);
      await page.locator('#tol-target').fill(target);
      await page.locator('#tol-from').fill(from);
      await page.locator(button).click();
    };
    await setLimits('9.5', '10.5', '10', '2026-03-01T06:00');
    await page.getByText('Tolerance limits for Load, phase 2 set.').waitFor();
    // A number the page cannot read is refused before it reaches the server.
    await setLimits('9,6', '1e3', '', '2026-03-10T00:00');
    await page.getByText('USL is no number', { exact: false }).waitFor();
    await setLimits('9.6', '10.4', '', '2026-03-10T00:00');
    await page.getByText('Tolerance limits for Load, phase 2 set.').waitFor();
    await setLimits('', '', '', '2026-03-20T00:00', 'button.withdraw-limits');
    await page.getByText('Tolerance limits for Load, phase 2 withdrawn.').waitFor();

    const truth = history('Gövde-7');
    assert.equal(truth.length, 3);
    assert.deepEqual(truth.map((r) => [r[3], r[4], r[5], r[6]]),
      [['9.5', '10.5', '2026-03-01 06:00', 'mehmet'], ['9.6', '10.4', '2026-03-10 00:00', 'mehmet'], ['-', '-', '2026-03-20 00:00', 'mehmet']]);
    // The list is asked for again after each change; wait until it holds the third word.
    await page.locator('table.tolerances tbody tr').nth(2).waitFor();
    const shown = await rowTexts(page.locator('table.tolerances tbody tr'));
    assert.equal(shown.length, 3);
    // Product, station, quantity, phase, LSL, USL, target, valid from, set by, set at (the database's clock, UTC), source.
    assert.deepEqual(shown[0], ['Gövde-7', 'PRESS-1', 'Load (kg)', '2', '9.500', '10.500', '10.000', '2026-03-01 06:00', 'mehmet', truth[0][7], 'set on this page']);
    assert.deepEqual(shown[1], ['Gövde-7', 'PRESS-1', 'Load (kg)', '2', '9.600', '10.400', '–', '2026-03-10 00:00', 'mehmet', truth[1][7], 'set on this page']);
    assert.deepEqual(shown[2], ['Gövde-7', 'PRESS-1', 'Load (kg)', '2', 'withdrawn', '2026-03-20 00:00', 'mehmet', truth[2][7], 'set on this page']);
    await assertClean(page);
    await page.context().close();
  });

  test('a CSV import with refused rows lists each with its line and reason and stores nothing; the corrected file is taken whole', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'mehmet');
    await page.locator('#import-file').waitFor();
    const before = sql('SELECT count(*) FROM plantweb.tolerance_limits');
    const bad = ['product,station,quantity,phase,lsl,usl,target,valid_from',
      'Gövde-7,PRESS-2,air,4,,2.35,,2026-03-02 00:00',
      '"=HYPERLINK(""x"")",PRESS-1,length,1,35.01,35.09,35.05,2026-03-02T00:00',
      'Gövde-7,,width,3,12.5,12.3,,2026-03-02T00:00', ''].join('\r\n');
    await page.locator('#import-file').setInputFiles({ name: 'limits-en.csv', mimeType: 'text/csv', buffer: Buffer.from(bad) });
    await page.locator('form.import button[type=submit]').click();
    await page.getByText('2 rows refused: nothing was imported.', { exact: false }).waitFor();
    const refused = await rowTexts(page.locator('table.refused tbody tr'));
    assert.deepEqual(refused.map((r) => r[0]), ['3', '4']);
    assert.match(refused[0][1], /no product is named "=HYPERLINK\("x"\)"/);
    assert.match(refused[1][1], /lsl|usl/);
    assert.equal(sql('SELECT count(*) FROM plantweb.tolerance_limits'), before, 'nothing stored');

    // As a Turkish spreadsheet saves it: a byte-order mark, semicolons, decimal commas.
    const good = '\uFEFF' + ['product;station;quantity;phase;lsl;usl;target;valid_from',
      'Gövde-7;PRESS-2;hava;4;;2,35;;2026-03-02 00:00',
      'Gövde-7;;en;3;12,3;12,5;;09.03.2026 07:30', ''].join('\r\n');
    await page.locator('#import-file').setInputFiles({ name: 'limits-tr.csv', mimeType: 'text/csv', buffer: Buffer.from(good) });
    await page.locator('form.import button[type=submit]').click();
    await page.getByText('2 rows of limits-tr.csv imported (Turkish file).').waitFor();
    assert.equal(sql(`SELECT string_agg(coalesce(station, '*') || ' ' || quantity || ' ' || coalesce(lsl::text, '-') || ' ' || usl || ' ' || source, '; ' ORDER BY id)
                      FROM plantweb.tolerance_limits WHERE source <> ''`),
      'PRESS-2 air - 2.35 csv limits-tr.csv line 2; * width 12.3 12.5 csv limits-tr.csv line 3');
    const air = (await rowTexts(page.locator('table.tolerances tbody tr'))).find((r) => r[2] === 'Air pressure (bar)');
    assert.deepEqual(air.slice(0, 8), ['Gövde-7', 'PRESS-2', 'Air pressure (bar)', '4', '–', '2.350', '–', '2026-03-02 00:00']);
    assert.equal(air[10], 'file limits-tr.csv, line 2');
    const width = (await rowTexts(page.locator('table.tolerances tbody tr'))).find((r) => r[2] === 'Width (cm)');
    assert.deepEqual(width.slice(0, 8), ['Gövde-7', 'all stations', 'Width (cm)', '3', '12.3', '12.5', '–', '2026-03-09 07:30']);
    await assertClean(page);
    await page.context().close();
  });

  test('a baseline is listed with its frozen limits, and its withdrawal joins its history', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'mehmet');
    await page.locator('#limits-baselines').getByText('No baseline is saved', { exact: false }).waitFor();
    // Saving happens on the control chart page; here the same request goes straight to the server.
    const saved = await page.evaluate(async () => {
      const res = await fetch('/api/baselines', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ station: 'PRESS-4', quantity: 'length', phase: 1, chart: 'xbar-r', n: 5, every: 60,
          from: '2026-03-09T00:00', to: '2026-03-10T06:00', validFrom: '2026-03-10T06:00', reason: 'first run of the die' }) });
      return { status: res.status, body: await res.json() };
    });
    assert.equal(saved.status, 201, JSON.stringify(saved.body));
    await page.reload();
    const row = page.locator(`tr[data-baseline="${saved.body.id}"]`);
    await row.waitFor();
    const cells = (await rowTexts(row))[0];
    assert.equal(cells[0], 'PRESS-4');
    assert.equal(cells[4], 'X-bar and R, subgroups of 5, every 60 min');
    assert.equal(cells[5], '2026-03-10 06:00');
    assert.equal(cells[6], `2026-03-09 00:00 – 2026-03-10 06:00: ${saved.body.points} points, 0 left out`);
    const l = sql(`SELECT round(centre::numeric, 3) || ' ' || round(lcl::numeric, 3) || ' ' || round(ucl::numeric, 3)
                   FROM plantweb.baselines WHERE id = ${saved.body.id}`).split(' ');
    assert.equal(cells[7], `centre ${l[0]}, LCL ${l[1]}, UCL ${l[2]} (R-bar/d2)`);
    assert.equal(cells[8], 'mehmet');

    await row.getByRole('button', { name: 'Withdraw' }).click();
    await page.locator('#dialog-validFrom').fill('2026-03-12T00:00');
    await page.locator('#dialog-reason').fill('die reground');
    await page.locator('dialog button[type=submit]').click();
    await page.getByText('The baseline of PRESS-4 is withdrawn.').waitFor();
    assert.equal(sql(`SELECT string_agg(withdrawn::text || ' ' || to_char(valid_from, 'YYYY-MM-DD HH24:MI') || ' ' || made_by || ' ' || reason, '; ' ORDER BY valid_from) FROM plantweb.baselines`),
      'false 2026-03-10 06:00 mehmet first run of the die; true 2026-03-12 00:00 mehmet die reground');
    const rows = await rowTexts(page.locator('table.baselines tbody tr'));
    assert.equal(rows.length, 2);
    assert.deepEqual([rows[1][5], rows[1][7], rows[1][8], rows[1][10]], ['2026-03-12 00:00', 'withdrawn', 'mehmet', 'die reground']);
    // Nothing runs off the side at either screen size, the widest tables included.
    for (const [width, height] of [[1920, 1080], [1366, 768]]) {
      await page.setViewportSize({ width, height });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `limits at ${width} x ${height} runs ${overflow} px off the side`);
    }
    // The picture: the tolerance limits' history and the import, as an engineer sees them.
    await page.evaluate(() => document.getElementById('limits-tolerances').scrollIntoView());
    await shot(page, 'plant-web-limits.png');
    await assertClean(page);
    await page.context().close();
  });

  test('a viewer reads everything and has no write control', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'can');
    await page.locator('table.tolerances').waitFor();
    await page.locator('table.baselines').waitFor();
    assert.ok(await page.locator('table.products tbody tr').count() >= 1);
    assert.ok(await page.locator('table.plan tbody tr').count() >= 1);
    assert.equal(await page.locator('main form, main input, main select, main textarea, main button').count(), 0);
    await page.getByText('Your role reads them; an engineer sets them.', { exact: false }).waitFor();
    await shot(page, 'plant-web-limits-viewer.png');
    await assertClean(page);
    await page.context().close();
  });

  test('the Turkish page has no English left and writes numbers with a decimal comma', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/limits`);
    await signIn(page, 'mehmet');
    await page.locator('table.tolerances').waitFor();
    await page.locator('table.baselines').waitFor();
    const cat = await catalogues(page);
    const own = ['Gövde-7', 'bracket, 2 mm', 'PRESS-1', 'PRESS-2', 'PRESS-4', 'new die', 'first run of the die', 'die reground', 'mehmet', 'VELTA'];
    assert.deepEqual(englishLeft(await pageTexts(page), cat, own), []);
    const first = (await rowTexts(page.locator('table.tolerances tbody tr'))).find((r) => r[2] === 'Yük (kg)' && r[4] === '9,500');
    assert.ok(first, 'the load limits with a decimal comma');
    await assertClean(page);
    await page.context().close();
  });
});
