// Toasts, modal dialogs, confirmation and prompt boxes.
import { h, $ } from './dom.js';

const TOAST_MS = 3500;
const ERROR_TOAST_MS = 7000;

export function toast(text, type = 'info') {
  const box = $('#toasts');
  if (!box || !text) return;
  const el = h('div', { class: ['toast', type], role: type === 'error' ? 'alert' : 'status' }, String(text));
  box.append(el);
  setTimeout(() => {
    el.classList.add('leaving');
    setTimeout(() => el.remove(), 250);
  }, type === 'error' ? ERROR_TOAST_MS : TOAST_MS);
}

export const toastError = (err) => toast(err && err.message ? err.message : String(err), 'error');

const openModals = [];

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

const focusables = (box) => [...box.querySelectorAll(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);

// A modal with a title, a close button (unless sticky), a body and an
// optional footer. Escape and a click on the backdrop close it unless sticky.
// While open it keeps the keyboard focus inside; on closing it gives the
// focus back to what had it before. Returns {el, body, foot, close}.
export function modal({ title, body = [], foot = null, sticky = false, wide = false, onClose = null, className = '' }) {
  const bodyEl = h('div', { class: 'modal-body' }, body);
  const footEl = foot ? h('div', { class: 'modal-foot' }, foot) : null;
  const opener = document.activeElement;
  const box = h('div', { class: ['modal', wide && 'wide', className], role: 'dialog', 'aria-modal': 'true', 'aria-label': title, tabindex: '-1' },
    h('div', { class: 'modal-head' },
      h('h2', { class: 'modal-title' }, title),
      sticky ? null : h('button', { class: 'icon-btn modal-close', 'aria-label': '닫기', title: '닫기', onclick: () => close() }, '✕')),
    bodyEl, footEl);
  const backdrop = h('div', { class: 'modal-backdrop' }, box);
  let closed = false;
  const entry = { sticky, box, close: () => close() };
  function close() {
    if (closed) return;
    closed = true;
    const hadFocus = box.contains(document.activeElement);
    backdrop.remove();
    openModals.splice(openModals.indexOf(entry), 1);
    if (hadFocus || document.activeElement === document.body) giveFocusBack(opener);
    if (onClose) onClose();
  }
  backdrop.addEventListener('mousedown', (e) => {
    if (e.target === backdrop && !sticky) close();
  });
  document.body.append(backdrop);
  openModals.push(entry);
  const first = box.querySelector('input[type=text], input:not([type]), input[type=search], textarea');
  (first || box).focus();
  return { el: box, body: bodyEl, foot: footEl, close, isOpen: () => !closed };
}

function giveFocusBack(el) {
  const top = openModals[openModals.length - 1];
  if (el && el.isConnected && el !== document.body && (!top || top.box.contains(el))) el.focus({ preventScroll: true });
  else if (top) top.box.focus();
}

// Tab and Shift+Tab go round the top modal's controls.
function keepTabInside(e, box) {
  const list = focusables(box);
  e.preventDefault();
  if (!list.length) return box.focus();
  const at = list.indexOf(document.activeElement);
  const next = at < 0 ? (e.shiftKey ? list.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + list.length) % list.length;
  list[next].focus();
}

document.addEventListener('keydown', (e) => {
  if (openModals.length === 0) return;
  const top = openModals[openModals.length - 1];
  if (e.key === 'Tab') return keepTabInside(e, top.box);
  if (e.key === 'Escape' && !top.sticky) {
    e.preventDefault();
    top.close();
  }
});

// Focus that lands outside the top modal (a click through, a script) goes back in.
document.addEventListener('focusin', (e) => {
  const top = openModals[openModals.length - 1];
  if (top && !top.box.contains(e.target)) top.box.focus();
});

// Resolves true only through its OK button.
export function confirmBox({ title, text = '', okLabel = '확인', danger = false }) {
  return new Promise((resolve) => {
    let answer = false;
    const paragraphs = (Array.isArray(text) ? text : [text]).filter(Boolean).map((t) => h('p', null, t));
    const m = modal({
      title,
      body: paragraphs,
      foot: [
        h('button', { class: 'btn btn-cancel', onclick: () => m.close() }, '취소'),
        h('button', { class: ['btn', 'btn-ok', danger ? 'danger' : 'primary'], onclick: () => { answer = true; m.close(); } }, okLabel),
      ],
      onClose: () => resolve(answer),
    });
    // A dangerous answer is never the one a stray Enter gives.
    m.foot.querySelector(danger ? '.btn-cancel' : '.btn-ok').focus();
  });
}

// Resolves to the trimmed text, or null when cancelled.
export function promptBox({ title, text = '', value = '', placeholder = '', okLabel = '확인' }) {
  return new Promise((resolve) => {
    let answer = null;
    const input = h('input', { type: 'text', class: 'input', value, placeholder });
    const submit = () => { answer = input.value.trim(); m.close(); };
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') submit(); });
    const m = modal({
      title,
      body: [text ? h('p', null, text) : null, input],
      foot: [
        h('button', { class: 'btn btn-cancel', onclick: () => m.close() }, '취소'),
        h('button', { class: 'btn btn-ok primary', onclick: submit }, okLabel),
      ],
      onClose: () => resolve(answer),
    });
    input.select();
  });
}

export function closeAllModals() {
  for (const m of [...openModals]) m.close();
}

// A picture, or the first letter of the name on a tile when there is none or
// it does not load.
// `onFail` hears of a picture that did not load.
export function letterIcon(url, name, className, onFail = null) {
  const tile = h('span', { class: `${className} letter-tile`, 'aria-hidden': 'true' }, (String(name || '?').trim()[0] || '?').toUpperCase());
  if (!url) return tile;
  const img = h('img', { class: className, src: url, alt: '', loading: 'lazy' });
  img.addEventListener('error', () => { img.replaceWith(tile); if (onFail) onFail(); }, { once: true });
  return img;
}
