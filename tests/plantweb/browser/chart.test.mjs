// The control chart page on records built so that the published definitions decide what
// it must show: X-bar and R with A2(5) = 0.577 and D4(5) = 2.114, Western Electric's rule
// 1 (a point beyond 3 sigma) and rule 4 (8 in a row on one side of the centre line,
// marked at the eighth). The limits, the marks' places and the pieces behind a point are
// worked out here from the inserted values, never taken from the server.
import { test, before, describe } from 'node:test';
import assert from 'node:assert/strict';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

const kA2 = 0.577, kD4 = 2.114;
const kRanges = [0.09, 0.094, 0.1, 0.106, 0.11];
const kPeriod = 'from=2026-03-09T00:00&to=2026-03-10T06:00';

// Thirty hourly subgroups of five: alternating 9.99 / 10.01 about the centre, a run of
// eight at 10.012 (hours 10 to 17) and one far point at 10.1 (hour 25). The centre is
// (0.096 + 0.1 - 0.01) / 30 above 10 = 10.0062, A2 x R-bar = 0.0577: 10.1 lies beyond the
// UCL, the run lies above the centre and its neighbours below it, and every other point
// stays within 1 sigma (0.0192) of the centre, so no other rule can be met.
function means(hours) {
  const m = [];
  for (let h = 0; h < hours; ++h) {
    if (h >= 10 && h <= 17) m.push(10.012);
    else if (h === 25) m.push(10.1);
    else if (h < 10) m.push(h % 2 ? 9.99 : 10.01);
    else m.push(h % 2 ? 10.01 : 9.99);
  }
  return m;
}

// Each subgroup's five values m - R/2, m - 0.01, m, m + 0.01, m + R/2: mean m, range R.
function insertHours(station, list, firstHour = 0, range = (h) => kRanges[h % 5]) {
  const rows = [];
  list.forEach((m, i) => {
    const h = firstHour + i;
    const r = range(h);
    [m - r / 2, m - 0.01, m, m + 0.01, m + r / 2].forEach((v, k) => rows.push(`('${station}',${h},${k},${v.toFixed(4)})`));
  });
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres)
       SELECT s, 'T' || to_char(t, 'DDMMYYYY') || 'K.tkv', t::date, h * 100 + k, 'S' || to_char(t, 'DDMMYYHH24MI'), t, v
       FROM (VALUES ${rows.join(',')}) AS r(s, h, k, v),
            LATERAL (SELECT '2026-03-09 00:00'::timestamp + h * interval '1 hour' + k * interval '1 minute' AS t) x`);
}

// Trial limits of X-bar and R from the subgroups' means and ranges.
function trialLimits(m, r) {
  const centre = m.reduce((a, b) => a + b, 0) / m.length;
  const rBar = r.reduce((a, b) => a + b, 0) / r.length;
  return { centre, ucl: centre + kA2 * rBar, lcl: centre - kA2 * rBar, rBar, rUcl: kD4 * rBar };
}

const shown = (text) => Number(text.replace(',', '.'));
async function limitsShown(page) {
  return page.locator('table.limits tbody tr').evaluateAll((trs) => trs.map((tr) => ({
    kind: tr.querySelector('.kind').textContent, lcl: tr.querySelector('.lcl').textContent,
    centre: tr.querySelector('.centre').textContent, ucl: tr.querySelector('.ucl').textContent, rUcl: tr.querySelector('.ducl').textContent })));
}
function sameFigures(row, expected, what) {
  for (const k of ['centre', 'ucl', 'lcl', 'rUcl'])
    assert.ok(Math.abs(shown(row[k]) - expected[k]) <= 0.00006, `${what} ${k}: shown ${row[k]}, worked out ${expected[k].toFixed(5)}`);
}

async function open(page, who, hash) {
  await page.goto(`${url}/${hash}`);
  if (who) await signIn(page, who);
  await page.locator('figure.location canvas').first().waitFor();
}

// Where a point's time falls on the plotting area: uPlot spans the x axis from the first
// point's time to the last one's.
async function pointAt(page, figure, fraction) {
  await page.locator(`figure.${figure} .u-over`).scrollIntoViewIfNeeded();
  const box = await page.locator(`figure.${figure} .u-over`).boundingBox();
  return { x: box.x + box.width * fraction, y: box.y + box.height / 2 };
}

before(() => {
  insertHours('CH-1', means(30));
  insertHours('CH-3', means(30));
  // CH-2: a day of 2,000 pieces every 43 seconds, charted piece by piece: more points
  // than the chart's width, so the server answers buckets until the period is narrowed.
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres)
       SELECT 'CH-2', 'T09032026K.tkv', '2026-03-09', i, 'B' || i, '2026-03-09 00:00'::timestamp + i * interval '43 seconds',
              10 + 0.01 * sin(i)
       FROM generate_series(0, 1999) i`);
});

