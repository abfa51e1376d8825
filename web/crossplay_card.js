// The crossplay card of the run settings: Bedrock players joining a Java
// server through Geyser and Floodgate. The tab redraws on every status and
// busy change, so the card draws from the summary and from the one request
// it may have under way (kept here by server id).
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { putServer, store } from './store.js';
import { toast, toastError, confirmBox } from './widgets.js';
import { copyText } from './clipboard.js';
import { loadAddress, shareAddresses } from './address.js';
import { openNetworkDialog } from './network_dialog.js';

const pending = {};  // server id -> label of the request under way

export function crossplayCard(s) {
  if (!s.canCrossplay) return null;
  return h('section', { class: 'card crossplay-card', dataset: { state: s.crossplay ? 'on' : 'off' } },
    h('h3', null, '베드락 동시 접속'),
    s.crossplay ? onBody(s) : offBody(s));
}

function busyNote(s) {
  const label = pending[s.id] || s.busy;
  return label ? h('span', { class: 'field-note crossplay-busy' }, `${label}…`) : null;
}

function offBody(s) {
  const blocked = !s.installed || !!s.busy || !!pending[s.id];
  const why = !s.installed ? '서버 설치가 끝난 뒤에 켤 수 있습니다.' : '';
  return [
    h('p', { class: 'muted' }, '휴대폰, 콘솔, 윈도우용 베드락 에디션 친구도 이 자바 서버에 들어올 수 있게 합니다. Geyser(베드락 접속을 자바로 옮겨 주는 플러그인)와 Floodgate(베드락 계정으로 로그인하게 해 주는 플러그인)를 함께 설치합니다.'),
    h('p', { class: 'field-note' }, '게임 버전 1.20.5 이상에서 동작합니다. 최신이 아닌 서버에는 ViaVersion도 함께 설치합니다.'),
    h('div', { class: 'card-actions' },
      h('button', {
        class: 'btn primary', id: 'crossplay-on', disabled: blocked,
        onclick: () => send(s, { enable: true }, '베드락 동시 접속 설치 중', '베드락 동시 접속을 켰습니다'),
      }, pending[s.id] ? '설치하는 중…' : '베드락 동시 접속 켜기'),
      why ? h('span', { class: 'field-note' }, why) : busyNote(s)),
  ];
}

function onBody(s) {
  const stopped = s.status === 'stopped' || s.status === 'crashed' || s.status === 'install_failed';
  const blocked = !stopped || !!s.busy || !!pending[s.id];
  const port = s.bedrockPort || 19132;
  const off = async () => {
    const ok = await confirmBox({ title: '동시 접속 끄기', text: 'Geyser와 Floodgate를 지우고 베드락 친구는 더 이상 들어올 수 없게 합니다. Geyser 설정 폴더는 남겨 둡니다.', okLabel: '끄기', danger: true });
    if (ok) send(s, { enable: false }, '끄는 중', '베드락 동시 접속을 껐습니다');
  };
  return [
    h('dl', { class: 'crossplay-facts' },
      h('dt', null, '베드락 접속 주소'), h('dd', null, addressRow(s)),
      h('dt', null, '베드락 포트'), h('dd', null, h('code', { id: 'crossplay-port' }, String(port)), ' (TCP와 UDP)'),
      h('dt', null, '접속 방식'), h('dd', null, signalingText(s.signaling))),
    h('ul', { class: 'crossplay-hints' }, hints(s, port)),
    h('div', { class: 'card-actions' },
      h('button', {
        class: 'btn', id: 'crossplay-update', disabled: blocked,
        onclick: () => send(s, { enable: true }, 'Geyser 업데이트 중', 'Geyser와 Floodgate를 최신으로 바꿨습니다'),
      }, pending[s.id] === 'Geyser 업데이트 중' ? '업데이트하는 중…' : 'Geyser 최신으로 업데이트'),
      h('button', { class: 'btn danger-outline', id: 'crossplay-off', disabled: blocked, onclick: off }, '동시 접속 끄기'),
      !stopped ? h('span', { class: 'field-note' }, '서버를 끈 뒤에 바꿀 수 있습니다.') : busyNote(s)),
  ];
}

function addressRow(s) {
  loadAddress(s.id);
  const addr = shareAddresses(s);
  if (addr.state !== 'ok' || !addr.bedrock) {
    return h('span', { class: 'muted' }, addr.state === 'loading' ? '확인 중…' : '아직 알 수 없습니다. 외부 접속 창에서 확인해 주세요.');
  }
  return [h('code', null, addr.bedrock), ' ', h('button', { class: 'btn small ghost', onclick: () => copyText(addr.bedrock) }, '복사')];
}

function signalingText(mode) {
  if (mode === 'nxs') return 'playit.gg 터널로 접속';
  if (mode === 'hybrid') return '이 컴퓨터로 직접 + playit.gg 터널';
  if (mode === 'builtin') return '이 컴퓨터로 직접 접속';
  return '서버를 한 번 켜면 Geyser가 설정 파일을 만듭니다';
}

function hints(s, port) {
  const viaTunnel = s.signaling === 'nxs';
  return [
    h('li', null, '베드락 친구는 게임의 "서버" 탭에서 "서버 추가"를 누르고 위의 주소와 포트를 따로 넣으면 됩니다.'),
    viaTunnel ? null : h('li', null, `공유기에서 ${port}번 포트를 TCP와 UDP 모두 열어야 바깥 친구가 들어올 수 있습니다.`),
    h('li', null, '같은 와이파이의 친구는 이 컴퓨터의 내부 주소로 바로 들어올 수 있습니다.'),
    h('li', null, '포트포워딩이 어렵다면 ',
      h('a', { href: '#', onclick: (e) => { e.preventDefault(); openNetworkDialog(s.id, 'playit'); } }, '외부 접속 → playit.gg'),
      '에서 베드락 터널을 설정할 수 있습니다.'),
  ];
}

async function send(s, body, label, done) {
  pending[s.id] = label;
  redrawCard(s.id);
  try {
    const answer = await api(serverPath(s.id, '/crossplay'), { method: 'POST', body });
    delete pending[s.id];
    if (answer && answer.summary) putServer(answer.summary);
    toast(answer && answer.restartNeeded ? `${done}. 서버를 다시 시작하면 적용됩니다` : done, 'success');
  } catch (err) {
    delete pending[s.id];
    toastError(err);
  }
  redrawCard(s.id);
}

// The card in place, without the rest of the tab.
function redrawCard(id) {
  const el = document.querySelector('.crossplay-card');
  const s = store.servers[id];
  if (!el || !s || store.sel !== id) return;
  el.replaceWith(crossplayCard(s));
}
