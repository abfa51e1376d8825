// The create-server dialog: pick a type, fill in the details, or import an
// existing server folder.
import { h, fill } from './dom.js';
import { api } from './api.js';
import { store, subscribe } from './store.js';
import { typeIconURL } from './icons.js';
import { modal } from './widgets.js';
import { switchRow, field, optionLabel, memoryBounds } from './forms.js';
import { eulaRow, memoryField, sendCreation } from './create_form.js';
import { showModpackSearch } from './modpack_create.js';

const GROUPS = [
  ['plugin', '플러그인 서버 (버킷)'],
  ['mod', '모드 서버'],
  ['hybrid', '모드 + 플러그인 (하이브리드 버킷)'],
  ['bedrock', '베드락 에디션 (BE)'],
  ['vanilla', '기타'],
];
const DEFAULT_TYPE = 'paper';

let dialog = null;

export function openCreateDialog() {
  if (dialog && dialog.isOpen()) dialog.close();
  dialog = modal({ title: '새 서버 만들기', wide: true, className: 'create-dialog', foot: [] });
  showTypes();
}

// ---- step 1: the type ----

// The dialog may open before the page's first snapshot brought the types:
// it says so and draws them when they come.
subscribe('types', () => {
  if (dialog && dialog.isOpen() && dialog.body.querySelector('.types-loading')) showTypes();
});

function showTypes() {
  fill(dialog.body, h('p', { class: 'muted' }, '어떤 서버를 만들까요? 잘 모르겠으면 추천 표시가 있는 Paper를 고르세요.'),
    store.types.length ? GROUPS.map(([group, label]) => typeGroup(group, label)) : h('p', { class: 'muted types-loading' }, '서버 종류를 불러오는 중…'));
  setFoot([]);
  const first = dialog.body.querySelector(`.type-card[data-type="${DEFAULT_TYPE}"]`);
  if (first) first.focus();
}

function typeGroup(group, label) {
  const cards = store.types.filter((t) => t.group === group).map((t) =>
    typeCard(t.id, typeIconURL(t.id), t.name, t.desc, t.recommended, () => showDetails(t)));
  if (group === 'mod') cards.push(typeCard('modpack', typeIconURL('fabric'), '모드팩으로 만들기', 'Modrinth의 모드팩이나 .mrpack 파일로 서버를 만듭니다', false, () => showModpackSearch(dialog, backButton)));
  if (group === 'vanilla') cards.push(typeCard('import', typeIconURL('custom'), '기존 서버 가져오기', '이 컴퓨터에 있는 서버 폴더를 그대로 씁니다', false, showImport));
  if (!cards.length) return null;
  return h('section', { class: 'type-group' }, h('h3', null, label), h('div', { class: 'type-grid' }, cards));
}

function typeCard(id, icon, name, desc, recommended, onclick) {
  return h('button', { class: ['type-card', id === DEFAULT_TYPE && 'default'], dataset: { type: id }, onclick },
    h('img', { src: icon, alt: '' }),
    h('span', { class: 'type-card-text' },
      h('span', { class: 'type-card-name' }, name, recommended ? h('span', { class: 'badge accent' }, '추천') : null),
      h('span', { class: 'type-card-desc' }, desc || '')));
}

function setFoot(children) {
  fill(dialog.foot, children);
}

const backButton = () => h('button', { class: 'btn ghost', onclick: showTypes }, '← 종류 다시 고르기');


// ---- step 2: the details of a type ----

function memoryRange(group) {
  const { total, max } = memoryBounds(store.app.totalRam);
  const cap = group === 'mod' || group === 'hybrid' ? 6144 : 4096;
  const start = Math.min(cap, Math.max(1024, Math.floor(total / 2 / 512) * 512));
  return { min: 1024, max, start: Math.min(start, max) };
}

