// The Bedrock add-ons tab: behaviour and resource packs grouped by type,
// each with its switch, deletion and (when a type has several) up and down
// buttons; higher packs take precedence. Below them the "required" switch
// and a drop zone for .mcaddon, .mcpack and .zip files.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { toast, toastError, confirmBox } from './widgets.js';
import { act, openServerPath } from './header.js';
import { fmtSize } from './format.js';
import { dropZone, progressBar, uploadFiles } from './upload_zone.js';

const TYPES = [
  { type: 'behavior', label: '행동 팩', folder: 'behavior_packs' },
  { type: 'resource', label: '리소스 팩', folder: 'resource_packs' },
];

let cur = null;  // { id, body, data, failed }
let uploading = null;  // { id, el }: kept across redraws of the tab
const restartShown = {};  // server id → a change waits for a restart

export function mountBePacks(body, s) {
  cur = { id: s.id, body, data: null, failed: false };
  fill(body, h('div', { class: 'bepacks-tab' }, h('p', { class: 'muted' }, '불러오는 중…')));
  load(s);
}

async function load(s) {
  const mine = cur;
  try {
    const data = await api(serverPath(s.id, '/bepacks'));
    if (cur !== mine) return;
    mine.data = data;
    mine.failed = false;
    if (!data.running) delete restartShown[s.id];
  } catch (err) {
    if (cur !== mine) return;
    mine.failed = true;
    toastError(err);
  }
  draw(s);
}

function draw(s) {
  const { data, body } = cur;
  if (!data) {
    return fill(body, h('div', { class: 'bepacks-tab' },
      h('p', { class: 'muted' }, '애드온 목록을 불러오지 못했습니다. ',
        h('button', { class: 'btn small', onclick: () => load(s) }, '다시 불러오기'))));
  }
  fill(body, h('div', { class: 'bepacks-tab' },
    restartStrip(s),
    h('p', { class: 'muted bepacks-world' }, `월드 "${data.world}"에 적용됩니다. 위에 있는 팩이 먼저 적용됩니다.`),
    TYPES.map((t) => typeCard(s, t, data.packs.filter((p) => p.type === t.type))),
    requiredSwitch(s, data.required),
    bepackDrop(s)));
}

function bepackDrop(s) {
  const progress = uploading && uploading.id === s.id ? uploading.el : progressBar();
  return dropZone({ className: 'bepacks-drop', accept: '.mcaddon,.mcpack,.zip', text: '.mcaddon, .mcpack, .zip 파일을 여기에 끌어다 놓으세요',
    buttonLabel: '애드온 파일 고르기', inputName: 'bepack-files', progress, onFiles: (files) => upload(s, files, progress) });
}

function restartStrip(s) {
  if (!restartShown[s.id] || !cur.data.running) return null;
  return h('div', { class: 'strip warn' }, '바뀐 내용은 서버를 다시 시작하면 적용됩니다.',
    h('button', { class: 'btn', onclick: () => act(s, 'restart') }, '지금 재시작'));
}

function typeCard(s, t, packs) {
  return h('div', { class: 'addons-card bepacks-card', dataset: { type: t.type } },
    h('div', { class: 'addons-head' },
      h('h3', null, `${t.label} ${packs.length}개`),
      h('div', { class: 'addons-head-buttons' },
        h('button', { class: 'btn small', onclick: () => openServerPath(s.id, t.folder) }, '폴더 열기'))),
    packs.length
      ? h('ul', { class: 'addon-list' }, packs.map((p, i) => packRow(s, t, packs, p, i)))
      : h('p', { class: 'muted addons-empty' }, `아직 넣은 ${t.label}이 없습니다.`));
}

function packRow(s, t, packs, p, i) {
  const toggle = h('input', { type: 'checkbox', class: 'switch-input', checked: p.enabled, name: 'bepack-enabled', 'aria-label': `${p.name} 사용` });
  toggle.addEventListener('change', () => send(s, '/bepacks/toggle', { uuid: p.uuid, enabled: toggle.checked }));
  const move = (to) => {
    const uuids = packs.map((x) => x.uuid);
    [uuids[i], uuids[to]] = [uuids[to], uuids[i]];
    send(s, '/bepacks/order', { type: t.type, uuids });
  };
  return h('li', { class: ['addon-row', 'bepack-row', !p.enabled && 'off'], dataset: { uuid: p.uuid } },
    h('div', { class: 'addon-main' },
      h('div', { class: 'addon-title' },
        h('span', { class: 'addon-name' }, p.name),
        h('span', { class: ['badge', `bepack-${t.type}`] }, t.label),
        h('span', { class: 'addon-version muted' }, (p.version || []).join('.'))),
      p.description ? h('div', { class: 'bepack-desc' }, p.description) : null,
      h('div', { class: 'addon-facts muted' }, `${p.folder} · ${fmtSize(p.size)}`)),
    h('div', { class: 'addon-buttons' },
      packs.length > 1 ? h('div', { class: 'bepack-order' },
        h('button', { class: 'btn small bepack-up', title: '위로', 'aria-label': `${p.name} 위로`, disabled: i === 0, onclick: () => move(i - 1) }, '▲'),
        h('button', { class: 'btn small bepack-down', title: '아래로', 'aria-label': `${p.name} 아래로`, disabled: i === packs.length - 1, onclick: () => move(i + 1) }, '▼')) : null,
      h('label', { class: 'addon-switch', title: p.enabled ? '켜짐' : '꺼짐' }, toggle, h('span', { class: 'switch', 'aria-hidden': 'true' })),
      h('button', { class: 'btn small danger-outline bepack-delete', onclick: () => remove(s, p) }, '삭제')));
}

function requiredSwitch(s, required) {
  const input = h('input', { type: 'checkbox', class: 'switch-input', checked: required, name: 'bepack-required' });
  input.addEventListener('change', () => send(s, '/bepacks/toggle', { required: input.checked }));
  return h('label', { class: 'switch-row bepacks-required' }, input, h('span', { class: 'switch', 'aria-hidden': 'true' }),
    h('span', { class: 'switch-text' }, '리소스 팩을 받아야만 접속할 수 있게 (필수)'));
}

async function send(s, path, body) {
  try {
    changed(s, await api(serverPath(s.id, path), { method: 'POST', body }));
  } catch (err) {
    toastError(err);
    load(s);
  }
}

async function remove(s, p) {
  const sure = await confirmBox({ title: '애드온 삭제', text: `${p.name}을(를) 지울까요? 팩 폴더가 함께 지워집니다.`, okLabel: '삭제', danger: true });
  if (!sure) return;
  await send(s, '/bepacks/delete', { uuid: p.uuid });
}

async function upload(s, files, progress) {
  if (!files.length) return;
  if (uploading) return toast('다른 파일을 올리는 중입니다. 끝난 뒤에 다시 시도해 주세요', 'error');
  uploading = { id: s.id, el: progress };
  const answer = await uploadFiles(serverPath(s.id, '/bepacks/upload'), files, progress);
  if (answer) changed(s, answer);
  uploading = null;
}

function changed(s, answer) {
  if (answer && answer.restartNeeded) restartShown[s.id] = true;
  if (cur && cur.id === s.id) load(s);
}
