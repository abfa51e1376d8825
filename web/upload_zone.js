// A drop zone for files: drag them onto it or pick them with its button; a
// byte progress bar shows while they are sent. `onFiles(files, progress)`
// does the upload; `progress` is the element to pass to showUploadProgress.
import { h } from './dom.js';
import { fmtSize } from './format.js';

export function uploadZone({ accept, text, button, name, onFiles, progress = null, className = '' }) {
  const bar = progress || h('div', { class: 'upload-progress', hidden: true }, h('div', { class: 'bar' }), h('span', { class: 'label' }));
  const input = h('input', { type: 'file', accept, multiple: true, hidden: true, name,
    onchange: () => { onFiles([...input.files], bar); input.value = ''; } });
  const zone = h('div', { class: ['drop-zone', className] },
    h('p', null, text),
    h('button', { class: 'btn', onclick: () => input.click() }, button),
    input, bar);
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    onFiles([...e.dataTransfer.files], bar);
  });
  return zone;
}

export function showUploadProgress(el, sent, total) {
  el.hidden = false;
  el.querySelector('.bar').style.width = total > 0 ? `${Math.round((sent / total) * 100)}%` : '0';
  el.querySelector('.label').textContent = total > 0 && sent >= total ? '저장하는 중…' : `${fmtSize(sent)} / ${fmtSize(total)}`;
}
