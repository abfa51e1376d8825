// The version panel of the run settings: the game versions of the server's
// type (and loader versions for types with a loader), reinstalling at the
// chosen one, and for Bedrock the update check.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isActive, isBedrock, selectTab, typeName } from './store.js';
import { toast, toastError, confirmBox } from './widgets.js';
import { field, optionLabel } from './forms.js';
import { cmpVer } from './format.js';

export function versionPanel(s) {
  const type = store.typeMap[s.type] || {};
  const p = { s, type, loaderSeq: 0 };
  p.version = h('select', { id: 'version-select', class: 'input', disabled: true, onchange: () => loadLoaders(p) },
    h('option', { value: s.mcVersion }, s.mcVersion || '불러오는 중…'));
  p.note = h('div', { class: 'field-note' });
  p.loader = type.hasLoader ? h('select', { id: 'loader-select', class: 'input' }) : null;
  p.reinstall = h('button', { class: 'btn primary', id: 'version-reinstall', disabled: isActive(s) || !!s.busy || s.status === 'installing', onclick: () => reinstall(p) },
    '이 버전으로 다시 설치');
  const check = isBedrock(s) ? h('button', { class: 'btn', id: 'version-check', onclick: () => checkUpdate(s) }, '업데이트 확인') : null;
  loadVersions(p);
  return h('section', { class: 'card version-panel' },
    h('h3', null, '서버 버전'),
    h('p', { class: 'muted' }, `지금 버전: ${typeName(s)} ${s.mcVersion || ''}${s.loaderVersion ? ` (${type.loaderLabel || '빌드'} ${s.loaderVersion})` : ''}`),
    h('div', { class: 'form-grid' },
      field('게임 버전', p.version, p.note),
      p.loader ? field(type.loaderLabel || '로더 버전', p.loader) : null),
    h('div', { class: 'card-actions' }, p.reinstall, check,
      isActive(s) ? h('span', { class: 'field-note' }, '서버를 끈 뒤에 다시 설치할 수 있습니다.') : null));
}

async function loadVersions(p) {
  const { s } = p;
  try {
    const list = (await api(`/api/versions?type=${encodeURIComponent(s.type)}`)) || [];
    if (s.mcVersion && !list.some((v) => v.id === s.mcVersion)) list.unshift({ id: s.mcVersion, label: `${s.mcVersion} (지금 버전)` });
    fill(p.version, list.map((v) => h('option', { value: v.id, selected: v.id === s.mcVersion }, optionLabel(v))));
    p.version.disabled = list.length === 0;
  } catch (err) {
    fill(p.note, h('span', { class: 'error-text' }, err.message),
      h('button', { class: 'btn small', onclick: () => { fill(p.note); loadVersions(p); } }, '다시 시도'));
  }
  loadLoaders(p);
}

async function loadLoaders(p) {
  if (!p.loader) return;
  const mc = p.version.value;
  const seq = ++p.loaderSeq;
  fill(p.loader, h('option', { value: '' }, '불러오는 중…'));
  let options;
  try {
    const list = (await api(`/api/loaders?type=${encodeURIComponent(p.s.type)}&mc=${encodeURIComponent(mc)}`)) || [];
    options = list.length
      ? list.map((v) => h('option', { value: v.id, selected: mc === p.s.mcVersion && v.id === p.s.loaderVersion }, optionLabel(v)))
      : [h('option', { value: '' }, '이 버전용 빌드가 없습니다')];
  } catch {
    options = [h('option', { value: '' }, '불러오지 못함 (최신으로 설치)')];
  }
  if (seq === p.loaderSeq) fill(p.loader, options);
}

// What reinstalling at `next` means for this server's worlds.
export function reinstallWarning(current, next) {
  const order = cmpVer(next, current);
  if (next === current || order === 0) return '같은 버전입니다. 서버 파일만 다시 설치하고 월드와 설정은 그대로 둡니다.';
  if (order < 0) return `지금(${current})보다 낮은 버전입니다. 새 버전에서 저장된 월드는 낮은 버전에서 열면 깨질 수 있으니 먼저 백업해 주세요.`;
  return `지금(${current})보다 높은 버전입니다. 한 번 새 버전으로 연 월드는 예전 버전으로 되돌릴 수 없으니 먼저 백업해 주세요.`;
}

async function reinstall(p) {
  const { s } = p;
  const mcVersion = p.version.value;
  const loaderVersion = p.loader ? p.loader.value : '';
  if (!mcVersion) return toast('설치할 버전을 골라 주세요', 'error');
  const ok = await confirmBox({
    title: `${mcVersion} 버전으로 다시 설치`,
    text: [reinstallWarning(s.mcVersion, mcVersion), '설치하는 동안에는 서버를 켤 수 없습니다.'],
    okLabel: '다시 설치',
  });
  if (!ok) return;
  try {
    await api(serverPath(s.id, '/config'), { method: 'PUT', body: { mcVersion, loaderVersion } });
    await api(serverPath(s.id, '/action/install'), { method: 'POST' });
    selectTab('console');
  } catch (err) {
    toastError(err);
  }
}

async function checkUpdate(s) {
  try {
    const data = await api(serverPath(s.id, '/update-check'));
    if (data && data.available) toast(`새 버전 ${data.latest}이(가) 나왔습니다. 서버 화면 위쪽의 알림에서 업데이트할 수 있습니다.`, 'warn');
    else toast('이미 최신 버전입니다');
  } catch (err) {
    toastError(err);
  }
}
