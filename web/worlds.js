// The worlds tab: the server's worlds with their operations, a new world,
// imports from this PC's single-player saves, and uploads of world folders
// and archives with byte progress.
import { h, fill } from './dom.js';
import { api, apiUpload, serverPath, withToken } from './api.js';
import { store, isActive, isBedrock } from './store.js';
import { toast, toastError, modal, confirmBox, promptBox } from './widgets.js';
import { act, openServerPath } from './header.js';
import { typeIconURL } from './icons.js';
import { fmtSize, fmtDate, cmpVer } from './format.js';

const MISSING_TEXT = '아직 만들어지지 않았습니다. 서버를 시작하면 새로 만들어집니다.';
const TYPES = [['normal', '기본'], ['flat', '평지'], ['large_biomes', '큰 생물군계'], ['amplified', '증폭']];

let cur = null;  // { id, body, data }
// The running upload's progress element, kept when the tab redraws (the
// server's busy label changes as the upload starts and ends).
let uploading = null;  // { id, el }

export function mountWorlds(body, s) {
  cur = { id: s.id, body, data: null };
  fill(body, h('div', { class: 'worlds-tab' }, h('p', { class: 'muted' }, '불러오는 중…')));
  load(s);
}

async function load(s) {
  const mine = cur;
  try {
    const data = await api(serverPath(s.id, '/worlds'));
    if (cur !== mine) return;
    mine.data = data;
    draw(s);
  } catch (err) {
    toastError(err);
  }
}

function draw(s) {
  const { data, body } = cur;
  fill(body, h('div', { class: 'worlds-tab' },
    restartStrip(s),
    h('div', { class: 'worlds-actions' },
      h('button', { class: 'btn primary', onclick: () => createDialog(s) }, '새 월드 만들기'),
      h('button', { class: 'btn', onclick: () => savesDialog(s) }, isBedrock(s) ? '이 PC의 베드락 월드 가져오기' : '이 PC의 싱글플레이 월드 가져오기'),
      h('button', { class: 'btn', onclick: () => openServerPath(s.id, 'folder') }, '서버 폴더 열기')),
    dropZone(s),
    h('ul', { class: 'world-list' }, data.worlds.map((w) => worldRow(s, w)))));
}

function restartStrip(s) {
  if (!store.worldRestart[s.id]) return null;
  return h('div', { class: 'strip warn' }, '바뀐 내용은 서버를 다시 시작하면 적용됩니다.',
    h('button', { class: 'btn', onclick: () => act(s, 'restart') }, '지금 재시작'));
}

function newerThanServer(w) {
  const server = cur.data.mcVersion;
  return !!(w.version && server && /^\d/.test(w.version) && cmpVer(w.version, server) > 0);
}

function worldRow(s, w) {
  const icon = w.hasIcon
    ? withToken(serverPath(s.id, `/worlds-icon?folder=${encodeURIComponent(w.folder)}&v=${w.lastPlayed}`))
    : typeIconURL(isBedrock(s) ? 'bedrock' : 'vanilla');
  const title = w.name && w.name !== w.folder ? w.name : w.folder;
  const facts = w.missing ? [MISSING_TEXT]
    : [w.name && w.name !== w.folder ? w.folder : null, w.version, fmtSize(w.size), w.lastPlayed ? fmtDate(w.lastPlayed) : null].filter(Boolean);
  return h('li', { class: ['world-row', w.active && 'active'], dataset: { folder: w.folder } },
    h('img', { class: 'world-icon', src: icon, alt: '' }),
    h('div', { class: 'world-main' },
      h('div', { class: 'world-title' }, title,
        w.active ? h('span', { class: 'badge ok' }, '사용 중') : null,
        newerThanServer(w) ? h('span', { class: 'badge warn' }, '서버보다 새 버전') : null),
      h('div', { class: 'world-facts muted' }, facts.join(' · ')),
      w.levelError ? h('div', { class: 'world-error error-text' }, w.levelError) : null),
    w.missing ? null : h('div', { class: 'world-buttons' },
      w.active ? null : h('button', { class: 'btn primary', onclick: () => activate(s, w) }, '이 월드 사용'),
      h('button', { class: 'btn', onclick: () => backupWorld(s, w) }, '백업'),
      h('button', { class: 'btn', onclick: () => copy(s, w) }, '복제'),
      h('button', { class: 'btn', onclick: () => rename(s, w) }, '이름 바꾸기'),
      w.active ? null : h('button', { class: 'btn danger', onclick: () => remove(s, w) }, '삭제')));
}

