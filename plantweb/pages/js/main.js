// The application shell: one page whose hash names the view (#/piece?serial=...), so a
// deep link or a reload lands on the same view, the server only serves files, and a
// session that ends on any call leads to the login and back to the same view.
import { api, whenSessionEnds } from './api.js';
import { el, clear } from './dom.js';
import { t, lang, otherLang, setLang, catalogues } from './i18n.js';
import { failed } from './states.js';
import loginPage from './pages/login.js';
import accountsPage from './pages/accounts.js';
import piecePage from './pages/piece.js';
import recordsPage from './pages/records.js';
import helpPage from './pages/help.js';
import notYetPage from './pages/not_yet.js';
import capabilityPage from './pages/capability.js';
import chartPage from './pages/chart.js';
import comparisonPage from './pages/comparison.js';
import limitsPage from './pages/limits.js';
import stationsPage from './pages/stations.js';
import signalsPage from './pages/signals.js';

const kRank = { viewer: 0, engineer: 1, admin: 2 };

// The pages in the order of the navigation; `role` is the least role that may see one.
const routes = [
  { path: 'stations', title: 'nav.stations', render: stationsPage },
  { path: 'signals', title: 'nav.signals', render: signalsPage },
  { path: 'piece', title: 'nav.piece', render: piecePage },
  { path: 'records', title: 'nav.records', render: recordsPage },
  { path: 'chart', title: 'nav.chart', render: chartPage },
  { path: 'capability', title: 'nav.capability', render: capabilityPage },
  { path: 'comparison', title: 'nav.comparison', render: comparisonPage },
  { path: 'limits', title: 'nav.limits', render: limitsPage },
  { path: 'accounts', title: 'nav.accounts', render: accountsPage, role: 'admin' },
  { path: 'help', title: 'nav.help', render: helpPage },
];
const loginRoute = { path: 'login', title: 'nav.login', render: loginPage, open: true };
// After a login the plant engineer's first question: which stations run, which do not.
const kHome = '#/stations';

const shell = {
  user: null,          // {name, role} of the signed-in account
  returnTo: null,      // the view to go back to after a login
  loginNote: null,     // 'expired' | 'signedOut'
  renderCount: 0,
};

function parseHash() {
  const hash = location.hash.replace(/^#\/?/, '');
  const [path, query = ''] = hash.split('?');
  return { path: path || '', params: new URLSearchParams(query) };
}

function go(hash) {
  if (location.hash === hash) render();
  else location.hash = hash;
}

function allowed(route) {
  return !route.role || (shell.user && kRank[shell.user.role] >= kRank[route.role]);
}

function renderNav(currentPath) {
  const nav = clear(document.getElementById('nav'));
  nav.setAttribute('aria-label', t('nav.label'));
  if (!shell.user) return;
  const list = el('ul');
  for (const r of routes) {
    if (!allowed(r)) continue;
    const link = el('a', { href: `#/${r.path}`, text: t(r.title), 'aria-current': r.path === currentPath ? 'page' : null });
    list.append(el('li', {}, link));
  }
  nav.append(list);
}

function renderWho() {
  const who = clear(document.getElementById('who'));
  const other = otherLang();
  who.append(el('button', {
    type: 'button', class: 'lang', lang: other, 'aria-label': t('lang.switch'), title: t('lang.switch'),
    text: catalogues[lang()]['lang.other'],
    onclick: () => { setLang(other); render(); },
  }));
  if (!shell.user) return;
  who.append(el('span', { class: 'user', text: t('who.signedInAs', { name: shell.user.name, role: t(`role.${shell.user.role}`) }) }));
  who.append(el('button', { type: 'button', class: 'signout', text: t('who.signOut'), onclick: signOut }));
}

async function signOut() {
  try {
    await api.post('/api/logout', {});
  } catch { /* the session may be gone already: signed out either way */ }
  shell.user = null;
  shell.returnTo = null;
  shell.loginNote = 'signedOut';
  go('#/login');
}

function render() {
  const { path, params } = parseHash();
  const count = ++shell.renderCount;
  document.documentElement.lang = lang();
  document.title = t('app.title');
  document.getElementById('skip-link').textContent = t('app.skip');
  if (!shell.user && path !== 'login') {
    shell.returnTo = location.hash || kHome;
    location.replace('#/login');
    return;
  }
  if (shell.user && path === 'login') {
    location.replace(kHome);
    return;
  }
  const route = path === 'login' ? loginRoute : routes.find((r) => r.path === path);
  if (!route && path === '') {
    location.replace(kHome);
    return;
  }
  renderNav(path);
  renderWho();
  const view = clear(document.getElementById('view'));
  if (!route) {
    view.append(el('h1', { text: t('state.notFound') }));
    return;
  }
  document.title = `${t(route.title)} · ${t('app.title')}`;
  if (!allowed(route)) {
    view.append(el('h1', { text: t(route.title) }),
      el('p', { class: 'state error', role: 'alert',
        text: t('state.forbidden', { role: t(`role.${route.role}`), yours: t(`role.${shell.user.role}`) }) }));
    return;
  }
  route.render(view, {
    params,
    user: shell.user,
    go,
    alive: () => count === shell.renderCount,
    rerender: render,
    loginNote: shell.loginNote,
    signedIn(user) {
      shell.user = user;
      shell.loginNote = null;
      const back = shell.returnTo && !shell.returnTo.startsWith('#/login') ? shell.returnTo : kHome;
      shell.returnTo = null;
      go(back);
    },
  });
}

whenSessionEnds(() => {
  if (!shell.user) return;
  shell.user = null;
  shell.loginNote = 'expired';
  const { path } = parseHash();
  shell.returnTo = path === 'login' ? null : location.hash;
  location.replace('#/login');
});

async function start() {
  setLang(lang());
  window.addEventListener('hashchange', render);
  // The hash names the view, so the skip link moves the focus itself instead of following "#view".
  document.getElementById('skip-link').addEventListener('click', (event) => {
    event.preventDefault();
    document.getElementById('view').focus();
  });
  try {
    shell.user = await api.me();
  } catch (error) {
    if (error.status !== 401) {
      renderWho();
      failed(document.getElementById('view'), error, () => location.reload());
      return;
    }
  }
  render();
}

start();
