// The backups tab: a world backup or a full server backup, and the list of
// backups with restore and delete. A `backups` event for the shown server
// reloads the list.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isActive } from './store.js';
import { toast, toastError, confirmBox } from './widgets.js';
import { fmtSize } from './format.js';

let cur = null;  // { id, body, data }

export function mountBackups(body, s) {
  cur = { id: s.id, body, data: cur && cur.id === s.id ? cur.data : null };
  draw(s);
  load(s.id);
}

export function unmountBackups() { cur = null; }

// A backup thread of this server ended.
export function backupsEvent(ev) {
  if (cur && ev && ev.id === cur.id) load(cur.id);
}

async function load(id) {
  try {
    const data = await api(serverPath(id, '/backups'));
    if (!cur || cur.id !== id) return;
    cur.data = data;
    const s = store.servers[id];
    if (s) draw(s);
  } catch (err) {
    toastError(err);
  }
}

function fmtCreated(seconds) {
  const d = new Date(seconds * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

function draw(s) {
  if (!cur) return;
  const data = cur.data;
  const busy = !!s.busy;
  const worlds = data ? data.worlds || [] : [];
  const worldNote = !data ? '불러오는 중…'
    : worlds.length ? `담길 월드 폴더: ${worlds.join(', ')}` : '아직 월드가 없습니다. 서버를 한 번 실행하면 월드가 생깁니다.';
  const make = (full) => async () => {
    try {
      await api(serverPath(s.id, '/backups/create'), { method: 'POST', body: full ? { full: true } : { world: '', full: false } });
      toast(full ? '서버 전체 백업을 시작했습니다' : '월드 백업을 시작했습니다');
    } catch (err) {
      toastError(err);
    }
  };
  const choices = h('div', { class: 'backup-choices' },
    h('div', { class: "backup-choice" },
      h('h3', {}, '월드 백업'),
      h('p', { class: 'muted' }, worldNote),
      h('button', { class: 'btn primary', id: 'backup-world', disabled: busy || !worlds.length, onclick: make(false) }, '월드 백업')),
    h('div', { class: "backup-choice" },
      h('h3', {}, '서버 전체 백업'),
      h('p', { class: 'muted' }, '월드, 플러그인·모드, 설정 파일을 모두 담습니다.'),
      h('button', { class: 'btn', id: 'backup-full', disabled: busy || !s.installed, onclick: make(true) }, '서버 전체 백업')));
  const list = !data ? [] : data.backups || [];
  const rows = list.length
    ? list.map((b) => backupRow(s, b, busy))
    : [h('p', { class: 'muted backup-empty' }, data ? '아직 백업이 없습니다.' : '')];
  fill(cur.body, h('div', { class: 'backups-tab' }, choices, data ? autoCard(s, data.auto || { hours: 0, keep: 0 }) : null,
    h('div', { class: "backup-list" }, h('h3', {}, `백업 ${list.length}개`), ...rows)));
}

const HOURS = [0, 1, 3, 6, 12, 24];

// The schedule of automatic world backups and how many of them to keep.
function autoCard(s, auto) {
  const hours = h('select', { id: 'backup-auto-hours', class: 'input' },
    ...HOURS.map((n) => h('option', { value: String(n), selected: n === auto.hours }, n ? `${n}시간마다` : '끔')));
  const keep = h('input', { id: 'backup-auto-keep', class: 'input', type: 'number', min: '0', max: '100', value: String(auto.keep || 10) });
  const save = async () => {
    try {
      const next = await api(serverPath(s.id, '/backups/auto'), {
        method: 'POST', body: { hours: Number(hours.value), keep: Number(keep.value) },
      });
      if (cur && cur.data) cur.data.auto = next;
      toast(next.hours ? `${next.hours}시간마다 월드를 자동으로 백업합니다` : '자동 백업을 껐습니다', 'ok');
    } catch (err) {
      toastError(err);
    }
  };
  return h('div', { class: 'backup-auto-card' },
    h('h3', {}, '자동 백업'),
    h('p', { class: 'muted' }, '서버가 켜져 있거나 지난 백업 뒤에 월드가 바뀐 때에만 월드를 백업합니다. 직접 만든 백업은 지우지 않습니다.'),
    h('div', { class: 'backup-auto-row' },
      h('label', {}, '간격 ', hours),
      h('label', {}, '남길 개수 ', keep, h('span', { class: 'muted' }, ' (0이면 모두 남김)')),
      h('button', { class: 'btn', id: 'backup-auto-save', onclick: save }, '저장')));
}

function backupRow(s, b, busy) {
  const full = b.kind === 'server';
  const restore = async () => {
    const text = full
      ? '서버 폴더 전체를 이 백업으로 되돌립니다. 되돌리기 전에 지금 서버 폴더를 자동으로 백업해 둡니다.'
      : '이 백업의 월드로 되돌립니다. 되돌리기 전에 지금 월드를 자동으로 백업해 둡니다.';
    if (!(await confirmBox({ title: '백업에서 복원', text, okLabel: '복원' }))) return;
    try {
      await api(serverPath(s.id, '/backups/restore'), { method: 'POST', body: { file: b.file } });
      toast('복원했습니다', 'ok');
    } catch (err) {
      toastError(err);
    }
    load(s.id);
  };
  const remove = async () => {
    if (!(await confirmBox({ title: '백업 삭제', text: `${b.file} 을(를) 지울까요? 되돌릴 수 없습니다.`, okLabel: '삭제', danger: true }))) return;
    try {
      await api(serverPath(s.id, '/backups/delete'), { method: 'POST', body: { file: b.file } });
    } catch (err) {
      toastError(err);
    }
    load(s.id);
  };
  return h('div', { class: 'backup-row', 'data-file': b.file },
    h('span', { class: `badge ${full ? 'backup-full' : 'backup-world'}` }, full ? '서버 전체' : '월드'),
    b.automatic ? h('span', { class: 'badge backup-auto' }, '자동') : null,
    h('span', { class: 'backup-date' }, fmtCreated(b.created)),
    h('span', { class: 'backup-size muted' }, fmtSize(b.size)),
    h('span', { class: 'backup-file muted' }, b.file),
    h('span', { class: 'backup-actions' },
      h('button', { class: 'btn', disabled: busy || isActive(s), onclick: restore, title: isActive(s) ? '서버를 끈 뒤에 복원할 수 있습니다' : '' }, '복원'),
      h('button', { class: 'btn danger-outline', disabled: busy, onclick: remove }, '삭제')));
}
