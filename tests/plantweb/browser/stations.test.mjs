// The stations page on 200 stations' rows written here as the database's administrator:
// every row shows with the state its times make it (the test's own design: silent = no
// sign of life for an hour, quiet = alive but no piece for an hour), problems first; the
// forwarders are played by a timer that keeps the living rows' signs of life fresh, and
// one of them stops: the page's own refresh shows it silent within the server's
// silent-after (20 s, from stations.conf) and its refresh period.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { url, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, englishLeft } from './support.mjs';

const kCount = 200;
const kMarkup = '<img src=x onerror="window.veltaHacked=1"><b>PC</b>';
const kErrorText = '<script>window.veltaHacked=2</script> server closed the connection';
const name = (i) => `ST-${String(i).padStart(3, '0')}`;

// The design of station i (1..200): what the page must show for it.
function design(i) {
  return {
    name: name(i),
    state: i % 10 === 0 ? 'silent' : i % 10 === 1 ? 'quiet' : 'running',
    simulated: i % 17 === 0,
    linkDown: i % 13 === 0,
    backlog: i % 11 === 0 ? 4200 : 0,
    conflicts: i % 19 === 0 ? 2 : 0,
    piecesToday: i === 52 ? 0 : 1000 + i,  // ST-052's count is of yesterday's file
    host: i === 7 ? kMarkup : `pc-${i}`,
    error: i === 8 ? kErrorText : '',
  };
}
const designs = Array.from({ length: kCount }, (_, k) => design(k + 1));
// STOP-1 forwards like the running ones until the test stops it; NEVER-1 claimed its name only.
const kStop = 'STOP-1';
const kNever = 'NEVER-1';

let beat = null;
function keepAlive() {
  // A forwarder writes its row about every 10 s: the living ones get a fresh sign of life,
  // and the running ones a piece seconds ago.
  sql(`UPDATE station_state s SET seen_at = now(),
         last_piece_seen = CASE WHEN s.last_piece_seen > now() - interval '100 seconds' THEN now() - interval '5 seconds' ELSE s.last_piece_seen END
       FROM test_alive a WHERE a.station = s.station`);
}

before(() => {
  const today = "(now() AT TIME ZONE 'Europe/Istanbul')::date";
  const values = designs.map((d, k) => `('${d.name}', $h${k}$${d.host}$h${k}$, '${d.state}', ${d.simulated}, ${d.linkDown}, ${d.backlog}, ${d.conflicts}, ${1000 + k + 1}, ${k + 1 === 52}, $e${k}$${d.error}$e${k}$)`);
  values.push(`('${kStop}', 'stop-pc', 'running', false, false, 0, 0, 5, false, '')`);
  sql(`CREATE TABLE test_alive (station text PRIMARY KEY);
       CREATE TEMP TABLE d (name text, host text, state text, simulated boolean, link_down boolean, backlog bigint,
                            conflicts bigint, pieces bigint, yesterday boolean, error text);
       INSERT INTO d VALUES ${values.join(',')};
       INSERT INTO stations (name, identity, host) SELECT name, gen_random_uuid(), 'claimed-' || name FROM d;
       INSERT INTO stations (name, identity, host) VALUES ('${kNever}', gen_random_uuid(), 'never-pc');
       INSERT INTO station_state (station, seen_at, program_version, host, plc_machine, link_up, link_since,
                                  last_serial, last_piece_at, last_piece_seen, pieces_day, pieces_today, backlog,
                                  oldest_unsent_since, conflicts, last_error, last_error_at)
         SELECT name, CASE WHEN state = 'silent' THEN now() - interval '1 hour' ELSE now() END, '1.4.2', host,
                CASE WHEN simulated THEN 'simulated' ELSE 'plc' END, NOT link_down, now() - interval '2 hours',
                'T' || to_char(now(), 'DDMMYYYY') || 'K1039V', (now() AT TIME ZONE 'Europe/Istanbul')::timestamp(0),
                CASE WHEN state = 'running' THEN now() - interval '5 seconds' ELSE now() - interval '1 hour' END,
                CASE WHEN yesterday THEN ${today} - 1 ELSE ${today} END, pieces, backlog,
                CASE WHEN backlog > 0 THEN now() - interval '2 hours' END, conflicts, error,
                CASE WHEN error <> '' THEN now() - interval '10 minutes' END
         FROM d;
       INSERT INTO test_alive SELECT name FROM d WHERE state <> 'silent';`);
  beat = setInterval(keepAlive, 3000);
});
after(() => { clearInterval(beat); });