function showDetails(type) {
  const bedrock = type.id === 'bedrock';
  const form = { type, bedrock, versions: null, loaderSeq: 0 };
  form.name = h('input', { id: 'create-name', class: 'input', type: 'text', maxlength: '40', value: `${type.name} 서버` });
  form.version = h('select', { id: 'create-version', class: 'input', onchange: () => versionChanged(form) });
  form.versionNote = h('div', { class: 'field-note' });
  form.loader = type.hasLoader ? h('select', { id: 'create-loader', class: 'input' }) : null;
  form.motd = h('input', { id: 'create-motd', class: 'input', type: 'text', maxlength: '59', placeholder: bedrock ? '게임 목록에 보일 이름' : '서버 목록에 보일 설명' });
  form.update = () => { form.submit.disabled = !form.eula.checked || !form.version.value || form.busy; };
  form.eula = h('input', { id: 'create-eula', type: 'checkbox', onchange: () => form.update() });
  form.submit = h('button', { class: 'btn primary', onclick: () => submitCreate(form) }, '서버 만들기');
  fill(dialog.body,
    h('div', { class: 'details-head' }, h('img', { src: typeIconURL(type.id), alt: '' }), h('div', null, h('h3', null, type.name), h('p', { class: 'muted' }, type.desc || ''))),
    type.slow ? h('div', { class: 'notice warn' }, type.slow) : null,
    type.group === 'hybrid' ? h('div', { class: 'notice info' }, '모드와 플러그인을 함께 쓰는 서버입니다. 둘이 같은 기능을 건드리면 서로 부딪혀 오류가 날 수 있으니, 넣을 때마다 서버가 잘 켜지는지 확인해 주세요.') : null,
    h('div', { class: 'form-grid' },
      field('서버 이름', form.name),
      field('게임 버전', h('div', { class: 'select-row' }, form.version), form.versionNote),
      form.loader ? field(type.loaderLabel || '로더 버전', form.loader) : null,
      field(bedrock ? '게임에 보이는 서버 이름' : '서버 설명 (MOTD)', form.motd)),
    bedrock ? null : memoryField(form, memoryRange(type.group)),
    h('div', { class: 'switches' }, switches(form)),
    eulaRow(form.eula));
  setFoot([backButton(), h('span', { class: 'spacer' }), form.submit]);
  form.name.focus();
  loadVersions(form);
}

function switches(form) {
  const t = form.type;
  const rows = [];
  const add = (key, label, on, hint) => { const row = switchRow(label, on, hint); form[key] = row.input; rows.push(row.el); };
  if (t.id === 'fabric') add('fabricApi', 'Fabric API 같이 설치', true, '대부분의 Fabric 모드에 필요합니다');
  if (t.crossplay) add('crossplay', '베드락 동시 접속 (Geyser)', false, '휴대폰, 콘솔의 베드락 에디션 친구도 들어올 수 있습니다');
  add('onlineMode', '정품 인증 (online-mode)', true, '끄면 정품 계정 확인 없이 들어올 수 있어 위험합니다');
  if (form.bedrock) add('cheats', '치트 허용', false);
  else add('hardcore', '하드코어', false, '죽으면 관전 모드가 됩니다');
  return rows;
}

async function loadVersions(form) {
  fill(form.version, h('option', { value: '' }, '불러오는 중…'));
  form.version.disabled = true;
  fill(form.versionNote);
  form.update();
  try {
    const list = await api(`/api/versions?type=${encodeURIComponent(form.type.id)}`);
    form.versions = list || [];
    fill(form.version, form.versions.map((v, i) => h('option', { value: v.id }, optionLabel(v) + (i === 0 ? ' (최신)' : ''))));
    if (!form.versions.length) fill(form.version, h('option', { value: '' }, '고를 수 있는 버전이 없습니다'));
    form.version.disabled = !form.versions.length;
  } catch (err) {
    fill(form.version, h('option', { value: '' }, '버전 목록을 불러오지 못했습니다'));
    fill(form.versionNote, h('span', { class: 'error-text' }, err.message),
      h('button', { class: 'btn small', onclick: () => loadVersions(form) }, '다시 시도'));
  }
  form.update();
  versionChanged(form);
}

async function versionChanged(form) {
  form.update();
  if (!form.loader) return;
  const mc = form.version.value;
  const seq = ++form.loaderSeq;
  fill(form.loader, h('option', { value: '' }, mc ? '불러오는 중…' : '게임 버전을 먼저 고르세요'));
  if (!mc) return;
  let options;
  try {
    const list = await api(`/api/loaders?type=${encodeURIComponent(form.type.id)}&mc=${encodeURIComponent(mc)}`) || [];
    options = list.length ? list.map((v) => h('option', { value: v.id }, optionLabel(v))) : [h('option', { value: '' }, '이 버전용 빌드가 없습니다')];
  } catch {
    options = [h('option', { value: '' }, '불러오지 못함 (최신으로 설치)')];
  }
  if (seq === form.loaderSeq) fill(form.loader, options);
}

