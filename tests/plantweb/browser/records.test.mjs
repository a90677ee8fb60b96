// The records page in Chromium against records put into the database here: a station with
// 100,000 records is paged without the browser ever getting more than a page, each page
// holding exactly the rows the database holds at that place; the CSV export in Turkish read
// back equals the database's rows; a station name with markup stays text; the keyboard,
// the empty and refused states, and the Turkish page. The database is the truth throughout.
import { test, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

const kBig = 'PRESS-9';
const kSmall = 'PRESS-1';
const kMarkup = '<b>PRESS</b>-3<img src=x onerror="window.pwned=1">';
const kColumns = ['hava', 'pres', 'en', 'boy', 'hava1', 'pres1', 'en1', 'boy1', 'hava2', 'pres2', 'en2', 'boy2', 'hava3', 'pres3', 'en3', 'boy3'];
const kDecimals = { hava: 3, pres: 3, en: 1, boy: 2 };
const decimalsOf = (column) => kDecimals[column.replace(/\d$/, '')];

// The database's text of a value with at least the PLC's decimals (never fewer than it holds).
function atLeast(text, decimals) {
  const [whole, fraction = ''] = text.split('.');
  return fraction.length >= decimals ? text : `${whole}.${fraction.padEnd(decimals, '0')}`;
}

// Rows of a statement as arrays of texts (psql's unaligned output; an empty field is NULL or '').
function rows(statement) {
  const out = sql(statement);
  return out === '' ? [] : out.split('\n').map((line) => line.split('|'));
}

// The records of a station as the page lists them (day, day file, SIRANO, version), with
// the columns the page shows, straight from the table.
function databasePage(station, from, to, offset, limit) {
  return rows(`SELECT to_char(day, 'YYYY-MM-DD'), day_file, sirano, version, serino,
                      to_char(stored_at, 'YYYY-MM-DD HH24:MI:SS'), deleted_at IS NOT NULL, ${kColumns.join(', ')}
               FROM test_records WHERE station = '${station}' AND day BETWEEN '${from}' AND '${to}'
               ORDER BY day, day_file, sirano, version OFFSET ${offset} LIMIT ${limit}`)
    .map((r, i) => [String(offset + i + 1), r[0], r[1], r[2], r[3], r[4], r[5].startsWith(`${r[0]} `) ? r[5].slice(11) : r[5], r[6] === 't' ? 'Deleted' : '',
      ...kColumns.map((c, k) => (r[7 + k] === '' ? 'empty' : atLeast(r[7 + k], decimalsOf(c))))]);
}

async function shownRows(page) {
  return page.locator('table.records tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
}

// A CSV text as rows of fields: quoted fields may hold the separator, quotes and line ends.
function parseCsv(text, separator) {
  const out = [];
  let row = [], field = '', quoted = false, i = 0;
  while (i < text.length) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i += 2; continue; }
      if (c === '"') { quoted = false; ++i; continue; }
      field += c; ++i; continue;
    }
    if (c === '"') { quoted = true; ++i; continue; }
    if (c === separator) { row.push(field); field = ''; ++i; continue; }
    if (c === '\r' && text[i + 1] === '\n') { row.push(field); out.push(row); row = []; field = ''; i += 2; continue; }
    field += c; ++i;
  }
  if (field !== '' || row.length) { row.push(field); out.push(row); }
  return out;
}

