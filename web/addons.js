// The plugins and mods tab: the installed add-ons with their switches,
// updates and deletion, a drop zone for .jar files, and the Modrinth search
// card. A server that takes both kinds gets a switch between them,
// remembered per server.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isActive } from './store.js';
import { toast, toastError, confirmBox, letterIcon } from './widgets.js';
import { act } from './header.js';
import { fmtSize } from './format.js';
import { searchCard } from './modrinth_search.js';
import { dropZone as uploadZone, progressBar, uploadFiles } from './upload_zone.js';

export const KIND_LABELS = { plugins: '플러그인', mods: '모드' };
const KIND_KEY = 'rovo-addon-kind:';

let cur = null;  // { id, kind, body, list, updates }
// Kept across redraws of the tab (its summary changes as the server starts
// and stops): the search card with what was typed and found, the running
// upload's progress, the servers whose changes wait for a restart, and the
// last update check of each server and kind.
let card = null;  // { key, el, setInstalled }
let uploading = null;  // { id, el }
const restartWanted = new Set();
const updateChecks = {};  // "id|kind" → [{file, projectId, current, latest, versionId}]

// The kind shown for a server: the one picked last, when it still has it.
export function addonKindFor(s) {
  const kinds = s.addons || [];
  const kept = store.addonKind[s.id] || localStorage.getItem(KIND_KEY + s.id);
  return kinds.includes(kept) ? kept : kinds[0];
}

function pickKind(s, kind) {
  store.addonKind[s.id] = kind;
  localStorage.setItem(KIND_KEY + s.id, kind);
  mountAddons(cur.body, store.servers[s.id] || s);
}

export function mountAddons(body, s) {
  const kind = addonKindFor(s);
  const same = cur && cur.id === s.id && cur.kind === kind;
  cur = { id: s.id, kind, body, list: same ? cur.list : null, updates: updateChecks[`${s.id}|${kind}`] || null };
  if (s.status === 'starting' || !isActive(s)) restartWanted.delete(s.id);
  draw(s);
  load(s);
  if (!cur.updates) checkUpdates(s);
}

// Whether an answer for this server and kind still has its tab on screen
// (the tab body is shared by all tabs).
const mine = (s, kind) => !!cur && cur.id === s.id && cur.kind === kind && cur.body.dataset.tab === 'addons';

async function load(s) {
  const { kind } = cur;
  try {
    const list = await api(serverPath(s.id, `/addons?kind=${kind}`));
    if (!mine(s, kind)) return;
    cur.list = list || [];
    cur.failed = false;
    draw(store.servers[s.id] || s);
  } catch (err) {
    toastError(err);
    if (!mine(s, kind) || cur.list) return;
    cur.failed = true;
    draw(store.servers[s.id] || s);
  }
}

// `asked`: the user pressed the button, so an empty answer is said too.
async function checkUpdates(s, asked = false) {
  const { kind } = cur;
  try {
    const answer = await api(serverPath(s.id, `/modrinth/updates?kind=${kind}`));
    updateChecks[`${s.id}|${kind}`] = (answer && answer.updates) || [];
    if (!mine(s, kind)) return;
    if (asked && !updateChecks[`${s.id}|${kind}`].length) toast('모두 최신 버전입니다');
    cur.updates = updateChecks[`${s.id}|${kind}`];
    draw(store.servers[s.id] || s);
  } catch (err) {
    // Not asked again on every redraw; the button checks again.
    updateChecks[`${s.id}|${kind}`] = [];
    if (mine(s, kind)) toastError(err);
  }
}

// After a change that the running server only sees after a restart.
function changed(s, answer) {
  if (answer && answer.restartNeeded) restartWanted.add(s.id);
  if (cur && mine(s, cur.kind)) load(s);
}

function draw(s) {
  const { kind, list } = cur;
  const kinds = s.addons || [];
  fill(cur.body, h('div', { class: 'addons-tab' },
    kinds.length > 1 ? h('div', { class: 'segmented', role: 'tablist', 'aria-label': '종류' },
      kinds.map((k) => h('button', {
        class: ['seg', k === kind && 'active'], role: 'tab', 'aria-selected': k === kind ? 'true' : 'false',
        dataset: { kind: k }, onclick: () => k !== kind && pickKind(s, k),
      }, KIND_LABELS[k] || k))) : null,
    restartWanted.has(s.id) ? h('div', { class: 'strip warn addons-restart' }, '바뀐 내용은 서버를 다시 시작하면 적용됩니다.',
      h('button', { class: 'btn', onclick: () => { restartWanted.delete(s.id); act(s, 'restart'); } }, '지금 재시작')) : null,
    h('div', { class: 'addons-columns' },
      h('div', { class: 'addons-left' }, installedCard(s, kind, list), dropZone(s, kind)),
      h('div', { class: 'addons-right' }, searchFor(s, kind)))));
}

function searchFor(s, kind) {
  const key = `${s.id}|${kind}|${s.mcVersion}`;
  if (!card || card.key !== key) {
    card = { key, ...searchCard({ server: s, kind, onInstalled: (answer) => changed(s, answer) }) };
  }
  return card.el;
}

function updateFor(a) {
  const bare = a.file.replace(/\.disabled$/, '');
  return (cur.updates || []).find((u) => u.file === a.file || u.file === bare) || null;
}