async function rows(page) {
  return page.$$eval('table.stations tbody tr', (trs) => trs.map((tr) => ({
    name: tr.dataset.station, state: tr.dataset.state,
    host: tr.querySelector('td.host').textContent, today: tr.querySelector('td.today').textContent,
    backlog: tr.querySelector('td:nth-child(9)').textContent, conflicts: tr.querySelector('td.conflicts').textContent,
    link: tr.querySelector('td.link').textContent, error: tr.querySelector('td.last-error').textContent,
  })));
}

describe('stations', () => {
  test('200 stations all show with the states their times make, problems first, station text as text', async () => {
    const page = await newPage();
    await page.goto(`${url}/`);
    await signIn(page, 'mehmet');
    // The landing page after a login.
    await page.locator('table.stations tbody tr').first().waitFor();
    assert.match(page.url(), /#\/stations$/);
    const shown = await rows(page);
    assert.equal(shown.length, kCount + 2);
    const byName = new Map(shown.map((r) => [r.name, r]));
    for (const d of designs) {
      const r = byName.get(d.name);
      assert.ok(r, `${d.name} is missing`);
      assert.equal(r.state, d.state, `${d.name}'s state`);
      assert.equal(r.host, d.host, `${d.name}'s PC`);
      assert.equal(r.today, String(d.piecesToday), `${d.name}'s pieces today`);
      assert.equal(r.conflicts, String(d.conflicts), `${d.name}'s conflicts`);
      if (d.backlog) assert.match(r.backlog, /^4200oldest 2 h 0\d min$/, `${d.name}'s backlog`);
      else assert.equal(r.backlog, '0', `${d.name}'s backlog`);
      assert.equal(r.link.includes('SIMULATED machine'), d.simulated, `${d.name}'s machine`);
      // A silent station's link is only what it last told, never shown as its state now.
      if (d.state === 'silent') assert.match(r.link, d.linkDown ? /^last told: down/ : /^last told: up/, `${d.name}'s link`);
      else assert.match(r.link, d.linkDown ? /^down for 2 h 0\d min/ : /^up for 2 h 0\d min/, `${d.name}'s link`);
    }
    assert.equal(byName.get(kNever).state, 'silent');
    assert.equal(await page.locator(`tr[data-station="${kNever}"] td.seen`).textContent(), 'never');
    assert.equal(byName.get(kStop).state, 'running');
    // Silent ones first, then the running or quiet ones with a problem, then the quiet, then the rest.
    const problem = (d) => d.simulated || d.linkDown || d.backlog > 0 || d.conflicts > 0 || d.error !== '';
    const rank = (r) => {
      if (r.state === 'silent') return 0;
      const d = designs.find((x) => x.name === r.name);
      if (d && problem(d)) return 1;
      return r.state === 'quiet' ? 2 : 3;
    };
    const ranks = shown.map(rank);
    assert.deepEqual(ranks, [...ranks].sort((a, b) => a - b), 'problems first');
    assert.equal(shown.filter((r) => r.state === 'silent').length, designs.filter((d) => d.state === 'silent').length + 1);
    // Markup a station wrote stays text.
    assert.equal(await page.locator('tr[data-station="ST-008"] td.last-error .error-text').textContent(), kErrorText);
    assert.equal(await page.evaluate(() => window.veltaHacked), undefined);
    assert.equal(await page.locator('table.stations img, table.stations b, table.stations script').count(), 0);
    // The summary counts what the rows show.
    const silentCount = shown.filter((r) => r.state === 'silent').length;
    await page.locator('.station-summary').getByText(`${silentCount} silent`).waitFor();
    // The heading stays in view when the table is scrolled down.
    await page.locator('.stations-scroll').evaluate((box) => { box.scrollTop = box.scrollHeight; });
    const head = await page.locator('table.stations thead th').first().boundingBox();
    const box = await page.locator('.stations-scroll').boundingBox();
    assert.ok(Math.abs(head.y - box.y) < 3, `the heading sticks to the top (${head.y} vs ${box.y})`);
    await page.locator('.stations-scroll').evaluate((b) => { b.scrollTop = 0; });
    await shot(page, 'plant-web-stations.png');
    // Nothing runs off the side at either size.
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `the page runs ${overflow} px off the side at ${width} x ${height}`);
    }
    await assertClean(page);
    await page.context().close();
  });

  test('a station that stops forwarding is shown silent by the page\'s own refresh within the set time', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/stations`);
    await signIn(page, 'can');
    const stop = page.locator(`tr[data-station="${kStop}"]`);
    await stop.waitFor();
    assert.equal(await stop.getAttribute('data-state'), 'running');
    const refreshedBefore = await page.locator('.refreshed').textContent();
    sql(`DELETE FROM test_alive WHERE station = '${kStop}'`);
    const stoppedAt = Date.now();
    // 20 s of silence, at most 10 s until the next refresh, and some slack for a busy machine.
    await page.locator(`tr[data-station="${kStop}"][data-state="silent"]`).waitFor({ timeout: 55000 });
    const took = (Date.now() - stoppedAt) / 1000;
    assert.ok(took >= 17, `shown silent after ${took} s, before its silent-after of 20 s`);
    assert.notEqual(await page.locator('.refreshed').textContent(), refreshedBefore, 'the refresh time moves on');
    // No reload happened: the same document refreshed itself.
    assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation').length), 1);
    const truth = sql(`SELECT now() - seen_at > interval '20 seconds' FROM station_state WHERE station = '${kStop}'`);
    assert.equal(truth, 't');
    // A keyboard user's place survives the refresh: the focused station link keeps the focus.
    await page.locator('tr[data-station="ST-005"] th.name a').focus();
    const before = await page.locator('.refreshed .when').textContent();
    await page.waitForFunction((b) => document.querySelector('.refreshed .when').textContent !== b, before, { timeout: 30000 });
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'ST-005');
    await assertClean(page);
    await page.context().close();
  });

  test('the station fields of other pages offer the stations the database knows', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/records`);
    await signIn(page, 'can');
    const known = sql('SELECT name FROM stations ORDER BY name').split('\n');
    const offered = async (selector) => {
      await page.waitForFunction((s) => document.querySelectorAll(s).length > 1, selector);
      return page.$$eval(selector, (options) => options.map((o) => o.value).filter(Boolean).sort());
    };
    assert.deepEqual(await offered('#records-station-list option'), known);
    // Typing a name is still possible.
    await page.locator('#records-station').fill('ST-007');
    assert.equal(await page.locator('#records-station').inputValue(), 'ST-007');
    await page.goto(`${url}/#/capability`);
    assert.deepEqual(await offered('#cap-station-list option'), known);
    await page.goto(`${url}/#/comparison`);
    assert.deepEqual(await offered('#cmp-add option'), known);
    await page.locator('#cmp-stations').fill('ST-001');
    await page.locator('#cmp-add').selectOption('ST-002');
    await page.locator('#cmp-add').selectOption('ST-001');
    assert.equal(await page.locator('#cmp-stations').inputValue(), 'ST-001, ST-002');
    await assertClean(page);
    await page.context().close();
  });

  test('Turkish page with no English left', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/#/stations`);
    await signIn(page, 'ayse');
    await page.locator('table.stations tbody tr').first().waitFor();
    const cat = await catalogues(page);
    const own = [...designs.flatMap((d) => [d.name, d.host, d.error]), kStop, kNever, 'stop-pc', 'never-pc', 'claimed-NEVER-1', '1.4.2', 'VELTA'];
    const texts = (await pageTexts(page)).filter((s) => !/^T\d{8}K1039V$/.test(s));
    assert.deepEqual(englishLeft(texts, cat, own), []);
    await page.locator('tr[data-station="ST-010"]').getByText('Sessiz').waitFor();
    await shot(page, 'plant-web-stations-tr.png');
    // The table as a Turkish spreadsheet opens it: a byte-order mark, ";" between fields.
    const download = page.waitForEvent('download');
    await page.locator('button.save-csv').click();
    const text = Buffer.concat(await (await (await download).createReadStream()).toArray()).toString('utf8');
    assert.ok(text.startsWith('\uFEFF"İstasyon";"Durum";"Bilgisayar"'), text.slice(0, 40));
    const lines = text.slice(1).trim().split('\r\n');
    assert.equal(lines.length, kCount + 3);
    const st110 = lines.find((l) => l.startsWith('"ST-110";')).split(';');
    assert.deepEqual([st110[1], st110[2], st110[11], st110[12], st110[14]], ['"Sessiz"', '"pc-110"', '1110', '4200', '0']);
    await assertClean(page);
    await page.context().close();
  });
});
