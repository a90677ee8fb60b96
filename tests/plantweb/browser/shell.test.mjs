// The quality view as a person uses it, in Debian's Chromium: signing in and out, the
// roles' reach, accounts, the piece search against records put into the database here,
// both languages, and a session that ends under the user's hands. Run by
// plant_web_browser_env, which gives VELTA_WEB_URL, VELTA_PG and the accounts' passwords.
// With VELTA_SCREENSHOTS set to a folder, each page is also saved there at 1366 x 768.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  url, pg, passwords, sql, newPage, assertClean, signIn, shot, pageTexts, catalogues, flat, englishLeft,
} from './support.mjs';

// Records as the stations' forwarders write them (one deleted, one station name with markup in it).
const kSerial = 'T09032026K0101V';
before(() => {
  sql(`INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at,
         hava, pres, en, boy, hava1, pres1, en1, boy1, hava2, pres2, en2, boy2, hava3, pres3, en3, boy3, deleted_at) VALUES
       ('PRESS-1', 'T09032026K.tkv', '2026-03-09', 61, '${kSerial}', '2026-03-09 01:01:00',
        2.154, 10.212, 12.4, 35.06, 2.161, 10.198, 12.4, 35.05, 2.149, NULL, 12.5, 35.07, 2.158, 10.205, 12.4, 35.06, NULL),
       ('PRESS-2', 'T09032026K.tkv', '2026-03-09', 61, '${kSerial}', '2026-03-09 01:01:30',
        2.203, 10.3, 12.3, 35.1, 2.2, 10.31, 12.3, 35.11, 2.21, 10.29, 12.3, 35.09, 2.204, 10.3, 12.3, 35.1, '2026-03-09 10:22:31+00'),
       ('<b>PRESS</b>-3', 'T09032026K.tkv', '2026-03-09', 62, 'T09032026K0102V', '2026-03-09 01:02:00',
        1.5, 9.0, 11.0, 30.0, 1.5, 9.0, 11.0, 30.0, 1.5, 9.0, 11.0, 30.0, 1.5, 9.0, 11.0, 30.0, NULL)`);
});

describe('signing in and out', () => {
  test('a wrong password is refused in words, the right one signs in, sign-out leads back to the login', async () => {
    const page = await newPage();
    await page.goto(`${url}/`);
    await page.locator('#login-name').waitFor();
    await shot(page, 'plant-web-login.png');
    await signIn(page, 'mehmet', 'not-the-password');
    await page.getByText('Wrong name or password.').waitFor();
    assert.equal(await page.locator('#login-password').inputValue(), '', 'the failed password is cleared');
    await signIn(page, 'mehmet');
    await page.getByText('Signed in as mehmet, engineer').waitFor();
    assert.match(page.url(), /#\/stations$/);
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('You are signed out.').waitFor();
    // The server ended the session: the API no longer answers with it.
    const status = await page.evaluate(async () => (await fetch('/api/me')).status);
    assert.equal(status, 401);
    await page.goto(`${url}/#/help`);
    await page.locator('#login-name').waitFor();
    await assertClean(page);
    await page.context().close();
  });

  test('a session ended on the server leads to the login, and back to the same view after it', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece?serial=${kSerial}`);
    await signIn(page, 'can');
    await page.locator('table.results').waitFor();
    assert.match(decodeURIComponent(page.url()), new RegExp(`#/piece\\?serial=${kSerial}$`));
    // The session's idle time runs out (the server ends it), while the page stays open.
    sql(`DELETE FROM plantweb.sessions WHERE account_id = (SELECT id FROM plantweb.accounts WHERE name = 'can')`);
    await page.locator('table.results a').first().click();
    await page.getByText('Your session has ended. Sign in again to go on where you were.').waitFor();
    await shot(page, 'plant-web-session-expired.png');
    await signIn(page, 'can');
    await page.locator('table.values').waitFor();
    assert.equal(new URL(page.url()).hash,
      `#/piece?${new URLSearchParams({ serial: kSerial, station: 'PRESS-1', dayFile: 'T09032026K.tkv', day: '2026-03-09', sirano: '61', version: '0' })}`);
    await assertClean(page);
    await page.context().close();
  });

  test('after five failures a name is held off, and the page says for how long', async () => {
    const page = await newPage();
    await page.goto(`${url}/`);
    for (let i = 0; i < 5; ++i) {
      await signIn(page, 'nobody', `wrong-${i}`);
      await page.getByText('Wrong name or password.').waitFor();
      await page.locator('form.login button[type=submit]:not([disabled])').waitFor();
    }
    await signIn(page, 'nobody', 'wrong-5');
    const held = await page.getByText(/^Too many failed sign-ins: try again in \d+ s\.$/).textContent();
    const seconds = Number(held.match(/\d+/)[0]);
    assert.ok(seconds > 0 && seconds <= 15 * 60, held);
    await page.context().close();
  });
});

