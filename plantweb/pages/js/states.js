// The states every page shows the same way: loading, empty, and an error with its reason.
import { el, clear } from './dom.js';
import { t } from './i18n.js';

// An error in words: the known statuses in the page's language, the server's own reason beside.
export function describe(error) {
  if (!error || error.status === undefined) return t('error.server', { status: '?', reason: String(error) });
  if (error.status === 0) return t('error.network');
  if (error.status === 503) return t('error.database');
  if (error.status === 403) return t('error.forbidden');
  return t('error.server', { status: error.status, reason: error.reason });
}

export function loading(container) {
  clear(container).append(el('p', { class: 'state loading', role: 'status', text: t('state.loading') }));
}

export function empty(container, text) {
  clear(container).append(el('p', { class: 'state empty', role: 'status', text }));
}

export function failed(container, error, retry) {
  clear(container).append(el('div', { class: 'state error', role: 'alert' },
    el('p', { text: t('state.failed', { reason: describe(error) }) }),
    retry ? el('button', { type: 'button', onclick: retry, text: t('state.retry') }) : null));
}

// A message line (done, refused) that screen readers announce.
export function notice(container, kind, text) {
  clear(container);
  if (!text) return;
  container.append(el('p', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status', text }));
}
