// A piece's report and versions on the piece page, in Chromium against records put into
// the database here: the PDF saved from the page reads (pdftotext) with the serial number
// and the sixteen values the test inserted, written as a Turkish station writes them; a key
// held in two versions lists both, each opens with its own values and its own PDF, and a
// link names a record by its key, so it still opens the same record after others arrive;
// a deleted record's PDF says so in its name; a report the engine refuses shows its reason.
import { test, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

const kColumns = ['hava', 'pres', 'en', 'boy', 'hava1', 'pres1', 'en1', 'boy1', 'hava2', 'pres2', 'en2', 'boy2', 'hava3', 'pres3', 'en3', 'boy3'];
// The values as an operator reads them on a Turkish station's screen and report, and as numbers.
const kValues = [['6,215', 6.215], ['1480,5', 1480.5], ['42,35', 42.35], ['118,6', 118.6],
  ['6,198', 6.198], ['1492,75', 1492.75], ['42,3', 42.3], ['118,55', 118.55],
  ['6,207', 6.207], ['1505', 1505], ['42,45', 42.45], ['118,65', 118.65],
  ['6,185', 6.185], ['1517,25', 1517.25], ['42,4', 42.4], ['-0,5', -0.5]];
const kSerial = 'T09032026K1405V';
const kTwice = 'T09032026K1406V';

function insert(station, sirano, version, serial, values, { stored = '2026-03-09 14:05:00', deleted = false } = {}) {
  sql(`INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, ${kColumns.join(', ')}, deleted_at)
       VALUES ('${station}', 'T09032026K.tkv', '2026-03-09', ${sirano}, ${version}, '${serial}', '${stored}',
               ${values.join(', ')}, ${deleted ? "timestamptz '2026-03-09 16:00:00+00'" : 'NULL'})`);
}

function pdfWords(path) {
  return execFileSync('pdftotext', ['-layout', '-enc', 'UTF-8', path, '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean);
}

before(() => {
  insert('PRESS-1', 7, 0, kSerial, kValues.map(([, v]) => v));
  // A key the station wrote twice with other content: versions 0 and 1.
  const twice = (hava) => [hava, 10.25, 12.5, 35.25, 2.5, 10.5, 12.5, 35.5, 2.75, 10.75, 12.5, 35.75, 2.25, 10.125, 12.5, 35.125];
  insert('PRESS-2', 8, 0, kTwice, twice(3.456), { stored: '2026-03-09 14:06:00' });
  insert('PRESS-2', 8, 1, kTwice, twice(3.789), { stored: '2026-03-09 14:06:30' });
  insert('PRESS-3', 9, 0, 'T09032026K1407V', kValues.map(([, v]) => v), { deleted: true });
  // A serial number whose date is no date: the station's report engine refuses it.
  insert('PRESS-1', 10, 0, 'T99999999K1408V', kValues.map(([, v]) => v));
});

async function search(page, serial) {
  await page.locator('#serial').fill(serial);
  await page.getByRole('button', { name: 'Search' }).click();
  await page.locator('table.results').waitFor();
}

async function savePdf(page, name = 'Save the PDF') {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name }).click()]);
  return { name: download.suggestedFilename(), words: pdfWords(await download.path()) };
}

describe('piece report', () => {
  test('a piece found by its serial number gives its PDF, which holds the serial number and the sixteen values', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece`);
    await signIn(page, 'can');
    await search(page, kSerial);
    await page.locator('table.results tbody tr').first().getByRole('link').click();
    await page.locator('table.values').waitFor();
    const pdf = await savePdf(page);
    assert.equal(pdf.name, `${kSerial}.pdf`);
    assert.ok(pdf.words.includes(kSerial), `the serial number in ${pdf.words.join(' ')}`);
    for (const [text] of kValues) assert.ok(pdf.words.includes(text), `${text} in the PDF: ${pdf.words.join(' ')}`);
    await page.getByText(`Downloaded as ${kSerial}.pdf.`).waitFor();
    // The page shows what the PDF says: at least the PLC's decimals, and never fewer than the record holds.
    const grid = await page.locator('table.values tbody td').allTextContents();
    assert.deepEqual(grid, ['6.215', '1480.500', '42.35', '118.60', '6.198', '1492.750', '42.3', '118.55',
      '6.207', '1505.000', '42.45', '118.65', '6.185', '1517.250', '42.4', '-0.50']);
    await shot(page, 'plant-web-piece-pdf.png');

    // The link that opens it in the browser's viewer gives the same report, inline.
    const href = await page.getByRole('link', { name: 'Open the PDF in a new tab' }).getAttribute('href');
    const answer = await page.request.get(new URL(href, url).href);
    assert.equal(answer.status(), 200);
    assert.equal(answer.headers()['content-type'], 'application/pdf');
    assert.match(answer.headers()['content-disposition'], /^inline; filename="T09032026K1405V\.pdf"$/);
    assert.equal(Number(sql(`SELECT count(*) FROM plantweb.audit WHERE action = 'export' AND subject = 'piece report PDF'
                             AND detail LIKE 'station PRESS-1, day file T09032026K.tkv, day 2026-03-09, SIRANO 7,%'`)), 2);
    await assertClean(page);
    await page.context().close();
  });

  test('a deleted record\'s PDF is named so, and a report the station\'s engine refuses shows its reason', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece`);
    await signIn(page, 'can');
    await search(page, 'T09032026K1407V');
    await page.locator('table.results tbody tr').first().getByRole('link').click();
    await page.getByText('the file\'s name ends in -SILINDI', { exact: false }).waitFor();
    const pdf = await savePdf(page);
    assert.equal(pdf.name, 'T09032026K1407V-SILINDI.pdf');
    assert.ok(pdf.words.includes('T09032026K1407V'));

    await search(page, 'T99999999K1408V');
    await page.locator('table.results tbody tr').first().getByRole('link').click();
    await page.getByRole('button', { name: 'Save the PDF' }).click();
    const said = await page.getByRole('alert').filter({ hasText: 'No PDF:' }).textContent();
    assert.match(said, /^No PDF: the server answered 500: the report could not be made: .+/);
    // The button is there to try again, and the refusal was the one server failure on this page.
    assert.equal(await page.getByRole('button', { name: 'Save the PDF' }).isEnabled(), true);
    assert.deepEqual(page.problems.filter((p) => !p.startsWith('500 ')), []);
    assert.equal(page.problems.length, 1);
    await page.context().close();
  });
});