// Runs one world operation; a refusal because the server runs offers to stop it.
async function run(s, op, body, done) {
  try {
    const answer = await api(serverPath(s.id, `/worlds/${op}`), { method: 'POST', body });
    if (answer && answer.restartNeeded) store.worldRestart[s.id] = true;
    if (done) done(answer);
  } catch (err) {
    if (err.body && err.body.serverRunning) offerStop(s, err.message);
    else toastError(err);
  }
  if (cur && cur.id === s.id) load(s);
}

async function offerStop(s, text) {
  const ok = await confirmBox({ title: '서버가 켜져 있습니다', text: [text, '서버를 지금 끌까요?'], okLabel: '서버 끄기', danger: true });
  if (ok) act(s, 'stop');
}

async function activate(s, w) {
  if (newerThanServer(w)) {
    const ok = await confirmBox({ title: '새 버전 월드', text: `이 월드는 서버(${cur.data.mcVersion})보다 새 버전(${w.version})에서 저장되었습니다. 그래도 사용할까요?`, okLabel: '사용' });
    if (!ok) return;
  }
  run(s, 'activate', { folder: w.folder }, () => toast(`사용할 월드를 바꿨습니다: ${w.folder}`));
}

async function copy(s, w) {
  const name = await promptBox({ title: '월드 복제', text: '새 월드 이름', value: `${w.folder}_복사본` });
  if (name !== null) run(s, 'copy', { folder: w.folder, newName: name }, (a) => toast(`복제했습니다: ${a.folder}`));
}

async function rename(s, w) {
  const name = await promptBox({ title: '이름 바꾸기', text: '새 월드 이름', value: w.folder });
  if (name !== null && name !== w.folder) run(s, 'rename', { folder: w.folder, newName: name });
}

async function remove(s, w) {
  const ok = await confirmBox({ title: '월드 삭제', text: `'${w.folder}' 월드를 지웁니다. 되돌릴 수 없습니다.`, okLabel: '삭제', danger: true });
  if (ok) run(s, 'delete', { folder: w.folder });
}

function backupWorld(s, w) {
  api(serverPath(s.id, '/backups/create'), { method: 'POST', body: { world: w.folder } })
    .then(() => toast('월드를 백업했습니다')).catch(toastError);
}

function createDialog(s) {
  const name = h('input', { type: 'text', class: 'input', placeholder: '월드 이름', name: 'world-name' });
  const seed = h('input', { type: 'text', class: 'input', placeholder: '시드 (비워 두면 무작위)', name: 'world-seed' });
  const type = isBedrock(s) ? null : h('select', { class: 'input', name: 'world-type' }, TYPES.map(([k, label]) => h('option', { value: k }, label)));
  const submit = () => {
    m.close();
    run(s, 'create', { newName: name.value, seed: seed.value, type: type ? type.value : '' });
  };
  const m = modal({
    title: '새 월드 만들기',
    body: [name, seed, type],
    foot: [h('button', { class: 'btn btn-cancel', onclick: () => m.close() }, '취소'),
      h('button', { class: 'btn btn-ok primary', onclick: submit }, '만들기')],
  });
}

async function savesDialog(s) {
  const edition = isBedrock(s) ? 'bedrock' : 'java';
  let data;
  try { data = await api(`/api/saves?edition=${edition}`); } catch (err) { return toastError(err); }
  const rows = data.saves.map((w) => h('li', { class: 'world-row' },
    h('img', { class: 'world-icon', alt: '', src: w.hasIcon ? withToken(`/api/saves/icon?edition=${edition}&folder=${encodeURIComponent(w.folder)}`) : typeIconURL('vanilla') }),
    h('div', { class: 'world-main' }, h('div', { class: 'world-title' }, w.name || w.folder),
      h('div', { class: 'world-facts muted' }, [w.version, fmtSize(w.size)].filter(Boolean).join(' · '))),
    h('button', { class: 'btn primary', onclick: () => { m.close(); run(s, 'import-save', { folder: w.folder }, imported(s)); } }, '가져오기')));
  const m = modal({
    title: '이 PC의 월드 가져오기', wide: true,
    body: rows.length ? h('ul', { class: 'world-list' }, rows) : h('p', { class: 'muted' }, `월드가 없습니다 (${data.dir})`),
  });
}

