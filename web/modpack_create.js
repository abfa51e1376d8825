// The modpack flow of the create-server dialog: find a pack on Modrinth or
// pick a .mrpack file, then choose the pack version, name and memory.
import { h, fill } from './dom.js';
import { api, apiUpload } from './api.js';
import { store } from './store.js';
import { toast } from './widgets.js';
import { field, memoryBounds } from './forms.js';
import { searchCard } from './modrinth_search.js';
import { eulaRow, memoryField, sendCreation } from './create_form.js';

const NOT_MRPACK = 'Modrinth 모드팩(.mrpack) 파일을 넣어 주세요. CurseForge 모드팩(.zip)은 지원하지 않습니다';
const NAME_MAX = 40;

// Starts at half the machine's memory in 512 MB steps, between 2 and 8 GB.
export function modpackMemoryRange(totalRam) {
  const { total } = memoryBounds(totalRam);
  const max = Math.max(4096, Math.min(total - 1024, 65536));
  const half = Math.floor(total / 2 / 512) * 512;
  return { min: 2048, max, start: Math.min(max, Math.min(8192, Math.max(2048, half))) };
}

// "1.2.0 (베타) · 마인크래프트 1.20.1~1.20.4 · fabric"
export function packVersionLabel(v) {
  const kind = v.type === 'beta' ? ' (베타)' : v.type === 'alpha' ? ' (알파)' : '';
  const games = v.gameVersions || [];
  const first = games[0] || '';
  const last = games[games.length - 1] || '';
  const range = first === last ? first : `${first}~${last}`;
  return `${v.versionNumber || v.name}${kind} · 마인크래프트 ${range} · ${(v.loaders || []).join(', ')}`;
}

export function showModpackSearch(dialog, backButton) {
  const picker = h('input', { type: 'file', accept: '.mrpack', hidden: true, id: 'modpack-file' });
  picker.addEventListener('change', () => {
    const file = picker.files[0];
    picker.value = '';
    if (!file) return;
    if (!file.name.toLowerCase().endsWith('.mrpack')) return toast(NOT_MRPACK, 'error');
    showPackDetails(dialog, backButton, { file });
  });
  const card = searchCard({
    labels: { install: '고르기', installed: '고르기' },
    path: ({ q, sort, offset }) => `/api/modpacks/search?${new URLSearchParams({ q, sort, offset: String(offset) })}`,
    pick: (hit) => showPackDetails(dialog, backButton, { hit }),
  });
  fill(dialog.body,
    h('div', { class: 'modpack-file-row' },
      h('p', { class: 'muted' }, 'Modrinth의 모드팩을 찾아 고르거나, 받아 둔 .mrpack 파일로 만듭니다. 필요한 모드로더와 모드를 자동으로 설치합니다.'),
      h('button', { class: 'btn', id: 'modpack-pick-file', onclick: () => picker.click() }, '.mrpack 파일 고르기'), picker),
    card.el);
  fill(dialog.foot, backButton(), h('span', { class: 'spacer' }));
}

function showPackDetails(dialog, backButton, { hit = null, file = null }) {
  const form = {};
  const title = hit ? hit.title || hit.slug : file.name.replace(/\.mrpack$/i, '');
  form.name = h('input', { id: 'modpack-name', class: 'input', type: 'text', maxlength: String(NAME_MAX), value: title.slice(0, NAME_MAX) });
  form.version = hit ? h('select', { id: 'modpack-version', class: 'input', onchange: () => form.update() }) : null;
  form.versionNote = h('div', { class: 'field-note' });
  form.eula = h('input', { id: 'modpack-eula', type: 'checkbox', onchange: () => form.update() });
  form.submit = h('button', { class: 'btn primary', id: 'modpack-create', onclick: () => submit(dialog, form, hit, file) }, '서버 만들기');
  form.update = () => { form.submit.disabled = form.busy || !form.eula.checked || (form.version && !form.version.value); };
  fill(dialog.body,
    h('div', { class: 'details-head modpack-head' },
      hit && hit.icon_url ? h('img', { src: hit.icon_url, alt: '' }) : null,
      h('div', null, h('h3', null, title), h('p', { class: 'muted' }, hit ? hit.description || '' : `파일: ${file.name}`))),
    h('div', { class: 'form-grid' },
      field('서버 이름', form.name),
      form.version ? field('모드팩 버전', form.version, form.versionNote) : null),
    memoryField(form, modpackMemoryRange(store.app.totalRam)),
    h('p', { class: 'field-note' }, '모드팩은 모드가 많아 메모리를 넉넉히 주는 것이 좋습니다.'),
    eulaRow(form.eula));
  const back = h('button', { class: 'btn ghost', onclick: () => showModpackSearch(dialog, backButton) }, '← 모드팩 다시 고르기');
  fill(dialog.foot, back, h('span', { class: 'spacer' }), form.submit);
  form.update();
  if (hit) loadPackVersions(form, hit);
}

async function loadPackVersions(form, hit) {
  fill(form.version, h('option', { value: '' }, '불러오는 중…'));
  form.version.disabled = true;
  fill(form.versionNote);
  try {
    const list = await api(`/api/modpacks/versions?project=${encodeURIComponent(hit.project_id)}`) || [];
    fill(form.version, list.map((v) => h('option', { value: v.id }, packVersionLabel(v))));
    if (!list.length) {
      fill(form.version, h('option', { value: '' }, '고를 수 있는 버전이 없습니다'));
      fill(form.versionNote, h('span', { class: 'error-text' }, '이 모드팩에는 Fabric, Forge, NeoForge용 서버 파일이 없습니다.'));
    }
    form.version.disabled = !list.length;
  } catch (err) {
    fill(form.version, h('option', { value: '' }, '버전 목록을 불러오지 못했습니다'));
    fill(form.versionNote, h('span', { class: 'error-text' }, err.message),
      h('button', { class: 'btn small', onclick: () => loadPackVersions(form, hit) }, '다시 시도'));
  }
  form.update();
}

function submit(dialog, form, hit, file) {
  const name = form.name.value.trim();
  const maxRam = Number(form.ram.value);
  return sendCreation(dialog, form, '모드팩 받는 중…', () => {
    if (hit) {
      return api('/api/modpacks/create', { method: 'POST', body: { name, versionId: form.version.value, maxRam, eula: form.eula.checked } });
    }
    const body = new FormData();
    body.append('name', name);
    body.append('maxRam', String(maxRam));
    body.append('eula', form.eula.checked ? 'true' : 'false');
    body.append('file', file, file.name);
    return apiUpload('/api/modpacks/upload', body, () => {});
  });
}