describe('roles', () => {
  test('a viewer sees no accounts link and the accounts view refuses them', async () => {
    const page = await newPage();
    await page.goto(`${url}/`);
    await signIn(page, 'can');
    await page.getByText('Signed in as can, viewer').waitFor();
    const links = await page.locator('#nav a').allTextContents();
    assert.deepEqual(links, ['Stations', 'Signals', 'Piece', 'Records', 'Control chart', 'Capability', 'Comparison', 'Limits', 'Help']);
    await page.goto(`${url}/#/accounts`);
    await page.getByText('This page needs the role admin; you are viewer.').waitFor();
    assert.equal(await page.locator('table.accounts').count(), 0);
    // Nor does the server give a viewer the list.
    const status = await page.evaluate(async () => (await fetch('/api/accounts')).status);
    assert.equal(status, 403);
    await page.context().close();
  });
});

describe('accounts', () => {
  test('an admin adds an account that then signs in; the last admin cannot be removed', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/accounts`);
    await signIn(page, 'ayse');
    await page.locator('table.accounts').waitFor();
    assert.deepEqual(await page.locator('table.accounts td .name').allTextContents(), ['ayse', 'can', 'mehmet']);
    await page.locator('#new-name').fill('zeynep');
    await page.locator('#new-role').selectOption('engineer');
    await page.locator('#new-password').fill('zeynep-password-4');
    await page.getByRole('button', { name: 'Add the account' }).click();
    await page.getByText('Account zeynep added as engineer.').waitFor();
    await page.locator('tr[data-account="zeynep"]').waitFor();
    assert.equal(sql(`SELECT role FROM plantweb.accounts WHERE name = 'zeynep'`), 'engineer');

    // The same name again is refused with its reason.
    await page.locator('#new-name').fill('zeynep');
    await page.locator('#new-password').fill('another-password-5');
    await page.getByRole('button', { name: 'Add the account' }).click();
    await page.getByText('Refused: the name zeynep is taken.').waitFor();

    await page.locator('tr[data-account="ayse"]').getByRole('button', { name: 'Remove' }).click();
    await page.locator('dialog').getByRole('button', { name: 'Remove' }).click();
    await page.getByText('Refused: ayse is the last admin. Make another account admin first.').waitFor();
    assert.equal(sql(`SELECT count(*) FROM plantweb.accounts WHERE name = 'ayse'`), '1');
    await page.locator('tr[data-account="ayse"] select').selectOption('viewer');
    await page.locator('tr[data-account="ayse"]').getByRole('button', { name: 'Change role' }).click();
    await page.getByText('Refused: ayse is the last admin. Make another account admin first.').waitFor();
    assert.equal(sql(`SELECT role FROM plantweb.accounts WHERE name = 'ayse'`), 'admin');
    await page.reload();
    await page.locator('tr[data-account="zeynep"]').waitFor();
    await shot(page, 'plant-web-accounts.png');

    await page.getByRole('button', { name: 'Sign out' }).click();
    await signIn(page, 'zeynep', 'zeynep-password-4');
    await page.getByText('Signed in as zeynep, engineer').waitFor();
    await assertClean(page);
    await page.context().close();
  });

  test('an admin resets a password and removes an account', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/accounts`);
    await signIn(page, 'ayse');
    await page.locator('tr[data-account="mehmet"]').getByRole('button', { name: 'Reset password' }).click();
    await page.locator('#dialog-input').fill('mehmet-new-password');
    await page.locator('dialog').getByRole('button', { name: 'Save' }).click();
    await page.getByText('The password of mehmet is reset; their sessions have ended.').waitFor();
    // In a browser of their own, mehmet signs in with the new password, and no longer with the old.
    const other = await newPage();
    await other.goto(`${url}/`);
    await signIn(other, 'mehmet');
    await other.getByText('Wrong name or password.').waitFor();
    await signIn(other, 'mehmet', 'mehmet-new-password');
    await other.getByText('Signed in as mehmet, engineer').waitFor();
    await other.context().close();
    passwords.mehmet = 'mehmet-new-password';

    // A role changed and changed back, each as the database then holds it.
    for (const role of ['engineer', 'viewer']) {
      await page.locator('tr[data-account="can"] select').selectOption(role);
      await page.locator('tr[data-account="can"]').getByRole('button', { name: 'Change role' }).click();
      await page.getByText(`can is now ${role}; their sessions have ended.`).waitFor();
      assert.equal(sql(`SELECT role FROM plantweb.accounts WHERE name = 'can'`), role);
    }

    await page.locator('tr[data-account="zeynep"]').getByRole('button', { name: 'Remove' }).click();
    await page.locator('dialog').getByRole('button', { name: 'Cancel' }).click();
    assert.equal(sql(`SELECT count(*) FROM plantweb.accounts WHERE name = 'zeynep'`), '1', 'Cancel removes nothing');
    await page.locator('tr[data-account="zeynep"]').getByRole('button', { name: 'Remove' }).click();
    await page.locator('dialog').getByRole('button', { name: 'Remove' }).click();
    await page.getByText('Account zeynep removed.').waitFor();
    await page.locator('tr[data-account="zeynep"]').waitFor({ state: 'detached' });
    assert.equal(sql(`SELECT count(*) FROM plantweb.accounts WHERE name = 'zeynep'`), '0');
    await assertClean(page);
    await page.context().close();
  });
});

