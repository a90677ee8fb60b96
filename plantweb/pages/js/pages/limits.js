// Limits: products, the product plan per station, tolerance limits with their history and
// their import from a CSV file, and the baselines with their history. Every word is kept
// with who said it and when; nothing is changed or deleted, a withdrawal is a word of its
// own. A viewer reads everything and gets no write control at all; an engineer's change
// that the server refuses is shown with its reason.
import { api } from '../api.js';
import { el, clear } from '../dom.js';
import { t, utcTime } from '../i18n.js';
import { describe, failed, loading, notice } from '../states.js';
import { field, quantitySelect, phaseSelect, productSelect, quantityLabel, withUnit, value, stat, parseNumber, localTime, methodText } from '../quality.js';

const kRank = { viewer: 0, engineer: 1, admin: 2 };

function heads(keys) {
  return el('thead', {}, el('tr', {}, keys.map((k) => el('th', { scope: 'col', text: t(k) }))));
}

// A refusal in words: the known statuses in the page's language; a 400's reason is the
// server's own (it names the field and what was wrong).
function refusal(error) {
  if (error.status === 409) return t('limits.taken');
  if (error.status === 400) return t('limits.refused', { reason: error.reason });
  return describe(error);
}

// Where a limit came from: this page, or a file's line (the server writes "csv NAME line N").
function sourceText(source) {
  if (!source) return t('limits.byHand');
  const m = /^csv (.*) line (\d+)$/.exec(source);
  return m ? t('limits.fromCsv', { file: m[1], line: m[2] }) : source;
}

function dialogAsk(title, fields, confirmText) {
  return new Promise((resolve) => {
    const dialog = el('dialog', { class: 'card', 'aria-labelledby': 'dialog-title' });
    const done = (v) => { dialog.close(); dialog.remove(); resolve(v); };
    const inputs = fields.map((f) => el('input', { id: `dialog-${f.name}`, type: f.type || 'text', value: f.value || '', maxlength: 500 }));
    dialog.append(el('form', { method: 'dialog', onsubmit: (e) => { e.preventDefault(); done(Object.fromEntries(fields.map((f, i) => [f.name, inputs[i].value]))); } },
      el('h2', { id: 'dialog-title', text: title }),
      ...fields.flatMap((f, i) => [el('label', { for: `dialog-${f.name}`, text: f.label }), inputs[i]]),
      el('div', { class: 'actions' },
        el('button', { type: 'submit', class: 'danger', text: confirmText }),
        el('button', { type: 'button', onclick: () => done(null), text: t('accounts.cancel') }))));
    dialog.addEventListener('cancel', () => done(null));
    document.body.append(dialog);
    dialog.showModal();
    inputs[0].focus();
  });
}

