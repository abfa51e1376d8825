// The datapacks and resource pack tab of a Java server. Datapacks: the active
// world's packs with their switches and deletion, a drop zone for .zip files,
// the Modrinth search, and after changes on a running server a strip that
// sends the reload command. Resource pack: the pack offered to players, the
// "required" switch, a download link to set, and the Modrinth search.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { isActive } from './store.js';
import { toast, toastError, confirmBox, letterIcon } from './widgets.js';
import { fmtSize } from './format.js';
import { searchCard, newestOnly } from './modrinth_search.js';
import { dropZone, progressBar, uploadFiles } from './upload_zone.js';

let cur = null;  // { id, body, list, rp, failed }
// Kept across redraws of the tab (it is redrawn as the server starts and
// stops and while the link is checked): the search cards, the link typed,
// the running upload and the servers whose datapacks wait for a reload.
let cards = null;  // { key, datapacks, resourcepack }
let linkBox = null;  // { id, el }
let uploading = null;  // { id, el }
const reloadWanted = new Set();

export function mountPacks(body, s) {
  const same = cur && cur.id === s.id;
  cur = { id: s.id, body, list: same ? cur.list : null, rp: same ? cur.rp : null, failed: false };
  if (!isActive(s)) reloadWanted.delete(s.id);
  draw(s);
  loadPacks(s);
  loadResourcePack(s);
}

const mine = (s) => !!cur && cur.id === s.id && cur.body.dataset.tab === 'packs';

// A redraw may ask again before an earlier answer came: only the newest
// request's answer is drawn, so an answer read before a change never
// replaces one read after it.
const packRequests = newestOnly();
async function loadPacks(s) {
  const ticket = packRequests.begin();
  try {
    const list = await api(serverPath(s.id, '/datapacks'));
    if (!mine(s) || !packRequests.isNewest(ticket)) return;
    cur.list = list;
    cur.failed = false;
    draw(s);
  } catch (err) {
    if (!packRequests.isNewest(ticket)) return;
    toastError(err);
    if (!mine(s) || cur.list) return;
    cur.failed = true;
    draw(s);
  }
}

const rpRequests = newestOnly();
async function loadResourcePack(s) {
  const ticket = rpRequests.begin();
  try {
    const rp = await api(serverPath(s.id, '/resourcepack'));
    if (!mine(s) || !rpRequests.isNewest(ticket)) return;
    cur.rp = rp;
    draw(s);
  } catch (err) {
    toastError(err);
  }
}

// After a datapack change: a running server picks it up with a reload.
function packsChanged(s, answer) {
  if (answer && answer.restartNeeded) reloadWanted.add(s.id);
  if (mine(s)) loadPacks(s);
}

function draw(s) {
  fill(cur.body, h('div', { class: 'packs-tab' },
    h('section', { class: 'packs-section' },
      h('h2', { class: 'packs-heading' }, '데이터팩'),
      reloadWanted.has(s.id) ? reloadStrip(s) : null,
      h('div', { class: 'addons-columns' },
        h('div', { class: 'addons-left' }, datapackCard(s), datapackDrop(s)),
        h('div', { class: 'addons-right' }, searchCards(s).datapacks.el))),
    h('section', { class: 'packs-section' },
      h('h2', { class: 'packs-heading' }, '서버 리소스팩'),
      h('div', { class: 'addons-columns' },
        h('div', { class: 'addons-left' }, resourcePackCard(s)),
        h('div', { class: 'addons-right' }, searchCards(s).resourcepack.el)))));
}

function reloadStrip(s) {
  return h('div', { class: 'strip warn packs-reload' }, '바뀐 데이터팩은 다시 불러오면 바로 적용됩니다.',
    h('button', { class: 'btn', onclick: () => reloadNow(s) }, '지금 적용'));
}

async function reloadNow(s) {
  const command = (cur.list && cur.list.reload) || 'reload';
  try {
    await api(serverPath(s.id, '/command'), { method: 'POST', body: { command } });
    reloadWanted.delete(s.id);
    toast(`데이터팩을 다시 불러오라고 보냈습니다 (${command})`, 'ok');
    if (mine(s)) draw(s);
  } catch (err) {
    toastError(err);
  }
}

function searchCards(s) {
  const key = `${s.id}|${s.mcVersion}`;
  if (!cards || cards.key !== key) {
    const resourcepack = searchCard({
      server: s,
      kind: 'resourcepack',
      labels: { install: '적용', installed: '적용됨' },
      install: (hit, force) => api(serverPath(s.id, '/resourcepack'), { method: 'POST', body: { projectId: hit.project_id, force } }),
      onInstalled: (answer) => resourcePackSet(s, answer),
    });
    const datapacks = searchCard({ server: s, kind: 'datapacks', onInstalled: (answer) => packsChanged(s, answer) });
    cards = { key, datapacks, resourcepack };
  }
  return cards;
}

