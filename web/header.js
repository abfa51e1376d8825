// The header of the selected server: name and status, facts, addresses,
// actions, live figures, errors and progress. Its static part is redrawn
// only when its fingerprint changes; live figures are repainted in place.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { store, statusLabel, isActive, isBedrock, defaultPort, typeName, selectTab } from './store.js';
import { typeIconURL } from './icons.js';
import { fmtMem, fmtUptime } from './format.js';
import { toastError, confirmBox } from './widgets.js';
import { loadAddress, shareAddresses, localAddress } from './address.js';
import { copyText } from './clipboard.js';
import { openNetworkDialog } from './network_dialog.js';

const INSTALL_TEXT = '설치 중… 진행 상황은 콘솔에서 볼 수 있습니다';
const BEDROCK_CHECK_MS = 30 * 60 * 1000;

let live = null;  // the elements repainted every second
let drawnIn = null;  // the element the header was last drawn into

export function headerKey(s) {
  const be = store.beUpdate[s.id];
  return JSON.stringify([s.id, s.name, s.status, s.mcVersion, s.loaderVersion, s.port, s.tunnelAddress, s.lastError,
    showsProgress(s), s.busy, s.installed, s.crossplay, s.bedrockPort, s.tunnelBedrock, s.modpack || '',
    !!(be && be.data && be.data.available)]);
}

const showsProgress = (s) => s.progress >= 0 || s.status === 'installing';

export function renderHeader(el, s) {
  store.headKey = headerKey(s);
  drawnIn = el;
  live = {};
  fill(el,
    h('div', { class: 'head-top' },
      h('img', { class: 'head-icon', src: typeIconURL(s.type), alt: '' }),
      h('div', { class: 'head-title' },
        h('div', { class: 'head-name-row' },
          h('h1', { class: 'head-name' }, s.name),
          statusPill(s)),
        facts(s)),
      h('div', { class: 'head-actions' }, actionButtons(s))),
    live.address = h('div', { class: 'address-line' }),
    liveFigures(s),
    notices(s),
    progressBar(s));
  paintAddress(s);
  loadAddress(s.id, { done: () => repaintAddress(s.id) });
  checkBedrockUpdate(s);
  repaintLive(s);
}

export function statusPill(s) {
  return h('span', { class: ['status-pill', `st-${s.status}`], title: statusLabel(s.status) },
    h('span', { class: 'lamp' }), statusLabel(s.status));
}

function facts(s) {
  const type = store.typeMap[s.type] || {};
  const items = [`${typeName(s)} ${s.mcVersion || ''}`.trim()];
  if (s.type === 'paper' && s.loaderVersion) items.push(`빌드 ${s.loaderVersion}`);
  else if (s.loaderVersion) items.push(`${type.loaderLabel || '빌드'} ${s.loaderVersion}`);
  if (s.port && s.port !== defaultPort(s)) items.push(`포트 ${s.port}`);
  if (s.modpack) items.push(`모드팩 ${s.modpack}`);
  return h('div', { class: 'head-facts' },
    items.map((t) => h('span', { class: 'fact' }, t)),
    s.crossplay ? h('span', { class: 'badge accent' }, '자바 + 베드락 동시 접속') : null);
}

// ---- actions ----

function actionButtons(s) {
  const buttons = [];
  const add = (label, onclick, cls = '', disabled = false) =>
    buttons.push(h('button', { class: ['btn', cls], onclick, disabled }, label));
  const forceKill = () => confirmKill(s);
  switch (s.status) {
    case 'stopped':
    case 'crashed':
      add('시작', () => act(s, 'start', true), 'primary', !!s.busy);
      break;
    case 'starting':
      add('중지', () => act(s, 'stop'));
      add('강제 종료', forceKill, 'danger-outline');
      break;
    case 'running':
      add('중지', () => act(s, 'stop'));
      add('재시작', () => act(s, 'restart'));
      break;
    case 'stopping':
      add('강제 종료', forceKill, 'danger-outline');
      break;
    case 'install_failed':
      add(s.dir ? '다시 설치' : '설치', () => act(s, 'install', true), 'primary');
      break;
    case 'orphaned':
      add('강제 종료', () => act(s, 'kill'), 'danger-outline');
      break;
  }
  add('폴더', () => openServerPath(s.id, 'folder'));
  return buttons;
}

export async function act(s, action, toConsole = false) {
  if (toConsole) selectTab('console');
  try {
    await api(serverPath(s.id, `/action/${action}`), { method: 'POST' });
  } catch (err) {
    toastError(err);
  }
}

async function confirmKill(s) {
  const ok = await confirmBox({
    title: '강제 종료할까요?',
    text: '저장되지 않은 월드 변경 사항이 사라질 수 있습니다. 보통은 중지 버튼으로 끄는 것이 안전합니다.',
    okLabel: '강제 종료',
    danger: true,
  });
  if (ok) act(s, 'kill');
}

export function openServerPath(id, what) {
  api(serverPath(id, '/open'), { method: 'POST', body: { what } }).catch(toastError);
}

// ---- addresses ----

export function repaintAddress(id) {
  const s = store.servers[id];
  if (s && store.sel === id && live) paintAddress(s);
}