function createBody(form) {
  const t = form.type;
  return {
    name: form.name.value.trim(),
    type: t.id,
    mcVersion: form.version.value,
    loaderVersion: form.loader ? form.loader.value : '',
    port: form.bedrock ? 19132 : 25565,
    maxRam: form.ram ? Number(form.ram.value) : 0,
    eula: form.eula.checked,
    fabricApi: t.id === 'fabric' && !!(form.fabricApi && form.fabricApi.checked),
    motd: form.motd.value.trim(),
    onlineMode: form.onlineMode.checked,
    crossplay: !!(form.crossplay && form.crossplay.checked),
    cheats: !!(form.cheats && form.cheats.checked),
    hardcore: !form.bedrock && !!(form.hardcore && form.hardcore.checked),
  };
}

async function submitCreate(form) {
  await sendCreate(form, createBody(form), '만드는 중…');
}

// Posts a create request; on success selects the new server on its console.
function sendCreate(form, body, busyLabel) {
  return sendCreation(dialog, form, busyLabel, () => api('/api/servers', { method: 'POST', body }));
}

// ---- import ----

function showImport() {
  const form = {};
  form.name = h('input', { id: 'import-name', class: 'input', type: 'text', maxlength: '40', value: '가져온 서버' });
  form.dir = h('input', { id: 'import-dir', class: 'input mono', type: 'text', placeholder: '예: C:\\Users\\나\\Desktop\\MyServer', oninput: () => form.update() });
  form.jar = h('input', { id: 'import-jar', class: 'input mono', type: 'text', placeholder: '비워 두면 자동으로 찾습니다' });
  form.mc = h('input', { id: 'import-mc', class: 'input', type: 'text', placeholder: '예: 1.21.4' });
  form.java = select('import-java', [['0', '자동'], ['8', 'Java 8'], ['17', 'Java 17'], ['21', 'Java 21'], ['25', 'Java 25']]);
  form.loader = select('import-loader', [['', '없음'], ['fabric', 'Fabric'], ['neoforge', 'NeoForge'], ['forge', 'Forge']]);
  form.eula = h('input', { id: 'import-eula', type: 'checkbox', onchange: () => form.update() });
  form.submit = h('button', { class: 'btn primary', onclick: () => submitImport(form) }, '가져오기');
  form.update = () => { form.submit.disabled = form.busy || !form.eula.checked || !form.dir.value.trim(); };
  fill(dialog.body,
    h('p', { class: 'muted' }, '이미 있는 서버 폴더를 이 프로그램에서 켜고 끌 수 있게 목록에 추가합니다. 폴더의 파일은 옮기지 않습니다.'),
    h('div', { class: 'form-grid' },
      field('서버 이름', form.name),
      field('서버 폴더 경로', form.dir),
      field('서버 jar 파일', form.jar, h('div', { class: 'field-note' }, 'Forge, NeoForge 서버는 실행 스크립트(run.bat, run.sh)를 읽어서 찾습니다.')),
      field('게임 버전', form.mc),
      field('Java', form.java),
      field('모드 로더', form.loader)),
    eulaRow(form.eula));
  setFoot([backButton(), h('span', { class: 'spacer' }), form.submit]);
  form.update();
  form.dir.focus();
}

const select = (id, options) => h('select', { id, class: 'input' }, options.map(([value, label]) => h('option', { value }, label)));

function submitImport(form) {
  return sendCreate(form, {
    name: form.name.value.trim(),
    type: 'custom',
    importDir: form.dir.value.trim(),
    importJar: form.jar.value.trim(),
    mcVersion: form.mc.value.trim(),
    javaMajor: Number(form.java.value),
    modLoader: form.loader.value,
    eula: form.eula.checked,
    port: 0,
    maxRam: 4096,
  }, '가져오는 중…');
}
