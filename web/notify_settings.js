// The program-wide notification settings: a chat webhook address (shown
// only masked once saved), the events to send, a test message, and why the
// latest message did not go out.
import { h, fill } from './dom.js';
import { api } from './api.js';
import { modal, toast, toastError } from './widgets.js';

let dialog = null;

export async function openNotifyDialog() {
  if (dialog && dialog.isOpen()) dialog.close();
  dialog = modal({ title: '알림', className: 'notify-dialog', body: [h('p', { class: 'muted' }, '불러오는 중…')] });
  const mine = dialog;
  try {
    const view = await api('/api/notifications');
    if (mine.isOpen()) draw(mine, view);
  } catch (err) {
    if (mine.isOpen()) fill(mine.body, h('div', { class: 'notice error' }, h('span', null, err.message)));
  }
}

function draw(d, view) {
  const address = h('input', {
    class: 'input mono', type: 'text', id: 'notify-webhook', autocomplete: 'off', spellcheck: false,
    placeholder: view.configured ? '새 주소를 넣으면 바뀝니다' : 'https://discord.com/api/webhooks/…',
  });
  const chosen = new Set(view.events || []);
  const boxes = (view.allEvents || []).map((e) => {
    const box = h('input', { type: 'checkbox', name: 'notify-event', value: e.key, checked: chosen.has(e.key) });
    return { key: e.key, box, row: h('label', { class: 'notify-event' }, box, h('span', null, e.label)) };
  });
  const save = h('button', { class: 'btn primary', id: 'notify-save' }, '저장');
  const test = h('button', { class: 'btn', id: 'notify-test', disabled: !view.configured }, '시험 메시지 보내기');
  const remove = view.configured
    ? h('button', { class: 'btn danger-outline', id: 'notify-remove' }, '주소 지우기') : null;

  const send = async (body, done) => {
    save.disabled = true;
    try {
      const next = await api('/api/notifications', { method: 'PUT', body });
      toast(done, 'success');
      if (d.isOpen()) draw(d, next);
    } catch (err) {
      toastError(err);
      save.disabled = false;
    }
  };
  save.addEventListener('click', () => {
    const body = { events: boxes.filter((b) => b.box.checked).map((b) => b.key) };
    const typed = address.value.trim();
    if (typed) body.webhook = typed;
    send(body, '알림 설정을 저장했습니다');
  });
  if (remove) remove.addEventListener('click', () => send({ webhook: '' }, '웹훅 주소를 지웠습니다'));
  test.addEventListener('click', async () => {
    test.disabled = true;
    try {
      await api('/api/notifications/test', { method: 'POST' });
      toast('시험 메시지를 보냈습니다. 채팅방에 도착했는지 확인해 주세요', 'success');
      // The message goes out in the background; a failure shows up shortly.
      setTimeout(() => refresh(d), 3000);
    } catch (err) {
      toastError(err);
    }
    test.disabled = false;
  });

  fill(d.body,
    h('p', { class: 'muted' }, '서버가 켜지고 꺼질 때, 비정상 종료나 백업 결과, 플레이어 입장·퇴장을 디스코드 같은 채팅방의 웹훅으로 알려 줍니다.'),
    h('div', { class: 'field' },
      h('label', { class: 'field-label', for: 'notify-webhook' }, '웹훅 주소'),
      view.configured
        ? h('div', { class: 'field-note' }, '저장된 주소: ', h('span', { class: 'mono notify-masked', id: 'notify-masked' }, view.webhook))
        : h('div', { class: 'field-note' }, '아직 저장된 주소가 없습니다'),
      address),
    h('div', { class: 'field notify-events' },
      h('span', { class: 'field-label' }, '보낼 알림'),
      h('div', { class: 'notify-event-grid' }, boxes.map((b) => b.row))),
    view.lastError
      ? h('div', { class: 'notice error', id: 'notify-error' }, h('span', null, `마지막 전송 실패: ${view.lastError}`))
      : null,
    h('div', { class: 'notify-actions' }, save, test, remove));
}

async function refresh(d) {
  if (!d.isOpen()) return;
  try {
    const view = await api('/api/notifications');
    // A redraw would throw away what the user is typing.
    const typing = d.body.querySelector('#notify-webhook');
    if (d.isOpen() && !(typing && typing.value)) draw(d, view);
  } catch {
    // The dialog keeps what it shows.
  }
}