describe('piece search', () => {
  test('a serial prefix lists every record with it, deleted ones marked, and one opens in the 4 x 4 layout', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece`);
    await signIn(page, 'can');
    await page.locator('#serial').fill('T09032026K01');
    await page.getByRole('button', { name: 'Search' }).click();
    await page.locator('table.results').waitFor();
    const rows = await page.locator('table.results tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      [kSerial, 'PRESS-1', '2026-03-09', 'T09032026K.tkv', '61', '0', '2026-03-09 01:01:00', 'Valid'],
      [kSerial, 'PRESS-2', '2026-03-09', 'T09032026K.tkv', '61', '0', '2026-03-09 01:01:30', 'Deleted'],
      ['T09032026K0102V', '<b>PRESS</b>-3', '2026-03-09', 'T09032026K.tkv', '62', '0', '2026-03-09 01:02:00', 'Valid'],
    ]);
    // The station's text stayed text: no element was made of it.
    assert.equal(await page.locator('table.results b').count(), 0);
    assert.equal(await page.locator('table.results tbody tr.deleted').count(), 1);
    await shot(page, 'plant-web-piece-search.png');

    await page.locator('table.results tbody tr').nth(0).getByRole('link').click();
    await page.locator('table.values').waitFor();
    const grid = await page.locator('table.values tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(grid, [
      ['Phase 1', '2.154', '10.212', '12.4', '35.06'],
      ['Phase 2', '2.161', '10.198', '12.4', '35.05'],
      ['Phase 3', '2.149', 'empty', '12.5', '35.07'],
      ['Phase 4', '2.158', '10.205', '12.4', '35.06'],
    ]);
    const heads = await page.locator('table.values thead th').allTextContents();
    assert.deepEqual(heads, ['Phase', 'Air pressure (bar)', 'Load (kg)', 'Width (cm)', 'Length (cm)']);
    await page.getByRole('button', { name: 'Save the PDF' }).waitFor();
    await shot(page, 'plant-web-piece-record.png');

    // The deleted one says so, with the database's time of the deletion.
    await page.getByRole('link', { name: 'Back to the list' }).click();
    await page.locator('table.results tbody tr').nth(1).getByRole('link').click();
    await page.getByText('This record was deleted on 2026-03-09 10:22:31 (database clock, UTC).', { exact: false }).waitFor();

    // A serial nobody wrote: the empty state, not an error.
    await page.locator('#serial').fill('T01012020K');
    await page.getByRole('button', { name: 'Search' }).click();
    await page.getByText('No record has a serial number beginning with T01012020K.').waitFor();
    await assertClean(page);
    await page.context().close();
  });

  test('a search the database refuses shows the reason and can be tried again', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece`);
    await signIn(page, 'can');
    await page.locator('#serial').waitFor();
    // The records' table is out of the server's reach for a moment.
    sql('ALTER TABLE test_records RENAME TO test_records_away');
    try {
      await page.locator('#serial').fill(kSerial);
      await page.getByRole('button', { name: 'Search' }).click();
      await page.getByRole('alert').getByText('Could not load: the server answered 500: the plant database refused the request').waitFor();
    } finally {
      sql('ALTER TABLE test_records_away RENAME TO test_records');
    }
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.locator('table.results').waitFor();
    assert.equal(await page.locator('table.results tbody tr').count(), 2);
    // The refusal was the one expected server failure on this page.
    assert.deepEqual(page.problems.filter((p) => !p.startsWith('500 ')), []);
    assert.equal(page.problems.length, 1);
    await page.context().close();
  });
});

