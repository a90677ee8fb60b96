// A page whose server side is not there yet: its place in the shell, what it will show,
// and plainly that it shows nothing yet (no made-up figures).
import { el } from '../dom.js';
import { t } from '../i18n.js';

export default function notYetPage(titleKey, aboutKey) {
  return (view) => {
    view.append(el('h1', { text: t(titleKey) }), el('p', { class: 'about', text: t(aboutKey) }),
      el('p', { class: 'state not-yet', role: 'status', text: t('state.notYet') }));
  };
}
