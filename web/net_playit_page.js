// The network dialog's playit.gg page: the tunnel agent (start, stop, its
// output with the claim link), how to make a tunnel, and the tunnel address
// saved for the server.
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isBedrock } from './store.js';
import { toast, toastError } from './widgets.js';
import { openExternal } from './links.js';
import { bedrockTunnelBox } from './net_bedrock_tunnel.js';

export const PLAYIT_TUNNELS_URL = 'https://playit.gg/account/tunnels';

// Systems the agent is published for.
const AGENT_SYSTEMS = ['windows', 'linux'];

const STATE_LABELS = { running: '실행 중', downloading: '내려받는 중…', installed: '꺼짐', error: '오류' };

// Typed but unsaved addresses, by server id, so a redraw keeps them.
const drafts = {};

export function playitPage(ctx) {
  const s = ctx.server;
  return h('div', { class: 'playit-page' },
    isBedrock(s) ? bedrockNote(ctx) : null,
    agentCard(ctx),
    isBedrock(s) ? null : setupCard(s),
    addressCard(ctx),
    s.crossplay ? bedrockTunnelBox(ctx) : null,
    isBedrock(s) ? null : tipCard());
}

async function post(path) {
  try {
    await api(path, { method: 'POST' });
  } catch (err) {
    toastError(err);
  }
}

function agentCard(ctx) {
  const t = store.tunnel || {};
  const st = t.playit || '';
  const running = st === 'running';
  const canRun = AGENT_SYSTEMS.includes(t.os);
  return h('section', { class: 'card playit-agent' },
    h('div', { class: 'playit-head' },
      h('h3', null, 'playit.gg 프로그램'),
      h('span', { class: ['playit-state', `st-${st || 'none'}`], id: 'playit-state' }, STATE_LABELS[st] || '아직 설치 안 됨')),
    h('p', { class: 'muted' }, 'playit.gg는 공유기 설정 없이 친구가 접속할 수 있는 주소를 빌려 주는 서비스입니다. 이 컴퓨터에서 작은 프로그램이 돌면서 친구의 접속을 서버로 이어 줍니다.'),
    t.playitErr ? h('div', { class: 'notice error', id: 'playit-error' }, h('span', null, t.playitErr)) : null,
    h('div', { class: 'card-actions' },
      running ? null : h('button', {
        class: 'btn primary', id: 'playit-start', disabled: st === 'downloading' || !canRun,
        onclick: () => post('/api/tunnel/playit/start'),
      }, st ? 'playit 켜기' : 'playit 내려받고 켜기'),
      running ? h('button', { class: 'btn', id: 'playit-stop', onclick: () => post('/api/tunnel/playit/stop') }, 'playit 끄기') : null,
      ctx.server.crossplay && st ? h('button', {
        class: 'btn', id: 'playit-update', disabled: st === 'downloading',
        onclick: () => post('/api/tunnel/playit/update'),
      }, 'playit 최신 버전으로 바꾸기') : null,
      h('button', { class: 'btn ghost', onclick: () => openExternal(PLAYIT_TUNNELS_URL) }, 'playit.gg 터널 페이지 열기')),
    canRun ? null : h('p', { class: 'field-note' }, '이 운영체제용 playit 프로그램은 없습니다.'),
    agentConsole(t.playitLog || []));
}

const LINK = /(https?:\/\/[^\s)]+)/g;

// The agent's recent output, read only; addresses in it can be clicked.
function agentConsole(lines) {
  const body = lines.length
    ? lines.map((line) => h('div', { class: 'playit-line' },
      line.split(LINK).map((part, i) => (i % 2 ? h('a', { href: part, target: '_blank', rel: 'noopener' }, part) : part))))
    : h('div', { class: 'muted' }, 'playit을 켜면 프로그램이 알려 주는 내용이 여기에 나옵니다. 처음 켜면 나오는 링크를 열어 playit.gg 계정과 연결하세요.');
  const box = h('div', { class: 'playit-console', id: 'playit-console', role: 'log', 'aria-label': 'playit 프로그램 출력' }, body);
  requestAnimationFrame(() => { box.scrollTop = box.scrollHeight; });
  return box;
}

function setupCard(s) {
  return h('section', { class: 'card' },
    h('h3', null, '처음 설정하는 방법'),
    h('ol', { class: 'playit-steps' },
      h('li', null, '"playit 켜기"를 누릅니다.'),
      h('li', null, '위 창에 나오는 링크를 열어 playit.gg 계정과 이 컴퓨터를 연결합니다.'),
      h('li', null, `playit.gg 사이트에서 "Minecraft Java" 터널을 만들고, 로컬 포트(Local Port)에 ${s.port}를 적습니다.`),
      h('li', null, '만들어진 터널 주소를 아래에 저장하고 친구에게 알려 줍니다.')));
}

function tipCard() {
  return h('section', { class: 'card playit-tip' },
    h('h3', null, '친구가 접속이 안 되면'),
    h('p', null, '일부 터널 주소는 국내 통신망에서 막혀 있기도 합니다. playit.gg 사이트에서 터널을 지우고 다시 만들면(Minecraft Java, 같은 로컬 포트) 새 주소를 받을 수 있습니다.'));
}

function bedrockNote(ctx) {
  return h('section', { class: 'card' },
    h('div', { class: 'notice warn' }, h('span', null, '베드락 전용 서버(BDS)는 게임이 NetherNet 접속 방식으로 바뀐 뒤로 playit.gg만으로는 열 수 없습니다.')),
    h('p', { class: 'muted' }, '공유기 자동 포트 열기를 쓰거나, 공유기에서 직접 포트를 연 뒤 접속 확인 화면에서 확인해 보세요. 따로 마련한 주소가 있으면 아래에 저장해 둘 수 있습니다.'),
    h('div', { class: 'card-actions' },
      h('button', { class: 'btn', onclick: () => ctx.goTo('upnp') }, '공유기 자동 포트 열기'),
      h('button', { class: 'btn', onclick: () => ctx.goTo('address') }, '주소와 접속 확인')));
}

// A row that saves the server's tunnel address.
function addressCard(ctx) {
  const key = 'tunnelAddress';
  const s = ctx.server;
  const draftKey = `${s.id}:${key}`;
  const input = h('input', {
    class: 'input', id: `playit-${key}`, value: draftKey in drafts ? drafts[draftKey] : s[key] || '',
    placeholder: '예: example.gl.joinmc.link',
    oninput: (e) => { drafts[draftKey] = e.target.value; },
  });
  const save = async () => {
    const value = input.value.trim();
    try {
      await api(serverPath(s.id, '/config'), { method: 'PUT', body: { [key]: value } });
      delete drafts[draftKey];
      toast(value ? '주소를 저장했습니다' : '주소를 지웠습니다', 'success');
    } catch (err) {
      toastError(err);
    }
    ctx.redraw();
  };
  return h('section', { class: 'card' },
    h('h3', null, '터널 주소'),
    h('div', { class: 'playit-save' }, input,
      h('button', { class: 'btn primary', id: `save-${key}`, onclick: save }, '저장')),
    h('p', { class: 'field-note' }, 'playit.gg 주소를 저장해 두면 서버를 켤 때 playit도 함께 켜집니다.'));
}
