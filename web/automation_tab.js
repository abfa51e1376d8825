// The automation tab: the server's schedules with when each runs next,
// adding, editing and deleting them, and the idle-stop minutes.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { toast, toastError, modal, confirmBox } from './widgets.js';

const ACTIONS = [
  ['restart', '재시작'], ['stop', '정지'], ['start', '시작'], ['backup', '백업'], ['command', '콘솔 명령어'],
];
const DAYS = [['mon', '월'], ['tue', '화'], ['wed', '수'], ['thu', '목'], ['fri', '금'], ['sat', '토'], ['sun', '일']];

let cur = null;  // { id, body, data }

export function mountAutomation(body, s) {
  cur = { id: s.id, body, data: cur && cur.id === s.id ? cur.data : null };
  draw();
  load(s.id);
}

async function load(id) {
  try {
    const data = await api(serverPath(id, '/schedules'));
    if (!cur || cur.id !== id) return;
    cur.data = data;
    draw();
  } catch (err) {
    toastError(err);
  }
}

const pad = (n) => String(n).padStart(2, '0');
function fmtWhen(text) {
  const d = new Date(text);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function actionText(s) {
  const name = (ACTIONS.find(([key]) => key === s.action) || [])[1] || s.action;
  if (s.action === 'backup') return `${name} (${s.backup === 'full' ? '서버 전체' : '월드'})`;
  if (s.action === 'command') return `${name}: ${s.command}`;
  return name;
}

function timingText(s) {
  if (s.everyHours) return `${s.everyHours}시간마다`;
  const days = s.weekdays || [];
  const which = days.length === 7 ? '매일' : DAYS.filter(([key]) => days.includes(key)).map(([, label]) => label).join('·');
  return `${which} ${s.time}`;
}

// Sends the whole list; the answer is the list as stored.
async function saveList(list) {
  const id = cur.id;
  const data = await api(serverPath(id, '/schedules'), { method: 'PUT', body: { schedules: list } });
  if (cur && cur.id === id) {
    cur.data = data;
    draw();
  }
}

function draw() {
  if (!cur) return;
  const data = cur.data;
  const list = data ? data.schedules || [] : [];
  const rows = list.length
    ? list.map((s, i) => scheduleRow(s, i, list))
    : [h('p', { class: 'muted auto-empty' }, data ? '아직 예약 작업이 없습니다.' : '불러오는 중…')];
  fill(cur.body, h('div', { class: 'automation-tab' },
    h('div', { class: 'auto-card' },
      h('div', { class: 'auto-head' },
        h('h3', {}, `예약 작업 ${list.length}개`),
        h('button', { class: 'btn primary', id: 'schedule-add', disabled: !data, onclick: () => editDialog(null, list) }, '예약 작업 추가')),
      h('p', { class: 'muted' }, '재시작과 정지는 5분, 1분, 10초 전에 접속한 플레이어에게 알립니다. 시각은 이 컴퓨터의 시간대를 따릅니다.'),
      h('div', { class: 'auto-list' }, ...rows)),
    data ? idleCard(data.idleStopMinutes || 0) : null));
}

function scheduleRow(s, i, list) {
  const others = () => list.filter((_, j) => j !== i);
  const toggle = async () => {
    try {
      await saveList(list.map((x, j) => (j === i ? { ...x, enabled: !x.enabled } : x)));
    } catch (err) {
      toastError(err);
    }
  };
  const remove = async () => {
    if (!(await confirmBox({ title: '예약 작업 삭제', text: `${timingText(s)} ${actionText(s)} 예약을 지울까요?`, okLabel: '삭제', danger: true }))) return;
    try {
      await saveList(others());
      toast('예약 작업을 지웠습니다', 'ok');
    } catch (err) {
      toastError(err);
    }
  };
  const next = s.enabled === false ? '꺼짐' : s.nextRun ? `다음 실행 ${fmtWhen(s.nextRun)}` : '다음 실행 없음';
  return h('div', { class: ['auto-row', s.enabled === false && 'off'], 'data-id': s.id },
    h('span', { class: 'auto-when' }, timingText(s)),
    h('span', { class: 'auto-what' }, actionText(s)),
    h('span', { class: 'auto-next muted' }, next),
    h('span', { class: 'auto-actions' },
      h('button', { class: 'btn', onclick: toggle }, s.enabled === false ? '켜기' : '끄기'),
      h('button', { class: 'btn', onclick: () => editDialog(i, list) }, '수정'),
      h('button', { class: 'btn danger-outline', onclick: remove }, '삭제')));
}

// Adds a schedule (index null) or edits the one at `index`.
function editDialog(index, list) {
  const old = index === null ? null : list[index];
  const action = h('select', { class: 'input', id: 'schedule-action' },
    ...ACTIONS.map(([key, label]) => h('option', { value: key, selected: old ? old.action === key : key === 'restart' }, label)));
  const backup = h('select', { class: 'input', id: 'schedule-backup' },
    h('option', { value: 'world', selected: !old || old.backup !== 'full' }, '월드만'),
    h('option', { value: 'full', selected: !!old && old.backup === 'full' }, '서버 전체'));
  const command = h('input', { class: 'input', id: 'schedule-command', type: 'text', placeholder: '예: say 안녕하세요', value: old && old.command ? old.command : '' });
  const kind = h('select', { class: 'input', id: 'schedule-kind' },
    h('option', { value: 'daily', selected: !old || !old.everyHours }, '정한 시각에'),
    h('option', { value: 'hours', selected: !!old && !!old.everyHours }, '몇 시간마다'));
  const time = h('input', { class: 'input', id: 'schedule-time', type: 'time', value: old && old.time ? old.time : '04:00' });
  const days = DAYS.map(([key, label]) => {
    const box = h('input', { type: 'checkbox', value: key, checked: !old || !old.weekdays || old.weekdays.includes(key) });
    return { key, box, el: h('label', { class: 'auto-day' }, box, label) };
  });
  const hours = h('input', { class: 'input', id: 'schedule-hours', type: 'number', min: '1', max: '168', value: String(old && old.everyHours ? old.everyHours : 6) });
  const backupRow = h('label', { class: 'auto-field' }, '백업 종류 ', backup);
  const commandRow = h('label', { class: 'auto-field' }, '명령어 ', command);
  const dailyRow = h('div', { class: 'auto-field' }, h('label', {}, '시각 ', time), h('div', { class: 'auto-days' }, ...days.map((d) => d.el)));
  const hoursRow = h('label', { class: 'auto-field' }, hours, ' 시간마다');
  const sync = () => {
    backupRow.hidden = action.value !== 'backup';
    commandRow.hidden = action.value !== 'command';
    dailyRow.hidden = kind.value !== 'daily';
    hoursRow.hidden = kind.value !== 'hours';
  };
  action.onchange = kind.onchange = sync;
  sync();
  const save = async () => {
    const item = { action: action.value, enabled: old ? old.enabled !== false : true };
    if (old) {
      item.id = old.id;
      for (const key of ['created', 'lastRun', 'lastMissed']) if (old[key]) item[key] = old[key];
    }
    if (action.value === 'backup') item.backup = backup.value;
    if (action.value === 'command') item.command = command.value;
    if (kind.value === 'daily') {
      item.time = time.value;
      item.weekdays = days.filter((d) => d.box.checked).map((d) => d.key);
    } else {
      item.everyHours = Number(hours.value);
    }
    const next = index === null ? [...list, item] : list.map((x, j) => (j === index ? item : x));
    try {
      await saveList(next);
      dialog.close();
      toast(index === null ? '예약 작업을 추가했습니다' : '예약 작업을 고쳤습니다', 'ok');
    } catch (err) {
      toastError(err);
    }
  };
  const dialog = modal({
    title: old ? '예약 작업 수정' : '예약 작업 추가',
    className: 'automation-dialog',
    body: [h('label', { class: 'auto-field' }, '작업 ', action), backupRow, commandRow,
      h('label', { class: 'auto-field' }, '실행 ', kind), dailyRow, hoursRow],
    foot: [h('button', { class: 'btn', onclick: () => dialog.close() }, '취소'),
      h('button', { class: 'btn primary', id: 'schedule-save', onclick: save }, '저장')],
  });
}

function idleCard(minutes) {
  const input = h('input', { class: 'input', id: 'idle-stop-minutes', type: 'number', min: '0', max: '1440', value: String(minutes) });
  const save = async () => {
    const id = cur.id;
    try {
      const data = await api(serverPath(id, '/idle-stop'), { method: 'PUT', body: { minutes: Number(input.value) } });
      if (cur && cur.id === id) cur.data = data;
      toast(data.idleStopMinutes ? `플레이어가 ${data.idleStopMinutes}분 동안 없으면 서버를 끕니다` : '자동 종료를 껐습니다', 'ok');
    } catch (err) {
      toastError(err);
    }
  };
  return h('div', { class: 'auto-card' },
    h('h3', {}, '플레이어가 없을 때 자동 종료'),
    h('p', { class: 'muted' }, '켜져 있는 서버에 접속한 플레이어가 정한 시간 동안 없으면 서버를 안전하게 끕니다. 0이면 끕니다.'),
    h('div', { class: 'auto-idle-row' },
      h('label', {}, input, ' 분'),
      h('button', { class: 'btn', id: 'idle-stop-save', onclick: save }, '저장')));
}