export default function limitsPage(view, ctx) {
  const engineer = kRank[ctx.user.role] >= kRank.engineer;
  const areas = { products: el('div'), plan: el('div'), limits: el('div'), importArea: el('div'), baselines: el('div') };
  // Each part says what became of a change where the change was made.
  const said = { products: message('products'), plan: message('plan'), limits: message('limits'), baselines: message('baselines') };
  function message(name) { return el('div', { class: 'messages', 'aria-live': 'polite', 'data-messages': name }); }
  const section = (id, titleKey, aboutKey, ...content) => el('section', { class: 'card limits-section', id, 'aria-labelledby': `${id}-title` },
    el('h2', { id: `${id}-title`, text: t(titleKey) }), aboutKey ? el('p', { class: 'about', text: t(aboutKey) }) : null, ...content);
  view.append(el('h1', { text: t('nav.limits') }), el('p', { class: 'about', text: t(engineer ? 'limits.about' : 'limits.aboutViewer') }),
    el('nav', { class: 'toc', 'aria-label': t('limits.contents') }, el('ul', {},
      [['limits-products', 'limits.products'], ['limits-plan', 'limits.plan'], ['limits-tolerances', 'limits.tolerances'], ['limits-baselines', 'limits.baselines']]
        .map(([id, k]) => el('li', {}, el('a', { href: '#/limits', text: t(k), onclick: (e) => { e.preventDefault(); document.getElementById(id).scrollIntoView(); document.getElementById(`${id}-title`).focus(); } }))))),
    section('limits-products', 'limits.products', 'limits.productsAbout', said.products, areas.products),
    section('limits-plan', 'limits.plan', 'limits.planAbout', said.plan, areas.plan),
    section('limits-tolerances', 'limits.tolerances', 'limits.tolerancesAbout', said.limits, areas.limits, areas.importArea),
    section('limits-baselines', 'limits.baselines', 'limits.baselinesAbout', said.baselines, areas.baselines));
  for (const id of ['limits-products-title', 'limits-plan-title', 'limits-tolerances-title', 'limits-baselines-title'])
    view.querySelector(`#${id}`).setAttribute('tabindex', '-1');

  let products = [];

  async function change(where, path, body, doneText) {
    for (const m of Object.values(said)) notice(m, 'info', null);
    try {
      await api.post(path, body);
      // Said once the lists are read again, so the words and the tables agree when seen.
      await load();
      notice(where, 'info', doneText);
      return true;
    } catch (error) {
      if (error.status !== 401) notice(where, 'error', refusal(error));
      return false;
    }
  }

  // ---- products
  function productsView(list) {
    const box = el('div');
    box.append(list.length
      ? el('table', { class: 'grid products' }, el('caption', { text: t('limits.productsCaption') }),
        heads(['limits.product', 'limits.description', 'limits.madeBy', 'limits.madeAt']),
        el('tbody', {}, list.map((p) => el('tr', { 'data-product': p.name },
          el('th', { scope: 'row', text: p.name }), el('td', { text: p.description || '' }),
          el('td', { text: p.madeBy }), el('td', { class: 'time', text: utcTime(p.madeAt) })))))
      : el('p', { class: 'state empty', text: t('limits.noProducts') }));
    if (engineer) {
      const name = el('input', { id: 'product-name', maxlength: 64, required: true, autocomplete: 'off' });
      const description = el('input', { id: 'product-description', maxlength: 500, autocomplete: 'off', class: 'wide' });
      const form = el('form', { class: 'write add-product', novalidate: true },
        el('h3', { text: t('limits.addProduct') }),
        el('div', { class: 'fields' }, field('product-name', t('limits.product'), name), field('product-description', t('limits.description'), description),
          el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('limits.add') }))));
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        const n = name.value.trim();
        if (!n) { name.focus(); return; }
        change(said.products, '/api/products', { name: n, description: description.value }, t('limits.productAdded', { name: n }));
      });
      box.append(form);
    }
    return box;
  }

  // ---- product plan
  function planView(plan) {
    const box = el('div');
    box.append(plan.length
      ? el('table', { class: 'grid plan' }, el('caption', { text: t('limits.planCaption') }),
        heads(['piece.station', 'limits.product', 'limits.validFrom', 'limits.reason', 'limits.setBy', 'limits.setAt']),
        el('tbody', {}, [...plan].sort((a, b) => (a.station < b.station ? -1 : a.station > b.station ? 1 : 0)).map((w) => el('tr', { 'data-plan': w.id },
          el('td', { text: w.station }), el('td', { class: w.product ? null : 'none', text: w.product ?? t('limits.noProduct') }),
          el('td', { class: 'time', text: localTime(w.validFrom) }), el('td', { text: w.reason || '' }),
          el('td', { text: w.setBy }), el('td', { class: 'time', text: utcTime(w.setAt) })))))
      : el('p', { class: 'state empty', text: t('limits.noPlan') }));
    if (engineer) {
      const station = el('input', { id: 'plan-station', maxlength: 64, required: true, autocomplete: 'off', spellcheck: 'false' });
      const product = productSelect('plan-product', products, '');
      const from = el('input', { id: 'plan-from', type: 'datetime-local', required: true });
      const reason = el('input', { id: 'plan-reason', maxlength: 500, class: 'wide' });
      const form = el('form', { class: 'write set-plan', novalidate: true },
        el('h3', { text: t('limits.setPlan') }),
        el('div', { class: 'fields' }, field('plan-station', t('piece.station'), station), field('plan-product', t('limits.product'), product),
          field('plan-from', t('limits.validFrom'), from), field('plan-reason', t('limits.reason'), reason),
          el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('limits.set') }))));
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        if (!station.value.trim()) { station.focus(); return; }
        if (!from.value) { from.focus(); return; }
        change(said.plan, '/api/product-plan', { station: station.value.trim(), product: product.value || null, validFrom: from.value, reason: reason.value },
          t('limits.planSet', { station: station.value.trim() }));
      });
      box.append(form);
    }
    return box;
  }

  // ---- tolerance limits
  const key = (l) => `${l.product ?? ''}\u0001${l.station ?? ''}\u0001${l.quantity}\u0001${l.phase}`;
  function limitsView(limits) {
    const box = el('div');
    // Grouped by what they hold for (product, station, quantity, phase), each group's words oldest first: its history.
    const sorted = [...limits].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : a.validFrom < b.validFrom ? -1 : a.validFrom > b.validFrom ? 1 : a.id - b.id));
    box.append(sorted.length
      ? el('table', { class: 'grid tolerances' }, el('caption', { text: t('limits.tolerancesCaption') }),
        heads(['limits.product', 'piece.station', 'limits.quantity', 'limits.phase', 'limits.lsl', 'limits.usl', 'limits.target', 'limits.validFrom', 'limits.setBy', 'limits.setAt', 'limits.source']),
        el('tbody', {}, sorted.map((l, i) => el('tr', { 'data-limit': l.id, class: [l.withdrawn ? 'withdrawn' : null, i > 0 && key(sorted[i - 1]) === key(l) ? 'same-key' : null].filter(Boolean).join(' ') || null },
          el('td', { class: l.product ? null : 'none', text: l.product ?? t('limits.noProduct') }),
          el('td', { class: l.station ? null : 'none', text: l.station ?? t('limits.allStations') }),
          el('td', { text: withUnit(l.quantity) }),
          el('td', { class: 'num', text: String(l.phase) }),
          ...(l.withdrawn
            ? [el('td', { colspan: 3, class: 'withdrawn-note' }, el('span', { class: 'badge deleted', text: t('limits.withdrawn') }))]
            : [value(l.quantity, l.lsl), value(l.quantity, l.usl), value(l.quantity, l.target)].map((v) => el('td', { class: 'num', text: v }))),
          el('td', { class: 'time', text: localTime(l.validFrom) }),
          el('td', { text: l.setBy }),
          el('td', { class: 'time', text: utcTime(l.setAt) }),
          el('td', { text: sourceText(l.source) })))))
      : el('p', { class: 'state empty', text: t('limits.noLimits') }));
    if (engineer) box.append(toleranceForm());
    return box;
  }

  function toleranceForm() {
    const product = productSelect('tol-product', products, '');
    const station = el('input', { id: 'tol-station', maxlength: 64, autocomplete: 'off', spellcheck: 'false', placeholder: t('limits.allStations') });
    const q = quantitySelect('tol-quantity', 'air');
    const phase = phaseSelect('tol-phase', '1');
    const num = (id) => el('input', { id, inputmode: 'decimal', autocomplete: 'off', class: 'short' });
    const lsl = num('tol-lsl'), usl = num('tol-usl'), target = num('tol-target');
    const from = el('input', { id: 'tol-from', type: 'datetime-local', required: true });
    const form = el('form', { class: 'write set-limits', novalidate: true },
      el('h3', { text: t('limits.setLimits') }),
      el('div', { class: 'fields' }, field('tol-product', t('limits.product'), product), field('tol-station', t('limits.stationOrAll'), station),
        field('tol-quantity', t('limits.quantity'), q), field('tol-phase', t('limits.phase'), phase)),
      el('div', { class: 'fields' }, field('tol-lsl', t('limits.lsl'), lsl), field('tol-usl', t('limits.usl'), usl), field('tol-target', t('limits.target'), target),
        field('tol-from', t('limits.validFrom'), from),
        el('div', { class: 'actions' },
          el('button', { type: 'submit', class: 'primary', text: t('limits.set') }),
          el('button', { type: 'button', class: 'danger withdraw-limits', text: t('limits.withdraw'), onclick: () => send(true) }))),
      el('p', { class: 'muted', text: t('limits.formHelp') }));
    function send(withdraw) {
      const values = withdraw ? { lsl: null, usl: null, target: null } : { lsl: parseNumber(lsl.value), usl: parseNumber(usl.value), target: parseNumber(target.value) };
      for (const [k, input] of [['lsl', lsl], ['usl', usl], ['target', target]])
        if (Number.isNaN(values[k])) { notice(said.limits, 'error', t('limits.badNumber', { field: t(`limits.${k}`) })); input.focus(); return; }
      if (!withdraw && values.lsl === null && values.usl === null) { notice(said.limits, 'error', t('limits.needLimit')); lsl.focus(); return; }
      if (!from.value) { notice(said.limits, 'error', t('limits.needFrom')); from.focus(); return; }
      const body = { product: product.value || null, station: station.value.trim() || null, quantity: q.value, phase: Number(phase.value), ...values, validFrom: from.value };
      change(said.limits, '/api/tolerance-limits', body, t(withdraw ? 'limits.limitsWithdrawn' : 'limits.limitsSet', { quantity: quantityLabel(q.value), phase: phase.value }));
    }
    form.addEventListener('submit', (e) => { e.preventDefault(); send(false); });
    return form;
  }

  function importView() {
    const file = el('input', { id: 'import-file', type: 'file', accept: '.csv,text/csv' });
    const result = el('div', { class: 'import-result', 'aria-live': 'polite' });
    const form = el('form', { class: 'write import', novalidate: true },
      el('h3', { text: t('limits.import') }),
      el('p', { class: 'muted', text: t('limits.importHelp') }),
      el('div', { class: 'fields' }, field('import-file', t('limits.importFile'), file),
        el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: t('limits.importButton') }))),
      result);
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      const chosen = file.files[0];
      if (!chosen) { notice(result, 'error', t('limits.importNoFile')); file.focus(); return; }
      if (chosen.size > 64 * 1024) { notice(result, 'error', t('limits.importTooBig')); return; }
      let answer;
      try {
        answer = await api.postFile('/api/tolerance-limits/import', { file: chosen.name }, await chosen.arrayBuffer(), 'text/csv');
      } catch (error) {
        if (error.status === 401) return;
        const refused = error.body && Array.isArray(error.body.refused) ? error.body.refused : [];
        clear(result).append(el('p', { class: 'notice error', role: 'alert', text: refused.length
          ? t('limits.importRefused', { count: refused.length }) : error.status === 413 ? t('limits.importTooBig') : refusal(error) }));
        if (refused.length)
          result.append(el('table', { class: 'grid refused' }, el('caption', { text: t('limits.refusedCaption', { file: chosen.name }) }),
            heads(['limits.line', 'limits.reasonRefused']),
            el('tbody', {}, refused.map((r) => el('tr', {}, el('td', { class: 'num', text: String(r.line) }), el('td', { text: r.reason }))))));
        return;
      }
      file.value = '';
      await load({ keepImport: true });
      notice(result, 'info', t('limits.imported', { count: answer.imported, file: chosen.name, language: t(`limits.csvLang.${answer.language}`) }));
    });
    return form;
  }

  // ---- baselines
  function baselinesView(list) {
    const box = el('div');
    if (!list.length) { box.append(el('p', { class: 'state empty', text: t('limits.noBaselines') })); return box; }
    const bkey = (b) => `${b.station}\u0001${b.product ?? ''}\u0001${b.quantity}\u0001${b.phase}\u0001${b.chart}\u0001${b.n}`;
    const sorted = [...list].sort((a, b) => (bkey(a) < bkey(b) ? -1 : bkey(a) > bkey(b) ? 1 : a.validFrom < b.validFrom ? -1 : a.validFrom > b.validFrom ? 1 : a.id - b.id));
    const headKeys = ['piece.station', 'limits.product', 'limits.quantity', 'limits.phase', 'limits.chart', 'limits.validFrom', 'limits.basePeriod',
      'limits.baseLimits', 'limits.madeBy', 'limits.madeAt', 'limits.reason'];
    if (engineer) headKeys.push('accounts.actions');
    box.append(el('table', { class: 'grid baselines' }, el('caption', { text: t('limits.baselinesCaption') }), heads(headKeys),
      el('tbody', {}, sorted.map((b) => {
        const l = b.limits;
        const row = el('tr', { 'data-baseline': b.id, class: b.withdrawn ? 'withdrawn' : null },
          el('td', { text: b.station }), el('td', { class: b.product ? null : 'none', text: b.product ?? t('limits.noProduct') }),
          el('td', { text: withUnit(b.quantity) }), el('td', { class: 'num', text: String(b.phase) }),
          el('td', { text: t('limits.chartPlan', { chart: t(`cap.chart.${b.chart}`), n: b.n, every: b.everyPiece ? t('limits.everyPiece') : t('limits.everyMinutes', { minutes: b.every }) }) }),
          el('td', { class: 'time', text: localTime(b.validFrom) }),
          b.withdrawn ? el('td', { class: 'none', text: '–' }) : el('td', { text: t('limits.basePeriodText', { from: localTime(b.from), to: localTime(b.to), points: b.points, left: (b.leftOut || []).length }) }),
          b.withdrawn ? el('td', {}, el('span', { class: 'badge deleted', text: t('limits.withdrawn') }))
            : el('td', { text: l ? t('limits.baseLimitsText', { centre: stat(b.quantity, l.centre), lcl: stat(b.quantity, l.lcl), ucl: stat(b.quantity, l.ucl), method: methodText(l.sigmaMethod) }) : '–' }),
          el('td', { text: b.madeBy }), el('td', { class: 'time', text: utcTime(b.madeAt) }), el('td', { text: b.reason || '' }));
        if (engineer)
          row.append(el('td', {}, b.withdrawn ? null : el('button', { type: 'button', class: 'danger', text: t('limits.withdraw'), onclick: async () => {
            const answer = await dialogAsk(t('limits.withdrawBaseline', { station: b.station, quantity: quantityLabel(b.quantity), phase: b.phase }),
              [{ name: 'validFrom', label: t('limits.validFrom'), type: 'datetime-local' }, { name: 'reason', label: t('limits.reason') }], t('limits.withdraw'));
            if (!answer) return;
            change(said.baselines, '/api/baselines/withdraw', { station: b.station, product: b.product, quantity: b.quantity, phase: b.phase, chart: b.chart, n: b.n,
              validFrom: answer.validFrom, reason: answer.reason }, t('limits.baselineWithdrawn', { station: b.station }));
          } })));
        return row;
      }))));
    return box;
  }

  async function load({ keepImport = false } = {}) {
    for (const a of Object.values(areas)) if (a !== areas.importArea || !keepImport) loading(a);
    let answers;
    try {
      answers = await Promise.all(['/api/products', '/api/product-plan', '/api/tolerance-limits', '/api/baselines'].map((p) => api.get(p)));
    } catch (error) {
      if (ctx.alive() && error.status !== 401) {
        for (const a of Object.values(areas)) clear(a);
        failed(areas.products, error, () => load());
      }
      return;
    }
    if (!ctx.alive()) return;
    const [p, plan, limits, baselines] = answers;
    products = p.products;
    clear(areas.products).append(productsView(products));
    clear(areas.plan).append(planView(plan.plan));
    clear(areas.limits).append(limitsView(limits.limits));
    if (!keepImport) { clear(areas.importArea); if (engineer) areas.importArea.append(importView()); }
    clear(areas.baselines).append(baselinesView(baselines.baselines));
  }
  load();
}
