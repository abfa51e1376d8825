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

// The range of the memory slider for a machine with `totalRam` MB (8192 when
// unknown): 1 GB up to what leaves 1 GB to the system, at least 2 GB and at
// most 64 GB, in 512 MB steps.
export function memoryBounds(totalRam) {
  const total = Number(totalRam) > 0 ? Number(totalRam) : 8192;
  return { min: 1024, max: Math.max(2048, Math.min(total - 1024, 65536)), step: 512, total };
}