describe('control chart', () => {
  test('the default chart marks rule 4 at the eighth point of the run and rule 1 at the far point; a click lists its pieces', async () => {
    const page = await newPage();
    await open(page, 'can', `#/chart?station=CH-1&quantity=load&phase=1&${kPeriod}`);
    const m = means(30);
    const expected = trialLimits(m, m.map((_, h) => kRanges[h % 5]));
    assert.ok(10.1 > expected.ucl && 10.012 > expected.centre && 9.99 < expected.centre, 'the data is built as described');
    const [row] = await limitsShown(page);
    assert.equal(row.kind, 'trial');
    sameFigures(row, expected, 'trial');
    await assert.doesNotReject(page.getByText('Trial limits of the X-bar and R chart', { exact: false }).first().waitFor());
    await page.getByText('sigma within by R-bar/d2', { exact: false }).first().waitFor();
    await page.getByText('Rules: Western Electric rules 1–4', { exact: false }).waitFor();
    // The marked points, and nothing else: hour 17 (the run's eighth) and hour 25.
    const marked = await page.locator('table.signals tbody tr').evaluateAll((trs) => trs.map((tr) => [tr.dataset.index, tr.children[0].textContent, tr.querySelector('.rules').textContent]));
    assert.deepEqual(marked, [['17', '2026-03-09 17:00', 'Location 4'], ['25', '2026-03-10 01:00', 'Location 1']]);
    // Hovering the far point says what rule 1 is; clicking it lists its five pieces.
    const far = await pointAt(page, 'location', 25 / 29);
    await page.mouse.move(far.x, far.y);
    await page.locator('.point-info', { hasText: 'rule 1: one point beyond 3 sigma' }).waitFor();
    await page.mouse.click(far.x, far.y);
    await page.locator('.pieces-panel table.pieces tbody tr').first().waitFor();
    const pieces = await page.locator('.pieces-panel table.pieces tbody tr').evaluateAll((trs) => trs.map((tr) => [tr.children[0].textContent, tr.children[0].querySelector('a').getAttribute('href'), tr.children[2].textContent]));
    const truth = sql(`SELECT serino || '|' || pres FROM test_records WHERE station = 'CH-1' AND stored_at >= '2026-03-10 01:00' AND stored_at < '2026-03-10 02:00' ORDER BY stored_at`).split('\n');
    assert.deepEqual(pieces.map(([s, , v]) => `${s}|${Number(v)}`), truth.map((l) => { const [s, v] = l.split('|'); return `${s}|${Number(v)}`; }));
    assert.ok(pieces.every(([, href]) => href.startsWith('#/piece?serial=')));
    // A viewer gets no baseline form, no leave-out boxes and no note form.
    assert.equal(await page.locator('form.baseline-form, input.leave-out, form.note-form').count(), 0);
    await assertClean(page);
  });

  test("under Nelson's tests the marks and their texts are Nelson's; the chart saved as PNG is the chart drawn", async () => {
    const page = await newPage();
    await open(page, 'can', `#/chart?station=CH-1&quantity=load&phase=1&${kPeriod}&rules=nelson`);
    await page.getByText('Rules: Nelson tests 1–8', { exact: false }).waitFor();
    // Worked out from the means: test 1 beyond 3 sigma; test 7, 15 in a row within 1 sigma
    // of the centre, marked at every point that ends such a run. The run of eight above the
    // centre is no run under Nelson (it takes nine), and nothing else is met.
    const m = means(30);
    const lim = trialLimits(m, m.map((_, h) => kRanges[h % 5]));
    const sigma = (lim.ucl - lim.centre) / 3;
    const expected = [];
    let within = 0;
    m.forEach((x, h) => {
      within = Math.abs(x - lim.centre) < sigma ? within + 1 : 0;
      const rules = [];
      if (x > lim.ucl || x < lim.lcl) rules.push('Location 1');
      if (within >= 15) rules.push('Location 7');
      if (rules.length) expected.push([String(h), rules.join(', ')]);
    });
    assert.ok(expected.some(([, r]) => r.includes('7')), 'the data meets test 7');
    await page.locator('table.signals tbody tr').first().waitFor();
    const marked = await page.locator('table.signals tbody tr').evaluateAll((trs) => trs.map((tr) => [tr.dataset.index, tr.querySelector('.rules').textContent]));
    assert.deepEqual(marked, expected);
    const inRun = await pointAt(page, 'location', 20 / 29);
    await page.mouse.move(inRun.x, inRun.y);
    await page.locator('.point-info', { hasText: 'rule 7: 15 points in a row within 1 sigma on either side' }).waitFor();

    // The PNG: the title line, then each chart's canvas as drawn on white, pixel for pixel.
    await page.mouse.move(0, 0);
    const download = page.waitForEvent('download');
    await page.locator('button.save-png').click();
    const file = await download;
    assert.match(file.suggestedFilename(), /^chart-.*CH-1.*\.png$/);
    const png = Buffer.concat(await (await file.createReadStream()).toArray());
    assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
    const compared = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const pixels = (source, w, h) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const g = c.getContext('2d');
        g.fillStyle = '#ffffff';
        g.fillRect(0, 0, w, h);
        g.drawImage(source, 0, 0);
        return g.getImageData(0, 0, w, h).data;
      };
      const saved = pixels(img, img.width, img.height);
      const canvases = [...document.querySelectorAll('figure.location canvas, figure.dispersion canvas')];
      let y = 40, differing = 0, inked = 0, titleInk = 0;
      for (const cv of canvases) {
        const own = pixels(cv, cv.width, cv.height);
        for (let r = 0; r < cv.height; ++r)
          for (let c = 0; c < cv.width; ++c) {
            const a = (r * cv.width + c) * 4, b = ((y + r) * img.width + 12 + c) * 4;
            if (own[a] !== 255 || own[a + 1] !== 255 || own[a + 2] !== 255) ++inked;
            for (let k = 0; k < 3; ++k) if (Math.abs(own[a + k] - saved[b + k]) > 2) { ++differing; break; }
          }
        y += cv.height + 12;
      }
      for (let i = 0; i < img.width * 40 * 4; i += 4) if (saved[i] < 128) ++titleInk;
      return { width: img.width, height: img.height, expectedWidth: Math.max(...canvases.map((c) => c.width)) + 24,
        expectedHeight: y, canvases: canvases.length, differing, inked, titleInk };
    }, png.toString('base64'));
    assert.equal(compared.canvases, 2);
    assert.equal(compared.width, compared.expectedWidth);
    assert.equal(compared.height, compared.expectedHeight);
    assert.equal(compared.differing, 0);
    assert.ok(compared.inked > 1000, `the charts hold ${compared.inked} drawn pixels`);
    assert.ok(compared.titleInk > 50, 'the title line is written');
    await assertClean(page);
  });

  test('dragging across a long every-piece chart asks the server for that span and shows its points; the way back returns', async () => {
    const page = await newPage();
    const hash = '#/chart?station=CH-2&quantity=load&phase=1&from=2026-03-09T00:00&to=2026-03-10T00:00&chart=imr&n=1&everyPiece=1';
    await open(page, 'can', hash);
    await page.locator('.point-info', { hasText: 'Each band spans' }).waitFor();
    assert.equal(await page.locator('table.signals').count(), 0);
    await page.locator('.every-piece-warning:not([hidden])').waitFor();
    const a = await pointAt(page, 'location', 0.4), b = await pointAt(page, 'location', 0.5);
    const asked = page.waitForRequest((r) => r.url().includes('/api/chart?'));
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move((a.x + b.x) / 2, a.y);
    await page.mouse.move(b.x, b.y);
    await page.mouse.up();
    const q = new URL((await asked).url()).searchParams;
    // The buckets run from about 00:00 to the last bucket's start near the day's end
    // (1,999 x 43 s = 23:52:37): 40% and 50% of that are near 09:33 and 11:56.
    const minutes = (s) => (Date.parse(`${s}Z`) - Date.parse('2026-03-09T00:00Z')) / 60000;
    assert.ok(Math.abs(minutes(q.get('from')) - 0.4 * 1432) < 25, `from ${q.get('from')}`);
    assert.ok(Math.abs(minutes(q.get('to')) - 0.5 * 1432) < 25, `to ${q.get('to')}`);
    assert.equal(q.get('every'), 'piece');
    // The span's pieces (about 200 of them) come back as points, each one charted.
    await page.locator('.point-info', { hasText: 'Point at a point' }).waitFor();
    await page.locator('table.signals, p.state.empty').first().waitFor();
    const expectedPieces = Number(sql(`SELECT count(*) FROM test_records WHERE station = 'CH-2' AND stored_at >= '${q.get('from')}' AND stored_at < '${q.get('to')}'`));
    await page.locator('button.whole-period').click();
    await page.locator('.point-info', { hasText: 'Each band spans' }).waitFor();
    assert.ok(page.url().endsWith(hash.replace(/:/g, '%3A')) || decodeURIComponent(page.url()).includes('from=2026-03-09T00:00&to=2026-03-10T00:00'));
    assert.ok(expectedPieces > 100 && expectedPieces < 300, `the span holds ${expectedPieces} pieces`);
    await assertClean(page);
  });

  test('an engineer saves a baseline: new records leave the frozen limits as they were while trial limits would move', async () => {
    const page = await newPage();
    // Too short a period first: the server's reason is shown.
    await open(page, 'mehmet', '#/chart?station=CH-3&quantity=load&phase=1&from=2026-03-09T00:00&to=2026-03-09T10:00');
    await page.locator('#ch-reason').fill('first month of the new die');
    await page.locator('form.baseline-form button[type=submit]').click();
    await page.locator('form.baseline-form .notice.error', { hasText: 'a baseline needs at least 25 subgroups; this one has 10' }).waitFor();

    await open(page, null, `#/chart?station=CH-3&quantity=load&phase=1&${kPeriod}`);
    const m = means(30);
    const before = trialLimits(m, m.map((_, h) => kRanges[h % 5]));
    // The baseline holds from noon of the first day: before it the chart keeps trial limits
    // of its own twelve points, from it on the frozen ones: the limits step at noon.
    await page.locator('#ch-valid-from').fill('2026-03-09T12:00');
    await page.locator('#ch-reason').fill('first month of the new die');
    await page.locator('form.baseline-form button[type=submit]').click();
    await page.locator('table.limits tbody tr.frozen').waitFor();
    assert.equal(sql(`SELECT count(*) FROM plantweb.baselines WHERE station = 'CH-3' AND made_by = 'mehmet'`), '1');
    const morning = trialLimits(m.slice(0, 12), m.slice(0, 12).map((_, h) => kRanges[h % 5]));
    const steps = await limitsShown(page);
    assert.deepEqual(steps.map((r) => r.kind), ['trial', 'frozen']);
    sameFigures(steps[0], morning, 'trial before noon');
    sameFigures(steps[1], before, 'frozen');
    await page.getByText('Frozen limits of the X-bar and R chart', { exact: false }).first().waitFor();

    // Ten more hours at 10.05 with ranges of 0.2 arrive: trial limits of the longer period move.
    const more = new Array(10).fill(10.05);
    insertHours('CH-3', more, 30, () => 0.2);
    const all = [...m, ...more];
    const moved = trialLimits(all.slice(12), all.slice(12).map((_, i) => (i + 12 >= 30 ? 0.2 : kRanges[(i + 12) % 5])));
    assert.ok(Math.abs(moved.centre - before.centre) > 0.005 && Math.abs(moved.ucl - before.ucl) > 0.01);
    await page.goto(`${url}/#/chart?station=CH-3&quantity=load&phase=1&from=2026-03-09T00:00&to=2026-03-10T16:00`);
    await page.locator('table.limits tbody tr').first().waitFor();
    const rows = await limitsShown(page);
    assert.deepEqual(rows.map((r) => r.kind), ['trial', 'frozen']);
    sameFigures(rows[0], morning, 'trial before noon, later');
    sameFigures(rows[1], before, 'still frozen');

    // A note on the far point, kept with the record its subgroup starts at.
    await page.locator('table.signals tr[data-index="25"] button.pieces-button').click();
    await page.locator('#ch-note').fill('valve changed by shift B');
    await page.locator('form.note-form button[type=submit]').click();
    await page.locator('table.signals tr[data-index="25"]', { hasText: 'valve changed by shift B' }).waitFor();
    assert.equal(sql(`SELECT text || '|' || written_by FROM plantweb.notes WHERE station = 'CH-3'`), 'valve changed by shift B|mehmet');
    await page.locator('.series-title').evaluate((e) => e.scrollIntoView());
    await shot(page, 'plant-web-chart.png');
    await assertClean(page);
  });

  test('the Turkish page has no English left and writes figures with a decimal comma', async () => {
    const page = await newPage('tr-TR');
    await open(page, 'can', `#/chart?station=CH-1&quantity=load&phase=1&${kPeriod}`);
    await page.locator('table.signals').waitFor();
    const [row] = await limitsShown(page);
    assert.equal(row.kind, 'deneme');
    assert.match(row.ucl, /^10,06\d\d$/);
    const own = ['CH-1'];
    assert.deepEqual(englishLeft(await pageTexts(page), await catalogues(page), own), []);
    // The points saved as Turkish CSV: byte-order mark, semicolons, decimal comma, one row
    // per hour with the inserted mean, the marks where the rules put them.
    const download = page.waitForEvent('download');
    await page.locator('button.save-csv').click();
    const text = Buffer.concat(await (await (await download).createReadStream()).toArray()).toString('utf8');
    assert.ok(text.startsWith('\uFEFF'));
    const lines = text.slice(1).trim().split('\r\n').map((l) => l.split(';'));
    assert.equal(lines.length, 31);
    const m = means(30);
    lines.slice(1).forEach((cells, h) => {
      assert.ok(Math.abs(Number(cells[1].replace(',', '.')) - m[h]) < 1e-9, `hour ${h}: ${cells[1]}`);
      assert.equal(cells[6], h === 17 ? '"Konum 4"' : h === 25 ? '"Konum 1"' : '""', `hour ${h}`);
    });
    assert.equal(lines[26][1], '10,1');
    await assertClean(page);
  });
});
