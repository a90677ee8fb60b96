// The help page: the statistical conventions behind every figure, from the catalogue.
import { el } from '../dom.js';
import { t, paragraphs } from '../i18n.js';

const kSections = ['series', 'products', 'resolution', 'sampling', 'charts', 'baselines', 'rules', 'capability',
  'limits', 'time', 'references'];

export default function helpPage(view) {
  const contents = el('ol', { class: 'toc' });
  const article = el('article', { class: 'help' }, el('h1', { text: t('help.title') }), el('p', { text: t('help.intro') }),
    el('nav', { 'aria-label': t('help.title') }, contents));
  for (const s of kSections) {
    const id = `help-${s}`;
    contents.append(el('li', {}, el('a', { href: `#/help`, 'data-target': id, text: t(`help.${s}.title`),
      onclick: (e) => { e.preventDefault(); document.getElementById(id).scrollIntoView(); document.getElementById(id).focus(); } })));
    article.append(el('section', { id, tabindex: '-1' }, el('h2', { text: t(`help.${s}.title`) }),
      el('ul', {}, paragraphs(`help.${s}`).map((p) => el('li', { text: p })))));
  }
  view.append(article);
}