function installedCard(s, kind, list) {
  const label = KIND_LABELS[kind] || kind;
  const updates = cur.updates || [];
  const head = h('div', { class: 'addons-head' },
    h('h3', null, list ? `설치된 ${label} ${list.length}개` : `설치된 ${label}`),
    h('div', { class: 'addons-head-buttons' },
      updates.length ? h('button', { class: 'btn small primary addons-update-all', onclick: () => update(s, kind, { all: true }) }, '모두 업데이트') : null,
      h('button', { class: 'btn small addons-check', onclick: () => { cur.updates = null; checkUpdates(s, true); } }, '업데이트 확인')));
  let rows;
  if (!list && cur.failed) {
    rows = h('p', { class: 'muted' }, '목록을 불러오지 못했습니다. ',
      h('button', { class: 'btn small', onclick: () => load(s) }, '다시 불러오기'));
  } else if (!list) rows = h('p', { class: 'muted' }, '불러오는 중…');
  else if (!list.length) rows = h('p', { class: 'muted addons-empty' }, `아직 넣은 ${label}이(가) 없습니다. 오른쪽에서 찾아 설치하거나 .jar 파일을 아래에 끌어다 놓으세요.`);
  else rows = h('ul', { class: 'addon-list' }, list.map((a) => addonRow(s, kind, a)));
  return h('div', { class: 'addons-card' }, head, rows);
}

function addonRow(s, kind, a) {
  const upd = updateFor(a);
  const toggle = h('input', { type: 'checkbox', class: 'switch-input', checked: a.enabled, name: 'addon-enabled', 'aria-label': `${a.name} 사용` });
  toggle.addEventListener('change', () => setEnabled(s, kind, a, toggle.checked));
  return h('li', { class: ['addon-row', !a.enabled && 'off'], dataset: { file: a.file } },
    letterIcon(a.icon, a.name, 'addon-icon'),
    h('div', { class: 'addon-main' },
      h('div', { class: 'addon-title' }, h('span', { class: 'addon-name' }, a.name),
        a.version ? h('span', { class: 'addon-version muted' }, a.version) : null,
        upd ? h('span', { class: 'badge warn addon-update-badge', title: `${upd.current || a.version} → ${upd.latest}` }, '업데이트 있음') : null,
        upd && upd.latest ? h('span', { class: 'addon-latest muted' }, `→ ${upd.latest}`) : null),
      h('div', { class: 'addon-facts muted' }, `${a.file} · ${fmtSize(a.size)}`)),
    h('div', { class: 'addon-buttons' },
      upd ? h('button', { class: 'btn small addon-update', title: `${upd.latest}(으)로 업데이트`, onclick: () => update(s, kind, { file: a.file }) }, '업데이트') : null,
      h('label', { class: 'addon-switch', title: a.enabled ? '켜짐' : '꺼짐' }, toggle,
        h('span', { class: 'switch', 'aria-hidden': 'true' })),
      h('button', { class: 'btn small danger-outline addon-delete', onclick: () => remove(s, kind, a) }, '삭제')));
}

async function setEnabled(s, kind, a, enabled) {
  try {
    const answer = await api(serverPath(s.id, '/addons/toggle'), { method: 'POST', body: { kind, file: a.file, enabled } });
    changed(s, answer);
  } catch (err) {
    toastError(err);
    changed(s, null);
  }
}

async function remove(s, kind, a) {
  const ok = await confirmBox({ title: `${KIND_LABELS[kind] || kind} 삭제`, text: `'${a.name}' (${a.file}) 을(를) 지울까요? 되돌릴 수 없습니다.`, okLabel: '삭제', danger: true });
  if (!ok) return;
  try {
    const answer = await api(serverPath(s.id, '/addons/delete'), { method: 'POST', body: { kind, file: a.file } });
    toast(`지웠습니다: ${a.name}`, 'ok');
    if (a.projectId && card && card.key.startsWith(`${s.id}|${kind}|`)) card.setInstalled(a.projectId, false);
    changed(s, answer);
  } catch (err) {
    toastError(err);
  }
}

async function update(s, kind, what) {
  try {
    const answer = await api(serverPath(s.id, '/modrinth/update'), { method: 'POST', body: { kind, ...what } });
    const installed = (answer && answer.result && answer.result.installed) || [];
    toast(installed.length ? `업데이트했습니다: ${installed.join(', ')}` : '업데이트했습니다', 'ok');
    const key = `${s.id}|${kind}`;
    updateChecks[key] = what.all ? [] : (updateChecks[key] || []).filter((u) => u.file !== what.file);
    if (mine(s, kind)) cur.updates = updateChecks[key];
    changed(s, answer);
  } catch (err) {
    toastError(err);
  }
}

function dropZone(s, kind) {
  const progress = uploading && uploading.id === s.id ? uploading.el : progressBar();
  return uploadZone({ className: 'addons-drop', accept: '.jar', text: '.jar 파일을 여기에 끌어다 놓으세요',
    buttonLabel: '.jar 파일 고르기', inputName: 'addon-files', progress, onFiles: (files) => upload(s, kind, files, progress) });
}

async function upload(s, kind, files, progress) {
  if (!files.length) return;
  if (uploading) return toast('다른 파일을 올리는 중입니다. 끝난 뒤에 다시 시도해 주세요', 'error');
  uploading = { id: s.id, el: progress };
  const answer = await uploadFiles(serverPath(s.id, `/addons/upload?kind=${kind}`), files, progress);
  if (answer) changed(s, answer);
  uploading = null;
}