before(() => {
  // 100,000 records of one station: ten day files of 10,000, values on the PLC's steps,
  // some empty, some deleted.
  const value = (phase, column) => {
    const g = `(g + ${phase * 37})`;
    return {
      hava: `round((2 + (${g} % 997) * 0.001)::numeric, 3)`,
      pres: `CASE WHEN ${phase} = 2 AND g % 13 = 0 THEN NULL ELSE round((10 + (${g} % 1009) * 0.001)::numeric, 3) END`,
      en: `round((12 + (${g} % 7) * 0.1)::numeric, 1)`,
      boy: `round((35 + (${g} % 101) * 0.01)::numeric, 2)`,
    }[column];
  };
  const values = [0, 1, 2, 3].flatMap((phase) => ['hava', 'pres', 'en', 'boy'].map((c) => value(phase, c)));
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, ${kColumns.join(', ')}, deleted_at)
       SELECT '${kBig}', 'T' || to_char(d, 'DDMMYYYY') || 'K.tkv', d, s,
              'T' || to_char(d, 'DDMMYYYY') || 'K' || lpad(((s / 60) % 24)::text, 2, '0') || lpad((s % 60)::text, 2, '0') || 'V',
              d + s * interval '1 second', ${values.join(', ')},
              CASE WHEN g % 100 = 42 THEN timestamptz '2026-03-20 08:00:00+00' END
       FROM generate_series(0, 99999) AS g, LATERAL (SELECT date '2026-03-01' + g / 10000 AS d, g % 10000 + 1 AS s) AS k`);

  // A small station for the export: a rewritten key (versions 0 and 1), a deleted record,
  // empty and negative values, and serial numbers a spreadsheet would take for formulas.
  sql(`INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, ${kColumns.join(', ')}, deleted_at)
       SELECT '${kSmall}', 'T0' || d || '032026K.tkv', date '2026-03-01' + (d - 1), s, 0,
              CASE s WHEN 3 THEN '=HYPERLINK("http://x","y")' WHEN 4 THEN '+1;2' WHEN 5 THEN '-5 "quoted"' ELSE 'T0' || d || '032026K10' || lpad(s::text, 2, '0') || 'V' END,
              timestamp '2026-03-01 10:00' + (d - 1) * interval '1 day' + s * interval '1 minute',
              ${kColumns.map((c, k) => `CASE WHEN (s + ${k}) % 9 = 0 THEN NULL ELSE round(((s * 1.5 - 7.5) + ${k} * 0.125)::numeric, 3) END`).join(', ')},
              CASE WHEN s = 7 THEN timestamptz '2026-03-05 06:30:15+00' END
       FROM generate_series(1, 2) AS d, generate_series(1, 20) AS s`);
  sql(`INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, hava, pres)
       VALUES ('${kSmall}', 'T01032026K.tkv', '2026-03-01', 2, 1, 'T01032026K1002V', '2026-03-01 11:00', 9.999, -0.25)`);

  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, hava)
       VALUES ('${kMarkup}', 'T09032026K.tkv', '2026-03-09', 1, 'T09032026K0101V<script>window.pwned=2</script>', '2026-03-09 01:01:00', 1.5)`);
});

async function showRecords(page, station, from, to, size = '100') {
  await page.locator('#records-station').fill(station);
  await page.locator('#records-from').fill(from);
  await page.locator('#records-to').fill(to);
  await page.locator('#records-size').selectOption(size);
  await page.getByRole('button', { name: 'Show', exact: true }).click();
}