function datapackCard(s) {
  const data = cur.list;
  const packs = data ? data.packs || [] : null;
  const head = h('div', { class: 'addons-head' },
    h('h3', null, packs ? `데이터팩 ${packs.length}개` : '데이터팩'),
    data ? h('span', { class: 'muted packs-world' }, `월드: ${data.world}`) : null);
  let rows;
  if (!data && cur.failed) {
    rows = h('p', { class: 'muted' }, '목록을 불러오지 못했습니다. ',
      h('button', { class: 'btn small', onclick: () => loadPacks(s) }, '다시 불러오기'));
  } else if (!data) rows = h('p', { class: 'muted' }, '불러오는 중…');
  else if (!packs.length) rows = h('p', { class: 'muted addons-empty' }, '아직 넣은 데이터팩이 없습니다. 오른쪽에서 찾아 설치하거나 .zip 파일을 아래에 끌어다 놓으세요.');
  else rows = h('ul', { class: 'addon-list' }, packs.map((p) => datapackRow(s, p)));
  return h('div', { class: 'addons-card' }, head, rows);
}

function datapackRow(s, p) {
  const toggle = h('input', { type: 'checkbox', class: 'switch-input', checked: p.enabled, name: 'datapack-enabled', 'aria-label': `${p.name} 사용` });
  toggle.addEventListener('change', () => setEnabled(s, p, toggle.checked));
  return h('li', { class: ['addon-row', 'datapack-row', !p.enabled && 'off'], dataset: { file: p.file } },
    letterIcon(p.icon, p.name, 'addon-icon'),
    h('div', { class: 'addon-main' },
      h('div', { class: 'addon-title' }, h('span', { class: 'addon-name' }, p.name),
        p.folder ? h('span', { class: 'badge packs-folder-badge' }, '폴더') : null),
      p.description ? h('div', { class: 'packs-desc' }, p.description) : null,
      h('div', { class: 'addon-facts muted' }, `${p.file} · ${fmtSize(p.size)}`)),
    h('div', { class: 'addon-buttons' },
      h('label', { class: 'addon-switch', title: p.enabled ? '켜짐' : '꺼짐' }, toggle,
        h('span', { class: 'switch', 'aria-hidden': 'true' })),
      h('button', { class: 'btn small danger-outline addon-delete', onclick: () => removePack(s, p) }, '삭제')));
}

async function setEnabled(s, p, enabled) {
  try {
    packsChanged(s, await api(serverPath(s.id, '/datapacks/toggle'), { method: 'POST', body: { file: p.file, enabled } }));
  } catch (err) {
    toastError(err);
    packsChanged(s, null);
  }
}

async function removePack(s, p) {
  const ok = await confirmBox({ title: '데이터팩 삭제', text: `'${p.name}' (${p.file}) 을(를) 지울까요? 되돌릴 수 없습니다.`, okLabel: '삭제', danger: true });
  if (!ok) return;
  try {
    const answer = await api(serverPath(s.id, '/datapacks/delete'), { method: 'POST', body: { file: p.file } });
    toast(`지웠습니다: ${p.name}`, 'ok');
    if (p.projectId && cards) cards.datapacks.setInstalled(p.projectId, false);
    packsChanged(s, answer);
  } catch (err) {
    toastError(err);
  }
}

function datapackDrop(s) {
  const progress = uploading && uploading.id === s.id ? uploading.el : progressBar();
  return dropZone({ className: 'packs-drop', accept: '.zip', text: '데이터팩 .zip 파일을 여기에 끌어다 놓으세요',
    buttonLabel: '.zip 파일 고르기', inputName: 'datapack-files', progress, onFiles: (files) => upload(s, files, progress) });
}

async function upload(s, files, progress) {
  if (!files.length) return;
  if (uploading) return toast('다른 파일을 올리는 중입니다. 끝난 뒤에 다시 시도해 주세요', 'error');
  uploading = { id: s.id, el: progress };
  const answer = await uploadFiles(serverPath(s.id, '/datapacks/upload'), files, progress);
  if (answer) packsChanged(s, answer);
  uploading = null;
}

// ---- resource pack

function resourcePackSet(s, answer) {
  const before = cur && cur.rp && cur.rp.pack.projectId;
  if (before && cards && before !== answer.pack.projectId) cards.resourcepack.setInstalled(before, false);
  if (answer.restartNeeded) toast('서버를 다시 시작하면 접속하는 플레이어에게 새 리소스팩이 적용됩니다');
  if (!mine(s)) return;
  // The answer holds the new state: drawn at once, and a read begun before
  // the change can no longer replace it.
  rpRequests.begin();
  cur.rp = { ...(cur.rp || {}), pack: answer.pack };
  draw(s);
}