describe('languages', () => {
  test('a Turkish browser gets Turkish pages with no English left, and the switch changes every text', async () => {
    const page = await newPage('tr-TR');
    await page.goto(`${url}/`);
    await page.locator('#login-name').waitFor();
    assert.equal(await page.getAttribute('html', 'lang'), 'tr');
    const cat = await catalogues(page);
    assert.deepEqual(Object.keys(cat.tr).sort(), Object.keys(cat.en).sort(), 'both catalogues have the same keys');
    for (const [key, value] of Object.entries(cat.en))
      assert.equal(flat(cat.tr[key]).length, flat(value).length, `${key}: as many paragraphs in both`);
    // A text left the same in both would slip past the checks below: only the units are.
    const same = Object.keys(cat.en).filter((k) => JSON.stringify(cat.en[k]) === JSON.stringify(cat.tr[k]));
    assert.deepEqual(same, ['unit.bar', 'unit.kg', 'unit.cm']);

    const station = ['PRESS-1', 'PRESS-2', '<b>PRESS</b>-3', kSerial, 'T09032026K0102V', 'T09032026K.tkv', 'VELTA'];
    const checkTurkish = async (where) => {
      const left = englishLeft(await pageTexts(page), cat, station);
      assert.deepEqual(left, [], `English on the Turkish ${where}`);
    };
    await checkTurkish('login');
    await signIn(page, 'ayse');
    await page.getByText('Oturum: ayse, yönetici').waitFor();
    for (const view of ['stations', 'signals', 'records', 'chart', 'capability', 'comparison', 'limits', 'help']) {
      await page.goto(`${url}/#/${view}`);
      await page.locator('main h1').waitFor();
      await checkTurkish(view);
    }
    await shot(page, 'plant-web-help-tr.png');
    await page.goto(`${url}/#/accounts`);
    await page.locator('table.accounts').waitFor();
    await checkTurkish('accounts');
    await page.goto(`${url}/#/piece?serial=T09032026K01`);
    await page.locator('table.results').waitFor();
    await checkTurkish('piece list');
    await page.locator('table.results tbody tr').nth(1).getByRole('link').click();
    await page.locator('table.values').waitFor();
    await checkTurkish('piece record');
    // Numbers as Turkish writes them.
    assert.equal(await page.locator('td[data-column="hava"]').textContent(), '2,203');
    assert.equal(await page.locator('table.values thead th').nth(1).textContent(), 'Hava basıncı (bar)');
    await shot(page, 'plant-web-piece-record-tr.png');

    // Switched to English: the same view, now with no Turkish catalogue text left.
    await page.getByRole('button', { name: 'Sayfaları İngilizce göster' }).click();
    await page.getByText('Values by phase and quantity').waitFor();
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    const texts = await pageTexts(page);
    const turkish = new Set();
    for (const [key, value] of Object.entries(cat.tr))
      flat(value).forEach((v, i) => { if (v !== flat(cat.en[key])[i] && key !== 'lang.other') turkish.add(v.replace(/\{\w+\}/g, '').trim()); });
    const stillTurkish = texts.filter((s) => [...turkish].some((v) => v.length >= 4 && s.includes(v)));
    assert.deepEqual(stillTurkish, []);
    assert.equal(await page.locator('td[data-column="hava"]').textContent(), '2.203');
    // The choice holds on the next visit.
    await page.reload();
    await page.getByText('Values by phase and quantity').waitFor();
    await assertClean(page);
    await page.context().close();
  });
});

