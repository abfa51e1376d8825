// Pieces shared by the flows of the create-server dialog: the EULA row, the
// memory slider and sending a creation with its button busy meanwhile.
import { h } from './dom.js';
import { fmtMem } from './format.js';
import { field } from './forms.js';
import { store, putServer, selectServer } from './store.js';
import { toast, toastError } from './widgets.js';

const EULA_URL = 'https://aka.ms/MinecraftEULA';
const CREATED_TEXT = '서버를 만들었습니다. 설치가 끝날 때까지 기다려 주세요';

export function eulaRow(input) {
  return h('label', { class: 'eula-row' }, input,
    h('span', null, '마인크래프트 ', h('a', { href: EULA_URL, target: '_blank', rel: 'noreferrer' }, 'EULA(최종 사용자 라이선스 약관)'), '에 동의합니다'));
}

// A memory slider over `range` ({min, max, start}) in 512 MB steps; sets form.ram.
export function memoryField(form, range) {
  const label = h('span', { class: 'range-value num' }, fmtMem(range.start));
  const paint = () => {
    label.textContent = fmtMem(form.ram.value);
    form.ram.style.setProperty('--fill', `${((form.ram.value - range.min) / (range.max - range.min)) * 100}%`);
  };
  form.ram = h('input', { id: 'create-ram', type: 'range', min: range.min, max: range.max, step: 512, oninput: paint });
  form.ram.value = String(range.start);
  paint();
  return field('메모리', h('div', { class: 'range-row' }, form.ram, label),
    h('div', { class: 'field-note' }, `이 컴퓨터의 메모리 ${fmtMem(Number(store.app.totalRam) || 8192)} 중에서 서버가 쓸 만큼을 고릅니다.`));
}

// Runs send() → the new server's summary with form.submit showing busyLabel;
// on success closes the dialog and selects the new server on its console.
export async function sendCreation(dialog, form, busyLabel, send) {
  const label = form.submit.textContent;
  form.busy = true;
  form.submit.disabled = true;
  form.submit.textContent = busyLabel;
  try {
    const summary = await send();
    dialog.close();
    if (!store.servers[summary.id]) putServer(summary);
    selectServer(summary.id, 'console');
    toast(CREATED_TEXT, 'success');
  } catch (err) {
    toastError(err);
    form.busy = false;
    form.submit.textContent = label;
    form.update();
  }
}
