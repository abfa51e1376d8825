// A drop zone for files with a button that opens the file picker, and the
// upload that follows with its byte progress. Used by the plugins and mods
// tab and by the datapacks tab.
import { h } from './dom.js';
import { apiUpload } from './api.js';
import { toast, toastError } from './widgets.js';
import { fmtSize } from './format.js';

export function progressBar() {
  return h('div', { class: 'upload-progress', hidden: true }, h('div', { class: 'bar' }), h('span', { class: 'label' }));
}

function showProgress(el, sent, total) {
  el.hidden = false;
  el.querySelector('.bar').style.width = total > 0 ? `${Math.round((sent / total) * 100)}%` : '0';
  el.querySelector('.label').textContent = total > 0 && sent >= total ? '저장하는 중…' : `${fmtSize(sent)} / ${fmtSize(total)}`;
}

// onFiles(files) hears of the files dropped or picked.
export function dropZone({ className, accept, text, buttonLabel, inputName, progress, onFiles }) {
  const input = h('input', { type: 'file', accept, multiple: true, hidden: true, name: inputName,
    onchange: () => { onFiles([...input.files]); input.value = ''; } });
  const zone = h('div', { class: ['drop-zone', className] },
    h('p', null, text),
    h('button', { class: 'btn', onclick: () => input.click() }, buttonLabel),
    input, progress);
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    onFiles([...e.dataTransfer.files]);
  });
  return zone;
}

// Sends the files as the form field "files", toasts what was saved and each
// refusal, and answers the response (null when the upload failed as a whole).
export async function uploadFiles(path, files, progress) {
  const form = new FormData();
  for (const f of files) form.append('files', f, f.name);
  showProgress(progress, 0, 0);
  let answer = null;
  try {
    answer = await apiUpload(path, form, (sent, total) => showProgress(progress, sent, total));
    const saved = answer.saved || [];
    if (saved.length) toast(`넣었습니다: ${saved.join(', ')}`, 'ok');
    for (const text of answer.errors || []) toast(text, 'error');
  } catch (err) {
    toastError(err);
  }
  progress.hidden = true;
  return answer;
}