describe('records page', () => {
  test('100,000 records are paged by the server: every answer a page, page 3 the database\'s rows 201 to 300', async () => {
    assert.equal(sql(`SELECT count(*) FROM test_records WHERE station = '${kBig}'`), '100000');
    const page = await newPage();
    const answers = [];
    page.on('response', async (r) => {
      const u = new URL(r.url());
      if (!u.pathname.startsWith('/api/records')) return;
      const body = await r.body();
      answers.push({ params: Object.fromEntries(u.searchParams), bytes: body.length, json: JSON.parse(body.toString('utf8')) });
    });
    await page.goto(`${url}/#/records`);
    await signIn(page, 'can');
    await page.locator('#records-station').waitFor();
    await showRecords(page, kBig, '2026-03-01', '2026-03-31');
    const status = page.locator('.pager .summary');
    await page.getByText('Page 1 of 1,000 · records 1 to 100 · 100,000 in all').waitFor();
    assert.deepEqual(await shownRows(page), databasePage(kBig, '2026-03-01', '2026-03-31', 0, 100));
    assert.equal(await page.locator('table.records tbody tr.deleted').count(), 1, 'record 43 is deleted');

    await page.getByRole('button', { name: 'Next page' }).click();
    await page.getByText('Page 2 of 1,000 · records 101 to 200 · 100,000 in all').waitFor();
    await page.getByRole('button', { name: 'Next page' }).click();
    await page.getByText('Page 3 of 1,000 · records 201 to 300 · 100,000 in all').waitFor();
    assert.deepEqual(await shownRows(page), databasePage(kBig, '2026-03-01', '2026-03-31', 200, 100));
    await shot(page, 'plant-web-records.png');
    // However wide the table, the page itself never runs off the side: the table scrolls in its box.
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `the records page at ${width} x ${height} runs ${overflow} px off the side`);
    }
    await page.setViewportSize({ width: 1366, height: 768 });

    // Back goes to exactly the page seen before, by the cursor it was reached with.
    await page.getByRole('button', { name: 'Previous page' }).click();
    await page.getByText('Page 2 of 1,000 · records 101 to 200 · 100,000 in all').waitFor();
    assert.deepEqual(await shownRows(page), databasePage(kBig, '2026-03-01', '2026-03-31', 100, 100));
    await page.getByRole('button', { name: 'First page' }).click();
    await page.getByText('Page 1 of 1,000 · records 1 to 100 · 100,000 in all').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Previous page' }).isDisabled(), true);

    // What the browser was sent: five pages of 100, nothing more.
    assert.equal(answers.length, 5);
    for (const a of answers) {
      assert.equal(a.params.limit, '100');
      assert.equal(a.json.records.length, 100);
      assert.ok(a.bytes < 64 * 1024, `an answer of ${a.bytes} bytes`);
    }
    assert.equal(answers[0].params.count, 'true', 'the total is asked for once');
    assert.ok(answers.slice(1).every((a) => a.params.count === undefined));
    assert.equal(answers[0].params.after, undefined);
    assert.equal(answers[1].params.after, answers[0].json.next);
    assert.equal(answers[2].params.after, answers[1].json.next);
    assert.equal(answers[3].params.after, answers[0].json.next, 'Previous asks with the cursor page 2 was reached with');
    assert.equal(answers[4].params.after, undefined);
    assert.ok(!(await status.textContent()).includes('null'));

    // One more record: the count stops at its cap and the page says "more than".
    sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, hava)
         VALUES ('${kBig}', 'T31032026K.tkv', '2026-03-31', 1, 'T31032026K0000V', '2026-03-31 00:00:01', 2.5)`);
    await showRecords(page, kBig, '2026-03-01', '2026-03-31', '500');
    await page.getByText('Page 1 · records 1 to 500 · more than 100,000 in all').waitFor();
    assert.equal((await shownRows(page)).length, 500);
    await assertClean(page);
    await page.context().close();
  });

  test('the last page ends the paging, and the keyboard pages on from the same button', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/records?station=${kSmall}&from=2026-03-01&to=2026-03-02&size=50`);
    await signIn(page, 'can');
    await page.getByText('Page 1 of 1 · records 1 to 41 · 41 in all').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Next page' }).isDisabled(), true);
    assert.deepEqual(await shownRows(page), databasePage(kSmall, '2026-03-01', '2026-03-02', 0, 100));

    await page.goto(`${url}/#/records?station=${kBig}&from=2026-03-10&to=2026-03-10&size=50`);
    await page.getByText('Page 1 of 200 · records 1 to 50 · 10,000 in all').waitFor();
    for (let i = 0; i < 20 && !(await page.evaluate(() => document.activeElement.classList.contains('next'))); ++i)
      await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.getByText('Page 2 of 200 · records 51 to 100 · 10,000 in all').waitFor();
    await page.keyboard.press('Enter');
    await page.getByText('Page 3 of 200 · records 101 to 150 · 10,000 in all').waitFor();
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('next')), 'the focus stays on Next');
    assert.deepEqual(await shownRows(page), databasePage(kBig, '2026-03-10', '2026-03-10', 100, 50));
    // Switching the language keeps the reader on the same page.
    await page.getByRole('button', { name: 'Show the pages in Turkish' }).click();
    await page.getByText('Sayfa 3 / 200 · 101–150. kayıtlar · toplam 10.000').waitFor();
    await page.getByRole('button', { name: 'Sayfaları İngilizce göster' }).click();
    await page.getByText('Page 3 of 200 · records 101 to 150 · 10,000 in all').waitFor();
    await page.getByRole('button', { name: 'Next page' }).focus();
    // The table itself is reached by Tab, so it can be scrolled by keys.
    for (let i = 0; i < 10 && !(await page.evaluate(() => document.activeElement.classList.contains('table-scroll'))); ++i)
      await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('table-scroll')));
    await assertClean(page);
    await page.context().close();
  });

  test('a station without records, a wrong range and a refusing database each say what happened', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/records`);
    await signIn(page, 'can');
    await showRecords(page, 'press-1', '2026-03-01', '2026-03-02');
    await page.getByText('press-1 has no records in the day files from 2026-03-01 to 2026-03-02.', { exact: false }).waitFor();
    await showRecords(page, kSmall, '2026-03-02', '2026-03-01');
    await page.getByRole('alert').getByText('The last day is before the first.').waitFor();
    await page.locator('#records-station').fill('');
    await page.getByRole('button', { name: 'Show', exact: true }).click();
    await page.getByRole('alert').getByText('Give the station\'s name.').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'records-station');

    sql('ALTER TABLE test_records RENAME TO test_records_away');
    try {
      await showRecords(page, kSmall, '2026-03-01', '2026-03-02');
      await page.getByRole('alert').getByText('Could not load: the server answered 500: the plant database refused the request').waitFor();
    } finally {
      sql('ALTER TABLE test_records_away RENAME TO test_records');
    }
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByText('Page 1 of 1 · records 1 to 41 · 41 in all').waitFor();
    assert.deepEqual(page.problems.filter((p) => !p.startsWith('500 ')), []);
    await page.context().close();
  });

  test('a station name with markup stays text', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/records?${new URLSearchParams({ station: kMarkup, from: '2026-03-09', to: '2026-03-09' })}`);
    await signIn(page, 'can');
    await page.locator('table.records').waitFor();
    assert.equal(await page.locator('table.records caption').textContent(), `Records of ${kMarkup}, day files 2026-03-09 to 2026-03-09`);
    assert.equal(await page.locator('#records-station').inputValue(), kMarkup);
    assert.equal(await page.locator('table.records td.serial').textContent(), 'T09032026K0101V<script>window.pwned=2</script>');
    assert.equal(await page.locator('main b, main img, main script').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    // The serial number opens the piece by its key, station name and all.
    await page.locator('table.records td.serial a').click();
    await page.locator('table.values').waitFor();
    assert.equal(await page.locator('#record-title').textContent(), `Record T09032026K0101V<script>window.pwned=2</script> of ${kMarkup}`);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await assertClean(page);
    await page.context().close();
  });
});

