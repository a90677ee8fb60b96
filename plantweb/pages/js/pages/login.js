// The login: name and password; a wrong pair, a throttled name and an unreachable
// database each answered in words, the password field cleared after a failure.
import { api } from '../api.js';
import { el } from '../dom.js';
import { t } from '../i18n.js';
import { describe, notice } from '../states.js';

export default function loginPage(view, ctx) {
  const message = el('div', { class: 'messages', 'aria-live': 'polite' });
  const name = el('input', { id: 'login-name', name: 'username', autocomplete: 'username', required: true, maxlength: 64 });
  const password = el('input', { id: 'login-password', name: 'password', type: 'password', autocomplete: 'current-password', required: true });
  const submit = el('button', { type: 'submit', class: 'primary', text: t('login.submit') });
  const form = el('form', { class: 'card login', novalidate: true },
    el('h1', { text: t('login.title') }),
    message,
    el('label', { for: 'login-name', text: t('login.name') }), name,
    el('label', { for: 'login-password', text: t('login.password') }), password,
    el('div', { class: 'actions' }, submit));
  if (ctx.loginNote === 'expired') notice(message, 'warning', t('login.expired'));
  else if (ctx.loginNote === 'signedOut') notice(message, 'info', t('login.signedOut'));

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!name.value || !password.value) {
      notice(message, 'error', t('login.missing'));
      return;
    }
    submit.disabled = true;
    submit.textContent = t('login.busy');
    try {
      const user = await api.login(name.value, password.value);
      ctx.signedIn(user);
    } catch (error) {
      password.value = '';
      if (error.status === 401) notice(message, 'error', t('login.wrong'));
      else if (error.status === 429) notice(message, 'error', t('login.throttled', { seconds: error.retryAfter ?? '?' }));
      else notice(message, 'error', describe(error));
      submit.disabled = false;
      submit.textContent = t('login.submit');
      password.focus();
    }
  });
  view.append(form);
  name.focus();
}
