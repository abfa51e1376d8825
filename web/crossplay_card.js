// The crossplay card of the run settings: Bedrock players joining a Java
// server through Geyser and Floodgate.
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { putServer } from './store.js';
import { toast, toastError, confirmBox } from './widgets.js';

export function crossplayCard(s) {
  if (!s.canCrossplay) return null;
  return h('section', { class: 'card crossplay-card' },
    h('h3', null, '베드락 동시 접속'),
    s.crossplay ? onBody(s) : offBody(s));
}

function offBody(s) {
  const why = !s.installed ? '서버 설치가 끝난 뒤에 켤 수 있습니다.' : s.busy ? `${s.busy} 중에는 켤 수 없습니다.` : '';
  return [
    h('p', { class: 'muted' }, '휴대폰, 콘솔, 윈도우용 베드락 에디션 친구도 이 자바 서버에 들어올 수 있게 합니다. Geyser(베드락 접속을 자바로 옮겨 주는 플러그인)와 Floodgate(베드락 계정으로 로그인하게 해 주는 플러그인)를 함께 설치합니다.'),
    h('p', { class: 'field-note' }, '게임 버전 1.20.5 이상에서 동작합니다.'),
    h('div', { class: 'card-actions' },
      h('button', { class: 'btn primary', id: 'crossplay-on', disabled: !s.installed || !!s.busy, onclick: () => send(s, { enable: true }, '베드락 동시 접속을 켰습니다') },
        '베드락 동시 접속 켜기'),
      why ? h('span', { class: 'field-note' }, why) : null),
  ];
}

function onBody(s) {
  const stopped = s.status === 'stopped' || s.status === 'crashed';
  const off = async () => {
    const ok = await confirmBox({ title: '동시 접속 끄기', text: 'Geyser와 Floodgate를 빼고 베드락 친구는 더 이상 들어올 수 없게 합니다.', okLabel: '끄기', danger: true });
    if (ok) send(s, { enable: false }, '베드락 동시 접속을 껐습니다');
  };
  return [
    h('p', null, '베드락 접속 포트: ', h('code', null, String(s.bedrockPort || 19132)), ' (TCP와 UDP)'),
    h('p', { class: 'muted' }, '베드락 친구는 게임의 "서버" 탭에서 "서버 추가"를 누르고 위쪽의 베드락 접속 주소와 이 포트를 넣으면 됩니다.'),
    h('div', { class: 'card-actions' },
      h('button', { class: 'btn', disabled: !stopped || !!s.busy, onclick: () => send(s, { enable: true }, 'Geyser를 최신으로 업데이트했습니다') }, 'Geyser 최신으로 업데이트'),
      h('button', { class: 'btn danger-outline', disabled: !stopped || !!s.busy, onclick: off }, '동시 접속 끄기'),
      stopped ? null : h('span', { class: 'field-note' }, '서버를 끈 뒤에 바꿀 수 있습니다.')),
  ];
}

async function send(s, body, done) {
  try {
    const answer = await api(serverPath(s.id, '/crossplay'), { method: 'POST', body });
    if (answer && answer.summary) putServer(answer.summary);
    toast(done, 'success');
  } catch (err) {
    toastError(err);
  }
}