// After an import: offer the new world for use unless the server runs.
const imported = (s) => async (answer) => {
  if (!answer || !answer.folder) return;
  toast(`월드를 가져왔습니다: ${answer.folder}`);
  if (isActive(store.servers[s.id])) return;
  const ok = await confirmBox({ title: '월드를 가져왔습니다', text: `'${answer.folder}' 월드를 바로 사용할까요?`, okLabel: '이 월드 사용' });
  if (ok) run(s, 'activate', { folder: answer.folder });
};

function dropZone(s) {
  const progress = uploading && uploading.id === s.id ? uploading.el
    : h('div', { class: 'upload-progress', hidden: true }, h('div', { class: 'bar' }), h('span', { class: 'label' }));
  const fileInput = h('input', { type: 'file', accept: isBedrock(s) ? '.zip,.mcworld' : '.zip', hidden: true, name: 'world-file',
    onchange: () => { if (fileInput.files[0]) uploadArchive(s, fileInput.files[0], progress); fileInput.value = ''; } });
  const folderInput = h('input', { type: 'file', webkitdirectory: '', multiple: true, hidden: true, name: 'world-folder',
    onchange: () => { uploadFolder(s, [...folderInput.files].map((f) => [f.webkitRelativePath || f.name, f]), progress); folderInput.value = ''; } });
  const zone = h('div', { class: 'drop-zone' },
    h('p', null, isBedrock(s) ? '월드 폴더나 .zip, .mcworld 파일을 여기에 끌어다 놓으세요' : '월드 폴더나 .zip 파일을 여기에 끌어다 놓으세요'),
    h('div', { class: 'worlds-actions' },
      h('button', { class: 'btn', onclick: () => folderInput.click() }, '폴더 올리기'),
      h('button', { class: 'btn', onclick: () => fileInput.click() }, '압축 파일 올리기')),
    fileInput, folderInput, progress);
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) uploadArchive(s, file, progress);
  });
  return zone;
}

function showProgress(el, sent, total) {
  el.hidden = false;
  const done = total > 0 && sent >= total;
  el.querySelector('.bar').style.width = total > 0 ? `${Math.round((sent / total) * 100)}%` : '0';
  el.querySelector('.label').textContent = done ? '월드 정리하는 중…' : `${fmtSize(sent)} / ${fmtSize(total)}`;
}

function uploadArchive(s, file, progress) {
  const lower = file.name.toLowerCase();
  if (!(lower.endsWith('.zip') || (isBedrock(s) && lower.endsWith('.mcworld')))) {
    return toast(isBedrock(s) ? '월드는 폴더나 .zip, .mcworld 파일로 넣어 주세요' : '월드는 폴더나 .zip 파일로 넣어 주세요', 'error');
  }
  const form = new FormData();
  form.append('file', file, file.name);
  send(s, '/worlds-upload', form, progress);
}

function uploadFolder(s, entries, progress) {
  const form = new FormData();
  let n = 0;
  for (const [path, file] of entries) {
    if (path.split('/').pop() === 'session.lock') continue;
    form.append('path', path);
    form.append('file', file, file.name);
    n++;
  }
  if (n === 0) return toast('보낼 파일이 없습니다', 'error');
  send(s, '/worlds-upload-folder', form, progress);
}

async function send(s, route, form, progress) {
  if (uploading) return toast('다른 월드를 올리는 중입니다. 끝난 뒤에 다시 시도해 주세요', 'error');
  uploading = { id: s.id, el: progress };
  showProgress(progress, 0, 0);
  try {
    const answer = await apiUpload(serverPath(s.id, route), form, (sent, total) => showProgress(progress, sent, total));
    progress.hidden = true;
    uploading = null;
    await imported(s)(answer);
  } catch (err) {
    progress.hidden = true;
    toastError(err);
  }
  uploading = null;
  if (cur && cur.id === s.id) load(s);
}
