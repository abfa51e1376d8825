// The Java dialog: the Java runtimes this program downloaded, which servers
// use each, their sizes and deletion; and the Spigot build tools.
import { h, fill } from './dom.js';
import { api } from './api.js';
import { store } from './store.js';
import { modal, toast, toastError, confirmBox } from './widgets.js';
import { fmtSize } from './format.js';
import { loadSpigotTools, deleteSpigotTools, toolsTotal } from './spigot_tools.js';

let dialog = null;

export async function openJavaDialog() {
  if (dialog && dialog.isOpen()) dialog.close();
  dialog = modal({ title: 'Java 관리', wide: true, className: 'java-dialog', body: [h('p', { class: 'muted' }, '불러오는 중…')] });
  const mine = dialog;
  let state;
  try {
    state = await api('/api/state');
  } catch (err) {
    if (mine.isOpen()) fill(mine.body, h('div', { class: 'notice error' }, h('span', null, err.message)));
    return;
  }
  store.java = state.java || [];
  const view = { runtimes: store.java, servers: state.servers || [], base: (state.app && state.app.base) || '', tools: null };
  if (!mine.isOpen()) return;
  draw(mine, view);
  view.tools = await loadSpigotTools();
  if (mine.isOpen()) draw(mine, view);
}

function draw(d, view) {
  fill(d.body,
    h('section', { class: 'java-section' },
      h('h3', null, `내려받은 Java ${view.runtimes.length}개`),
      h('p', { class: 'muted' }, '서버를 켤 때 필요한 Java가 없으면 이 프로그램이 알아서 내려받습니다. 지운 Java는 필요할 때 다시 내려받습니다.'),
      view.runtimes.length
        ? h('div', { class: 'java-list' }, view.runtimes.map((rt) => runtimeRow(d, view, rt)))
        : h('p', { class: 'muted java-empty' }, '아직 내려받은 Java가 없습니다.')),
    h('section', { class: 'java-section java-folder' },
      h('span', { class: 'muted' }, '데이터 폴더'),
      h('span', { class: 'mono java-base' }, view.base),
      h('button', { class: 'btn small', id: 'java-open-folder', onclick: openRuntimeFolder }, 'Java 폴더 열기')),
    toolsSection(d, view));
}

// The Java servers set to this major.
function usersOf(view, major) {
  return view.servers.filter((s) => s.edition !== 'bedrock' && Number(s.javaMajor) === major).map((s) => s.name);
}

function runtimeRow(d, view, rt) {
  const users = usersOf(view, rt.major);
  return h('div', { class: 'java-row', dataset: { major: String(rt.major) } },
    h('span', { class: 'java-major' }, `Java ${rt.major}`),
    h('span', { class: 'java-users' }, users.length ? `쓰는 서버: ${users.join(', ')}` : h('span', { class: 'muted' }, '쓰는 서버 없음')),
    h('span', { class: 'java-size muted num' }, fmtSize(rt.size)),
    h('button', { class: 'btn danger-outline small', onclick: () => removeRuntime(d, view, rt, users) }, '삭제'));
}

async function removeRuntime(d, view, rt, users) {
  const ok = await confirmBox({
    title: `Java ${rt.major} 지우기`,
    text: [
      `Java ${rt.major}(${fmtSize(rt.size)})를 지울까요?`,
      users.length ? `${users.join(', ')} 서버를 다음에 켤 때 다시 내려받습니다.` : '필요해지면 그때 다시 내려받습니다.',
    ],
    okLabel: '지우기',
    danger: true,
  });
  if (!ok) return;
  try {
    const res = await api('/api/java/delete', { method: 'POST', body: { major: rt.major } });
    store.java = (res && res.java) || [];
    view.runtimes = store.java;
    toast(`Java ${rt.major}를 지웠습니다`, 'success');
  } catch (err) {
    toastError(err);
  }
  if (d.isOpen()) draw(d, view);
}

function openRuntimeFolder() {
  api('/api/open-path', { method: 'POST', body: { what: 'runtime' } }).catch(toastError);
}

function toolsSection(d, view) {
  const tools = view.tools;
  if (!tools || !tools.items.length) return null;
  const del = h('button', { class: 'btn danger-outline', id: 'spigot-tools-delete' }, '빌드 도구 지우기');
  del.onclick = async () => {
    const ok = await confirmBox({
      title: 'Spigot 빌드 도구 지우기',
      text: tools.items.some((t) => t.outside) ? '데이터 폴더 밖에 있는 항목도 함께 지웁니다.' : '',
      okLabel: '지우기',
      danger: true,
    });
    if (!ok) return;
    del.disabled = true;
    const left = await deleteSpigotTools();
    if (left) view.tools = { ...tools, items: left };
    if (d.isOpen()) draw(d, view);
  };
  return h('section', { class: 'java-section spigot-tools' },
    h('h3', null, `Spigot 빌드 도구 (${fmtSize(toolsTotal(tools.items))})`),
    h('p', { class: 'muted' }, tools.spigotServers
      ? 'Spigot 서버를 만들거나 다시 설치할 때 쓴 파일입니다. 지워도 되지만, 다음 Spigot 설치 때 다시 내려받느라 오래 걸립니다.'
      : '남은 Spigot 서버가 없으니 지워도 됩니다. 나중에 Spigot 서버를 만들면 새로 내려받습니다.'),
    h('div', { class: 'java-list' }, tools.items.map((t) => h('div', { class: 'java-row' },
      h('span', { class: 'java-major' }, t.label),
      h('span', { class: 'mono muted java-path' }, t.path),
      h('span', { class: 'java-size muted num' }, fmtSize(t.size))))),
    h('div', { class: 'card-actions' }, del));
}
