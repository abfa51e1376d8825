// Small form pieces shared by the dialogs.
import { h } from './dom.js';

export function field(label, control, ...notes) {
  return h('label', { class: 'field' }, h('span', { class: 'field-label' }, label), control, notes);
}

// A labelled on/off switch; returns {el, input}.
export function switchRow(label, on, hint = '') {
  const input = h('input', { type: 'checkbox', class: 'switch-input', checked: on });
  const el = h('label', { class: 'switch-row' },
    input, h('span', { class: 'switch', 'aria-hidden': 'true' }),
    h('span', { class: 'switch-text' }, h('span', null, label), hint ? h('span', { class: 'field-note' }, hint) : null));
  return { el, input };
}

// A version or loader option: its label (or id) and its badge.
export function optionLabel(v) {
  const text = v.label || v.id;
  return v.tag ? `${text} · ${v.tag}` : text;
}