describe('records export', () => {
  test('the CSV in Turkish, read back, holds the database\'s rows; the English one and the workbook come too', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/records?station=${kSmall}&from=2026-03-01&to=2026-03-02`);
    await signIn(page, 'can');
    await page.locator('table.records').waitFor();
    const cat = await catalogues(page);
    const own = await page.locator('table.records tbody td').allTextContents();
    assert.deepEqual(englishLeft(await pageTexts(page), cat, [...own, kSmall, 'VELTA']), [], 'English on the Turkish records page');
    // Numbers as Turkish writes them.
    assert.equal(await page.locator('table.records tbody tr').first().locator('td[data-column="hava"]').textContent(), '-6,000');
    await shot(page, 'plant-web-records-tr.png');

    assert.equal(await page.locator('#records-csv-lang').inputValue(), 'tr');
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'CSV indir' }).click()]);
    assert.equal(download.suggestedFilename(), `records-${kSmall}-2026-03-01-2026-03-02.csv`);
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 with a byte order mark');
    const text = bytes.subarray(3).toString('utf8');
    assert.ok(text.endsWith('\r\n'));
    const csv = parseCsv(text, ';');
    assert.deepEqual(csv[0], ['İstasyon', 'Gün dosyası', 'Gün', 'SIRANO', 'Sürüm', 'SERiNO',
      'HAVA', 'PRES', 'EN', 'BOY', 'HAVA1', 'PRES1', 'EN1', 'BOY1', 'HAVA2', 'PRES2', 'EN2', 'BOY2', 'HAVA3', 'PRES3', 'EN3', 'BOY3',
      'Kayıt zamanı (istasyon saati)', 'Silinme zamanı (UTC)']);
    const db = rows(`SELECT station, day_file, to_char(day, 'YYYY-MM-DD'), sirano, version, serino, ${kColumns.join(', ')},
                            to_char(stored_at, 'YYYY-MM-DD HH24:MI:SS'),
                            coalesce(to_char(deleted_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'), '')
                     FROM test_records WHERE station = '${kSmall}' AND day BETWEEN '2026-03-01' AND '2026-03-02'
                     ORDER BY day, day_file, sirano, version`);
    assert.equal(db.length, 41);
    assert.equal(csv.length - 1, db.length);
    // Text that a spreadsheet would run as a formula gets a quote in front; nothing else changes.
    const asText = (s) => (/^[=+\-@\t\r]/.test(s) ? `'${s}` : s);
    db.forEach((want, i) => {
      const got = csv[i + 1];
      assert.equal(got.length, 24, `row ${i + 1}`);
      assert.deepEqual([got[0], got[1], got[2], got[5]], [want[0], want[1], want[2], want[5]].map(asText), `row ${i + 1}`);
      assert.deepEqual([got[3], got[4]], [want[3], want[4]]);
      for (let c = 6; c < 22; ++c) {
        if (want[c] === '') { assert.equal(got[c], '', `row ${i + 1} column ${c} is empty`); continue; }
        assert.match(got[c], /^-?\d+(,\d+)?$/, `a decimal comma, no point: ${got[c]}`);
        assert.equal(Number(got[c].replace(',', '.')), Number(want[c]), `row ${i + 1} column ${kColumns[c - 6]}`);
      }
      assert.deepEqual([got[22], got[23]], [want[22], want[23]], `row ${i + 1}`);
    });
    assert.ok(csv.some((r) => r[5] === '\'=HYPERLINK("http://x","y")'));
    assert.ok(csv.some((r) => r[23] === '2026-03-05T06:30:15Z'));

    // English: commas and points.
    await page.locator('#records-csv-lang').selectOption('en');
    const [english] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'CSV indir' }).click()]);
    const englishCsv = parseCsv(readFileSync(await english.path()).toString('utf8').replace(/^\uFEFF/, ''), ',');
    assert.equal(englishCsv[0][0], 'Station');
    assert.equal(englishCsv.length, csv.length);
    assert.equal(englishCsv[1][6], String(Number(db[0][6])));

    const [workbook] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'Çalışma kitabı indir (.xlsx)' }).click()]);
    assert.equal(workbook.suggestedFilename(), `records-${kSmall}-2026-03-01-2026-03-02.xlsx`);
    assert.equal(readFileSync(await workbook.path()).subarray(0, 2).toString('latin1'), 'PK', 'a workbook is a zip');
    // Each export is recorded with who made it.
    assert.equal(sql(`SELECT count(*) FROM plantweb.audit WHERE action = 'export' AND subject = 'records'`), '3');
    await assertClean(page);
    await page.context().close();
  });
});
