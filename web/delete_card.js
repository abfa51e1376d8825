// The delete card of the run settings: deleting a server after its exact
// name was typed, then offering to remove the Spigot build tools once no
// Spigot server is left.
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isActive } from './store.js';
import { toast, toastError, modal, confirmBox } from './widgets.js';
import { loadSpigotTools, deleteSpigotTools, toolsTotal } from './spigot_tools.js';
import { fmtSize } from './format.js';

export function deleteCard(s) {
  const custom = s.type === 'custom';
  return h('section', { class: 'card danger-card' },
    h('h3', null, '서버 삭제'),
    h('p', { class: 'muted' }, custom
      ? '목록에서만 빼고, 서버 폴더의 파일은 그대로 둡니다.'
      : '서버 폴더의 월드, 플러그인·모드, 설정 파일과 이 서버의 백업을 모두 지웁니다. 되돌릴 수 없습니다.'),
    h('div', { class: 'card-actions' },
      h('button', { class: 'btn danger-outline', id: 'delete-server', disabled: isActive(s), onclick: () => askName(store.servers[s.id] || s) }, '이 서버 삭제'),
      isActive(s) ? h('span', { class: 'field-note' }, '서버를 끈 뒤에 삭제할 수 있습니다.') : null));
}

function askName(s) {
  const input = h('input', { type: 'text', class: 'input', id: 'delete-name', placeholder: s.name, autocomplete: 'off' });
  const ok = h('button', { class: 'btn btn-ok danger', disabled: true, onclick: () => { m.close(); remove(s); } }, '삭제');
  input.addEventListener('input', () => { ok.disabled = input.value !== s.name; });
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !ok.disabled) ok.click(); });
  const m = modal({
    title: '서버 삭제',
    body: [
      h('p', null, s.type === 'custom'
        ? `'${s.name}' 서버를 목록에서 뺍니다. 서버 폴더의 파일은 지우지 않습니다.`
        : `'${s.name}' 서버의 파일과 백업을 모두 지웁니다. 되돌릴 수 없습니다.`),
      h('p', null, '확인을 위해 서버 이름을 그대로 적어 주세요.'),
      input,
    ],
    foot: [h('button', { class: 'btn btn-cancel', onclick: () => m.close() }, '취소'), ok],
  });
}

async function remove(s) {
  try {
    await api(serverPath(s.id, s.type === 'custom' ? '' : '?files=1'), { method: 'DELETE' });
  } catch (err) {
    return toastError(err);
  }
  toast(s.type === 'custom' ? `'${s.name}' 서버를 목록에서 뺐습니다` : `'${s.name}' 서버를 삭제했습니다`);
  if (s.type === 'spigot') offerSpigotTools();
}

async function offerSpigotTools() {
  const tools = await loadSpigotTools();  // only an offer; the Java dialog lists them again
  if (!tools || tools.spigotServers || tools.items.length === 0) return;
  const { items } = tools;
  const outside = items.filter((t) => t.outside);
  const ok = await confirmBox({
    title: 'Spigot 빌드 도구 지우기',
    text: [
      `남은 Spigot 서버가 없습니다. Spigot을 만들 때 쓴 빌드 도구(${fmtSize(toolsTotal(items))})를 지울까요? 나중에 Spigot 서버를 다시 만들면 새로 내려받습니다.`,
      ...items.map((t) => `• ${t.label} — ${t.path} (${fmtSize(t.size)})`),
      outside.length ? '데이터 폴더 밖에 있는 항목도 함께 지웁니다.' : null,
    ],
    okLabel: '지우기',
    danger: true,
  });
  if (ok) await deleteSpigotTools();
}