describe('every page', () => {
  test('pages without their server side yet say so, show nothing made up, and read well at both sizes', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/help`);
    await signIn(page, 'mehmet');
    await page.getByRole('heading', { name: 'Sampling plan' }).waitFor();
    await shot(page, 'plant-web-help.png');
    // Nothing runs off the side at either size.
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      for (const [view, content] of [['help', 'section'], ['accounts', 'main .state.error'], [`piece?serial=${kSerial}&station=PRESS-1&dayFile=T09032026K.tkv&day=2026-03-09&sirano=61&version=0`, 'table.values']]) {
        await page.goto(`${url}/#/${view}`);
        await page.locator(content).first().waitFor();
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, `${view} at ${width} x ${height} runs ${overflow} px off the side`);
        if (width === 1920 && view.startsWith('piece')) await shot(page, 'plant-web-piece-record-1920.png');
      }
    }
    await page.context().close();
  });

  test('the pages are reached by keyboard alone', async () => {
    const page = await newPage();
    await page.goto(`${url}/#/piece`);
    await page.locator('#login-name').waitFor();
    // The login's name field has the focus; type, tab, type, Enter.
    await page.keyboard.type('can');
    await page.keyboard.press('Tab');
    await page.keyboard.type(passwords.can);
    await page.keyboard.press('Enter');
    await page.getByText('Signed in as can, viewer').waitFor();
    await page.locator('#serial').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'serial');
    await page.keyboard.type(kSerial);
    await page.keyboard.press('Enter');
    await page.locator('table.results').waitFor();
    // Tab from the search reaches the first record's link, which Enter opens.
    for (let i = 0; i < 10 && !(await page.evaluate(() => document.activeElement.closest('table.results'))); ++i)
      await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.locator('table.values').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'record-title', 'the opened record takes the focus');
    // From the top of the page the first Tab offers to skip the navigation, and doing so stays on the view.
    await page.goto(`${url}/#/help`);
    await page.reload();
    await page.locator('main h1').waitFor();
    const here = page.url();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'skip-link');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'view');
    assert.equal(page.url(), here);
    await page.getByRole('heading', { name: 'Sampling plan' }).waitFor();
    await assertClean(page);
    await page.context().close();
  });
});
