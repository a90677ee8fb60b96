// What every browser test file shares: the server's address and the accounts from
// plant_web_browser_env, the database as its administrator sees it (the tests' own
// truth), one Chromium for the file, pages that fail on any script error, missing file,
// server failure or stray text, signing in, screenshots, and the language checks.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const url = process.env.VELTA_WEB_URL;
export const pg = process.env.VELTA_PG;
export const passwords = {
  ayse: process.env.VELTA_ADMIN_PASSWORD,
  mehmet: process.env.VELTA_ENGINEER_PASSWORD,
  can: process.env.VELTA_VIEWER_PASSWORD,
};
const shots = process.env.VELTA_SCREENSHOTS;
if (!url || !pg) throw new Error('run through plant_web_browser_env (VELTA_WEB_URL and VELTA_PG are missing)');

// The database as its administrator sees it: the test's own truth, not the server's.
export function sql(statement) {
  return execFileSync('psql', [pg, '-X', '-q', '-t', '-A', '-v', 'ON_ERROR_STOP=1', '-c', statement], { encoding: 'utf8' }).trim();
}

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.VELTA_CHROMIUM || '/usr/bin/chromium',
    // Chromium's own sandbox refuses to run as root (CI's fresh root runs the tests as root).
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
});
after(async () => { await browser?.close(); });

export async function newPage(locale = 'en-GB') {
  const context = await browser.newContext({ locale, viewport: { width: 1366, height: 768 } });
  // The whole suite may run beside this on two cores (and under the sanitizers): waits are generous.
  context.setDefaultTimeout(60000);
  // Text that only a fault puts on a page (a missing value printed as such, a catalogue
  // gap) is caught whenever it appears, even if the page moves on.
  await context.addInitScript(() => {
    window.veltaStrays = [];
    const bad = /^(null|undefined|NaN|\[object Object\])$|⟦/;
    const look = (node) => {
      const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
      for (let n = node.nodeType === Node.TEXT_NODE ? node : walker.nextNode(); n; n = walker.nextNode())
        if (bad.test(n.textContent.trim())) window.veltaStrays.push(n.textContent.trim());
    };
    new MutationObserver((changes) => changes.forEach((c) => c.addedNodes.forEach(look)))
      .observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // Refusals (401, 403, 409) are answers the pages expect and show; a missing file or a
  // server failure is a fault. The browser logs every refusal too, so its lines about
  // loading resources are judged by the answers themselves.
  page.on('response', (r) => { if (r.status() === 404 || r.status() >= 500) problems.push(`${r.status()} ${r.url()}`); });
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push(`console: ${m.text()}`);
  });
  page.problems = problems;
  return page;
}

// No script error, no missing file, no server failure and no stray text on this page.
export async function assertClean(page) {
  const strays = await page.evaluate(() => window.veltaStrays);
  assert.deepEqual([...page.problems, ...strays.map((t) => `stray text: ${t}`)], []);
}

export async function signIn(page, name, password = passwords[name]) {
  await page.locator('#login-name').fill(name);
  await page.locator('#login-password').fill(password);
  await page.locator('form.login button[type=submit]').click();
}

export async function shot(page, file) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, file) });
}

// Every text a person can see or hear on the page: visible text and the texts of
// labels, placeholders, titles and buttons' names.
export async function pageTexts(page) {
  return page.evaluate(() => {
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const s = n.textContent.trim();
      if (s && n.parentElement.closest('script,style') === null) texts.push(s);
    }
    for (const e of document.querySelectorAll('[aria-label],[title],[placeholder]'))
      for (const a of ['aria-label', 'title', 'placeholder']) if (e.getAttribute(a)) texts.push(e.getAttribute(a));
    texts.push(document.title);
    return texts;
  });
}

// The catalogues as the browser loads them from the server.
export async function catalogues(page) {
  return page.evaluate(async () => ({
    en: (await import('/js/lang/en.js')).default,
    tr: (await import('/js/lang/tr.js')).default,
  }));
}

export const flat = (v) => (Array.isArray(v) ? v : [v]);

// Texts on a Turkish page that are English: any English catalogue text that differs from
// its Turkish one, and any gap (a key missing from the catalogue). Station-written text is
// passed as `own` and left out.
export function englishLeft(texts, cat, own = []) {
  const english = new Set();
  for (const [key, value] of Object.entries(cat.en)) {
    const tr = flat(cat.tr[key]);
    flat(value).forEach((v, i) => { if (v !== tr[i]) english.add(v.replace(/\{\w+\}/g, '').trim()); });
  }
  const left = [];
  for (const text of texts) {
    if (own.includes(text)) continue;
    if (text.includes('⟦')) left.push(text);
    // Short English words ("Day", "Add") only count as a whole text; longer ones anywhere in it.
    for (const e of english)
      if ((text === e || (e.length >= 4 && text.includes(e))) && !cat.tr['lang.other'].includes(e)) left.push(`${text} (has "${e}")`);
  }
  return left;
}