function paintAddress(s) {
  const addr = shareAddresses(s);
  const known = (text) => (addr.state === 'ok' ? text : '');
  const shown = (text) => (addr.state === 'loading' ? '확인 중…' : addr.state === 'failed' ? '알 수 없음' : text || '알 수 없음');
  const pending = addr.state !== 'ok';
  fill(live.address,
    addressItem(s.crossplay ? '자바 접속 주소 ' : '친구 접속 주소 ', shown(addr.share), known(addr.share), pending),
    h('button', { class: 'btn small ghost', onclick: () => openNetworkDialog(s.id, 'address') }, '접속 확인'),
    s.crossplay ? addressItem('베드락 접속 주소 ', shown(addr.bedrock), known(addr.bedrock), pending) : null,
    addressItem('내 컴퓨터 ', localAddress(s), localAddress(s)));
}

function addressItem(label, text, copyValue, pending = false) {
  return h('span', { class: 'address-item' },
    h('span', { class: 'address-label' }, label),
    h('code', { class: ['address', pending && 'pending'] }, text),
    h('button', { class: 'btn small ghost copy', title: `${label.trim()} 복사`, onclick: () => copyText(copyValue) }, '복사'));
}

// ---- live figures, notices, progress ----

function liveFigures(s) {
  live.figures = h('div', { class: 'live-figures', hidden: !isActive(s) },
    figure('메모리', live.mem = h('span', { class: 'num' }), live.meter = h('span', { class: 'meter' }, h('span', { class: 'meter-fill' }))),
    figure('CPU', live.cpu = h('span', { class: 'num' })),
    figure('접속자', live.players = h('span', { class: 'num' })),
    figure('켜진 시간', live.uptime = h('span', { class: 'num' })));
  return live.figures;
}

const figure = (label, ...value) => h('div', { class: 'figure' }, h('span', { class: 'figure-label' }, label), ...value);

export function repaintLive(s) {
  if (!live || !live.figures || store.sel !== s.id) return;
  live.figures.hidden = !isActive(s);
  const bedrock = isBedrock(s);
  live.mem.textContent = bedrock ? fmtMem(s.memMB) : `${fmtMem(s.memMB)} / ${fmtMem(s.maxRam)}`;
  const ratio = s.maxRam > 0 ? Math.min(1, s.memMB / s.maxRam) : 0;
  live.meter.hidden = bedrock;
  live.meter.firstChild.style.width = `${Math.round(ratio * 100)}%`;
  live.meter.classList.toggle('high', ratio > 0.9);
  live.cpu.textContent = `${Math.round(s.cpu || 0)}%`;
  live.players.textContent = `${(s.players || []).length}명`;
  live.uptime.textContent = fmtUptime(s.uptime);
  paintProgress(s);
}

function notices(s) {
  const list = [];
  if (s.lastError && s.status !== 'running' && s.status !== 'starting') {
    list.push(h('div', { class: 'notice error', role: 'alert' }, h('span', null, s.lastError),
      /java/i.test(s.lastError) ? h('button', { class: 'btn small', onclick: () => selectTab('settings') }, '실행 설정 열기') : null));
  } else if (s.lastError && s.status === 'starting') {
    list.push(h('div', { class: 'notice warn' }, s.lastError));
  }
  if (s.busy) list.push(h('div', { class: 'notice info' }, `${s.busy}…`));
  const update = bedrockUpdateNotice(s);
  if (update) list.push(update);
  return list.length ? h('div', { class: 'notices' }, list) : null;
}

function bedrockUpdateNotice(s) {
  const be = store.beUpdate[s.id];
  if (!isBedrock(s) || !s.installed || s.status === 'installing' || !be || !be.data || !be.data.available) return null;
  const update = async () => {
    const ok = await confirmBox({ title: '베드락 서버 업데이트', text: `서버를 ${be.data.latest} 버전으로 업데이트할까요? 월드는 그대로 남습니다.`, okLabel: '업데이트' });
    if (ok) act(s, 'update', true);
  };
  return h('div', { class: 'notice warn' },
    h('span', null, `새 베드락 서버 버전 ${be.data.latest}이(가) 나왔습니다. 게임이 업데이트되면 지금 버전(${s.mcVersion}) 서버에는 접속할 수 없으니 서버도 업데이트해 주세요.`),
    h('button', { class: 'btn small primary', onclick: update, disabled: isActive(s) }, '업데이트'));
}

function checkBedrockUpdate(s) {
  if (!isBedrock(s) || !s.installed) return;
  const entry = store.beUpdate[s.id] || (store.beUpdate[s.id] = {});
  if (entry.loading || (entry.at && Date.now() - entry.at < BEDROCK_CHECK_MS)) return;
  entry.loading = true;
  api(serverPath(s.id, '/update-check'))
    .then((data) => { entry.data = data; })
    .catch(() => { entry.data = null; })
    .finally(() => {
      entry.loading = false;
      entry.at = Date.now();
      const now = store.servers[s.id];
      if (now && store.sel === s.id && drawnIn && drawnIn.isConnected && headerKey(now) !== store.headKey) renderHeader(drawnIn, now);
    });
}

function progressBar(s) {
  if (!showsProgress(s)) return null;
  live.progress = h('div', { class: 'progress', role: 'progressbar' },
    h('div', { class: 'progress-track' }, live.progressFill = h('div', { class: 'progress-fill' })),
    live.progressText = h('div', { class: 'progress-text' }));
  return live.progress;
}

function paintProgress(s) {
  if (!live.progress) return;
  const indeterminate = !(s.progress >= 0);
  live.progress.classList.toggle('indeterminate', indeterminate);
  const percent = Math.round(Math.min(1, s.progress) * 100);  // progress is a fraction
  live.progressFill.style.width = indeterminate ? '' : `${percent}%`;
  if (!indeterminate) live.progress.setAttribute('aria-valuenow', String(percent));
  live.progressText.textContent = s.progressText || (s.status === 'installing' ? INSTALL_TEXT : '');
}
