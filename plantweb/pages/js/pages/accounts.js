// Accounts (admins only): the list, adding one, changing a role, resetting a password and
// removing one. Refusals (the last admin, a taken name) are shown with their reason.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, utcTime } from '../i18n.js';
import { describe, failed, loading, notice, empty } from '../states.js';

const kRoles = ['viewer', 'engineer', 'admin'];

function roleSelect(id, selected, label) {
  return el('select', { id, 'aria-label': label },
    kRoles.map((r) => el('option', { value: r, selected: r === selected, text: t(`role.${r}`) })));
}

// The reason of a refused change in the page's language.
function refusal(error, name) {
  if (error.status === 409 && /last admin/.test(error.reason)) return t('accounts.lastAdmin', { name });
  if (error.status === 409) return t('accounts.taken', { name });
  if (error.status === 404) return t('accounts.noSuch', { name });
  if (error.status === 400) return t('accounts.badInput');
  return describe(error);
}

// A modal question with its own form; resolves with the form's input value, true, or null.
function ask(title, { input = null, confirmText }) {
  return new Promise((resolve) => {
    const field = input ? el('input', { id: 'dialog-input', type: 'password', autocomplete: 'new-password', minlength: 10 }) : null;
    const dialog = el('dialog', { class: 'card', 'aria-labelledby': 'dialog-title' });
    const done = (value) => { dialog.close(); dialog.remove(); resolve(value); };
    dialog.append(el('form', { method: 'dialog', onsubmit: (e) => { e.preventDefault(); done(field ? field.value : true); } },
      el('h2', { id: 'dialog-title', text: title }),
      field ? el('label', { for: 'dialog-input', text: input }) : null, field,
      el('div', { class: 'actions' },
        el('button', { type: 'submit', class: field ? 'primary' : 'danger', text: confirmText }),
        el('button', { type: 'button', onclick: () => done(null), text: t('accounts.cancel') }))));
    dialog.addEventListener('cancel', () => done(null));
    document.body.append(dialog);
    dialog.showModal();
    (field || dialog.querySelector('button')).focus();
  });
}

export default function accountsPage(view, ctx) {
  const message = el('div', { class: 'messages', 'aria-live': 'polite' });
  const listArea = el('div');
  view.append(el('h1', { text: t('accounts.title') }), message, listArea, addForm());

  async function change(path, body, doneText, name) {
    try {
      await api.post(path, body);
      // Said once the list is read again, so the words and the table agree when seen.
      await load();
      notice(message, 'info', doneText);
    } catch (error) {
      if (error.status === 401) return;
      notice(message, 'error', refusal(error, name));
    }
  }

  function row(a) {
    const select = roleSelect(`role-${a.name}`, a.role, t('accounts.roleOf', { name: a.name }));
    const nameCell = el('td', {}, el('span', { class: 'name', text: a.name }));
    if (a.name === ctx.user.name) nameCell.append(' ', el('span', { class: 'muted', text: t('accounts.you') }));
    return el('tr', { 'data-account': a.name },
      nameCell,
      el('td', {}, select, ' ', el('button', { type: 'button', text: t('accounts.changeRole'),
        onclick: () => change('/api/accounts/role', { name: a.name, role: select.value },
          t('accounts.roleChanged', { name: a.name, role: t(`role.${select.value}`) }), a.name) })),
      el('td', { class: 'time', text: utcTime(a.createdAt) }),
      el('td', {}, el('div', { class: 'row-actions' },
        el('button', { type: 'button', text: t('accounts.resetPassword'), onclick: async () => {
          const password = await ask(t('accounts.resetPassword'), { input: t('accounts.newPassword', { name: a.name }), confirmText: t('accounts.save') });
          if (password !== null) change('/api/accounts/password', { name: a.name, password }, t('accounts.passwordReset', { name: a.name }), a.name);
        } }),
        el('button', { type: 'button', class: 'danger', text: t('accounts.remove'), onclick: async () => {
          if (await ask(t('accounts.confirmRemove', { name: a.name }), { confirmText: t('accounts.remove') }))
            change('/api/accounts/remove', { name: a.name }, t('accounts.removed', { name: a.name }), a.name);
        } }))));
  }

  async function load() {
    loading(listArea);
    let answer;
    try {
      answer = await api.get('/api/accounts');
    } catch (error) {
      if (ctx.alive() && error.status !== 401) failed(listArea, error, load);
      return;
    }
    if (!ctx.alive()) return;
    if (!answer.accounts.length) { empty(listArea, t('accounts.empty')); return; }
    clear(listArea).append(el('table', { class: 'grid accounts' },
      el('caption', { text: t('accounts.caption') }),
      el('thead', {}, el('tr', {}, ['accounts.name', 'accounts.role', 'accounts.created', 'accounts.actions']
        .map((k) => el('th', { scope: 'col', text: t(k) })))),
      el('tbody', {}, answer.accounts.map(row))));
  }

  function addForm() {
    const name = el('input', { id: 'new-name', autocomplete: 'off', maxlength: 64, required: true });
    const role = roleSelect('new-role', 'viewer', t('accounts.role'));
    const password = el('input', { id: 'new-password', type: 'password', autocomplete: 'new-password', minlength: 10, required: true });
    const form = el('form', { class: 'card add-account', novalidate: true },
      el('h2', { text: t('accounts.addTitle') }),
      el('div', { class: 'fields' },
        el('div', {}, el('label', { for: 'new-name', text: t('accounts.name') }), name),
        el('div', {}, el('label', { for: 'new-role', text: t('accounts.role') }), role),
        el('div', {}, el('label', { for: 'new-password', text: t('accounts.password') }), password),
        el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('accounts.add') }))));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const n = name.value.trim();
      await change('/api/accounts', { name: n, role: role.value, password: password.value },
        t('accounts.added', { name: n, role: t(`role.${role.value}`) }), n);
      if (message.querySelector('.info')) { name.value = ''; password.value = ''; }
    });
    return form;
  }

  load();
}