async function postResourcePack(s, body) {
  try {
    const answer = await api(serverPath(s.id, '/resourcepack'), { method: 'POST', body });
    resourcePackSet(s, answer);
    return answer;
  } catch (err) {
    toastError(err);
    if (mine(s)) loadResourcePack(s);
    return null;
  }
}

function resourcePackCard(s) {
  const rp = cur.rp;
  if (!rp) return h('div', { class: 'addons-card packs-rp' }, h('h3', null, '지금 리소스팩'), h('p', { class: 'muted' }, '불러오는 중…'));
  const { pack } = rp;
  const busy = s.busy === '리소스팩 확인 중';
  const required = h('input', { type: 'checkbox', class: 'switch-input', checked: pack.required, name: 'resourcepack-required',
    disabled: !pack.url, 'aria-label': '리소스팩을 받아야만 접속' });
  required.addEventListener('change', () => postResourcePack(s, { required: required.checked }));
  return h('div', { class: 'addons-card packs-rp' },
    h('div', { class: 'addons-head' }, h('h3', null, '지금 리소스팩')),
    pack.url ? currentPack(s, pack) : h('p', { class: 'muted packs-rp-none' }, '정해진 리소스팩이 없습니다. 아래에 주소를 넣거나 오른쪽에서 골라 주세요.'),
    h('label', { class: 'packs-required' },
      h('span', { class: 'addon-switch' }, required, h('span', { class: 'switch', 'aria-hidden': 'true' })),
      h('span', null, '리소스팩을 받아야만 접속할 수 있게 (필수)')),
    linkForm(s, busy),
    rp.crossplay ? h('p', { class: 'strip packs-crossplay' }, '베드락으로 접속한 플레이어는 자바 리소스팩을 받지 않습니다.') : null);
}

function currentPack(s, pack) {
  return h('div', { class: 'addon-row packs-current' },
    letterIcon(pack.icon, pack.title || 'R', 'addon-icon'),
    h('div', { class: 'addon-main' },
      h('div', { class: 'addon-title' }, h('span', { class: 'addon-name' }, pack.title || '주소로 넣은 리소스팩'),
        pack.version ? h('span', { class: 'addon-version muted' }, pack.version) : null),
      h('div', { class: 'addon-facts muted packs-url', title: pack.url }, pack.url),
      pack.size ? h('div', { class: 'addon-facts muted' }, fmtSize(pack.size)) : null),
    h('div', { class: 'addon-buttons' },
      h('button', { class: 'btn small danger-outline packs-rp-remove', onclick: () => clearPack(s, pack) }, '빼기')));
}

async function clearPack(s, pack) {
  const ok = await confirmBox({ title: '서버 리소스팩 빼기', text: '접속하는 플레이어에게 더 이상 리소스팩을 주지 않습니다.', okLabel: '빼기', danger: true });
  if (!ok) return;
  const answer = await postResourcePack(s, { clear: true });
  if (answer && pack.projectId && cards) cards.resourcepack.setInstalled(pack.projectId, false);
}

function linkForm(s, busy) {
  if (!linkBox || linkBox.id !== s.id) {
    linkBox = { id: s.id, el: h('input', { type: 'url', class: 'input packs-link', name: 'resourcepack-url', placeholder: 'https://… (누르면 바로 zip이 받아지는 주소)', 'aria-label': '리소스팩 주소' }) };
    linkBox.el.addEventListener('keydown', (e) => { if (e.key === 'Enter') applyLink(s); });
  }
  return h('div', { class: 'packs-link-form' },
    h('div', { class: 'packs-link-row' }, linkBox.el,
      h('button', { class: 'btn primary packs-link-apply', disabled: busy, onclick: () => applyLink(s) }, busy ? '확인 중…' : '주소로 넣기')),
    h('p', { class: 'muted packs-hint' }, 'pack.mcmeta와 assets 폴더가 zip 바로 안에 있는 250MB 이하의 리소스팩이어야 합니다. Dropbox와 Google Drive 공유 주소도 됩니다.'));
}

async function applyLink(s) {
  const url = linkBox.el.value.trim();
  if (!url) return toast('리소스팩 주소를 넣어 주세요', 'error');
  const answer = await postResourcePack(s, { url });
  if (!answer) return;
  linkBox.el.value = '';
  toast('서버 리소스팩을 정했습니다', 'ok');
}
