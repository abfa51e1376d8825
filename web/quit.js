// Quitting the program from the page: confirm, stop the servers, and in a
// browser tab wait until the program is gone.
import { h } from './dom.js';
import { api } from './api.js';
import { store, isActive } from './store.js';
import { modal, confirmBox, closeAllModals, toastError } from './widgets.js';

const inAppWindow = () => window.__ROVO_APP__ === true;
const POLL_MS = 1000;

export async function runQuitFlow() {
  if (store.quitting) return;
  if (!(await confirmQuit())) return;
  store.quitting = true;
  closeAllModals();
  const active = countActive();
  modal({ title: '종료하는 중', sticky: true,
    body: [h('p', { class: 'quit-progress' }, h('span', { class: 'spinner' }), active ? '서버를 저장하고 끄는 중입니다…' : '종료하는 중…')] });
  try {
    await api('/api/quit', { method: 'POST' });
  } catch (err) {
    // A program that is already going away may not answer; the poll tells.
    if (err.status) {
      store.quitting = false;
      closeAllModals();
      return toastError(err);
    }
  }
  if (!inAppWindow()) waitUntilGone();
}

const countActive = () => store.order.filter((id) => isActive(store.servers[id])).length;

function confirmQuit() {
  const active = countActive();
  if (active > 0) {
    return confirmBox({
      title: '프로그램 종료',
      text: [`실행 중인 서버 ${active}개를 안전하게 저장하고 끈 뒤 프로그램을 닫습니다.`,
        '서버 크기에 따라 몇 초에서 1분 정도 걸릴 수 있습니다.',
        inAppWindow() ? '서버를 켜 둔 채 창만 닫으려면 창의 X 버튼을 누르세요. 알림 영역으로 숨겨집니다.' : null],
      okLabel: '서버 끄고 종료',
      danger: true,
    });
  }
  if (inAppWindow()) return Promise.resolve(true);
  return confirmBox({ title: '프로그램을 닫을까요?', okLabel: '종료' });
}

function waitUntilGone() {
  const poll = async () => {
    try {
      await api('/api/state');
      setTimeout(poll, POLL_MS);
    } catch {
      showEnded();
    }
  };
  setTimeout(poll, POLL_MS);
}

function showEnded() {
  closeAllModals();
  document.body.replaceChildren(h('div', { class: 'ended' },
    h('img', { src: 'icon.png', alt: '', width: 64, height: 64 }),
    h('h1', null, '프로그램이 종료되었습니다'),
    h('p', null, '이 탭을 닫아도 됩니다.')));
}