describe('versions', () => {
  test('a key held twice lists both versions; each opens by its key with its own values and PDF', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece`);
    await signIn(page, 'can');
    await search(page, kTwice);
    const rows = await page.locator('table.results tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      [kTwice, 'PRESS-2', '2026-03-09', 'T09032026K.tkv', '8', '0', '2026-03-09 14:06:00', 'Valid'],
      [kTwice, 'PRESS-2', '2026-03-09', 'T09032026K.tkv', '8', '1', '2026-03-09 14:06:30', 'Valid'],
    ]);
    await page.locator('table.results tbody tr').nth(0).getByRole('link').click();
    await page.locator('table.values').waitFor();
    assert.equal(await page.locator('td[data-column="hava"]').textContent(), '3.456');
    await page.getByText('This is version 0, an earlier content of this key: the station\'s file now holds version 1.').waitFor();
    const older = await savePdf(page);
    assert.ok(older.words.includes('3,456') && !older.words.includes('3,789'), older.words.join(' '));
    const versionZero = page.url();

    await page.locator('.versions-note').getByRole('link', { name: 'version 1' }).click();
    await page.getByText('This key is held in 2 versions; this one, version 1, is what the station\'s file holds now.').waitFor();
    assert.equal(await page.locator('td[data-column="hava"]').textContent(), '3.789');
    const newer = await savePdf(page);
    assert.ok(newer.words.includes('3,789') && !newer.words.includes('3,456'), newer.words.join(' '));

    // A record that sorts before them arrives: the link to version 0 still opens version 0 of PRESS-2.
    insert('PRESS-0', 3, 0, kTwice, kValues.map(([, v]) => v), { stored: '2026-03-09 14:00:00' });
    await page.goto(versionZero);
    await page.reload();
    await page.locator('table.values').waitFor();
    assert.equal(await page.locator('#record-title').textContent(), `Record ${kTwice} of PRESS-2`);
    assert.equal(await page.locator('td[data-column="hava"]').textContent(), '3.456');
    assert.equal(new URL(versionZero).hash,
      `#/piece?${new URLSearchParams({ serial: kTwice, station: 'PRESS-2', dayFile: 'T09032026K.tkv', day: '2026-03-09', sirano: '8', version: '0' })}`);

    // A key no longer among the records found says so, rather than showing another record.
    await page.goto(`${url}/#/piece?${new URLSearchParams({ serial: kTwice, station: 'PRESS-2', dayFile: 'T09032026K.tkv', day: '2026-03-09', sirano: '8', version: '5' })}`);
    await page.getByText('Record 8 (version 5) of PRESS-2, day file T09032026K.tkv of 2026-03-09, is not among the records found with this serial number.').waitFor();
    assert.equal(await page.locator('table.values').count(), 0);
    await assertClean(page);
    await page.context().close();
  });

  test('the Turkish piece page with versions and its report has no English left', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/piece?${new URLSearchParams({ serial: kTwice, station: 'PRESS-2', dayFile: 'T09032026K.tkv', day: '2026-03-09', sirano: '8', version: '0' })}`);
    await signIn(page, 'can');
    await page.locator('table.values').waitFor();
    const pdf = await savePdf(page, 'PDF\'yi kaydet');
    await page.getByText(`${pdf.name} adıyla indirildi.`).waitFor();
    const cat = await catalogues(page);
    const own = ['PRESS-2', kTwice, 'T09032026K.tkv', '2026-03-09', 'VELTA'];
    assert.deepEqual(englishLeft(await pageTexts(page), cat, own), []);
    assert.equal(await page.locator('td[data-column="hava"]').textContent(), '3,456');
    await shot(page, 'plant-web-piece-pdf-tr.png');
    await assertClean(page);
    await page.context().close();
  });
});
