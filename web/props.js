// The game settings tab: server.properties as labelled widgets in groups, a
// filter, a save bar that sends only what changed, and for Java servers the
// message of the day edited in a look-alike of the game's server list, with
// the server icon.
import { h, fill } from './dom.js';
import { api, serverPath, withToken } from './api.js';
import { store, isActive, isBedrock } from './store.js';
import { toast, toastError } from './widgets.js';
import { act } from './header.js';
import { motdEditor, styledSpan } from './motd_editor.js';

const GAMEMODES = [['survival', '서바이벌'], ['creative', '크리에이티브'], ['adventure', '모험'], ['spectator', '관전']];
const DIFFICULTIES = [['peaceful', '평화로움'], ['easy', '쉬움'], ['normal', '보통'], ['hard', '어려움']];

// [key, kind, label, hint, choices]
const JAVA_GROUPS = [
  ['기본', [
    ['motd', 'text', '서버 설명 (MOTD)', '서버 목록에 보이는 두 줄의 설명'],
    ['max-players', 'number', '최대 인원', '동시에 접속할 수 있는 플레이어 수'],
    ['gamemode', 'choice', '게임 모드', '새로 들어온 플레이어의 게임 모드', GAMEMODES],
    ['difficulty', 'choice', '난이도', '몬스터의 세기와 배고픔', DIFFICULTIES],
    ['pvp', 'bool', 'PvP', '플레이어끼리 공격할 수 있음'],
    ['hardcore', 'bool', '하드코어', '죽으면 관전 모드가 되고 난이도는 어려움으로 고정'],
    ['force-gamemode', 'bool', '게임 모드 강제', '접속할 때마다 기본 게임 모드로 되돌림'],
  ]],
  ['접속과 보안', [
    ['online-mode', 'bool', '정품 인증', '정품 계정만 접속할 수 있음 (끄면 누구나 아무 이름으로 접속)'],
    ['white-list', 'bool', '화이트리스트', '목록에 있는 플레이어만 접속할 수 있음'],
    ['enforce-whitelist', 'bool', '화이트리스트 강제', '목록에서 빠진 플레이어를 바로 내보냄'],
    ['server-port', 'number', '서버 포트', '기본값 25565'],
    ['server-ip', 'text', '서버 IP', '보통은 비워 둡니다'],
    ['player-idle-timeout', 'number', '잠수 시간 제한 (분)', '이 시간 동안 움직이지 않으면 내보냄, 0이면 끔'],
    ['enforce-secure-profile', 'bool', '보안 프로필 요구', '서명된 채팅을 쓰는 계정만 접속할 수 있음'],
    ['hide-online-players', 'bool', '접속자 숨기기', '서버 목록에 접속자 이름을 보이지 않음'],
    ['enable-status', 'bool', '서버 목록에 상태 보이기', '끄면 서버 목록에서 오프라인처럼 보임'],
  ]],
  ['월드', [
    ['level-name', 'text', '월드 폴더 이름', '사용할 월드 폴더'],
    ['level-seed', 'text', '시드', '새 월드를 만들 때 쓰는 시드, 비우면 무작위'],
    ['level-type', 'choice', '월드 유형', '새 월드를 만들 때의 지형',
      [['minecraft:normal', '기본'], ['minecraft:flat', '평지'], ['minecraft:large_biomes', '큰 생물군계'], ['minecraft:amplified', '증폭']]],
    ['generate-structures', 'bool', '구조물 생성', '마을, 던전 같은 구조물을 만듦'],
    ['allow-nether', 'bool', '네더 허용', '네더 차원으로 갈 수 있음'],
    ['spawn-protection', 'number', '스폰 보호 반경', '스폰 주변을 OP만 고칠 수 있는 칸 수, 0이면 끔'],
    ['spawn-monsters', 'bool', '몬스터 생성', '적대적 몹이 나타남'],
    ['spawn-animals', 'bool', '동물 생성', '동물이 나타남'],
    ['spawn-npcs', 'bool', '주민 생성', '마을 주민이 나타남'],
    ['max-world-size', 'number', '월드 최대 크기', '월드 경계의 반지름 (블록)'],
  ]],
  ['성능', [
    ['view-distance', 'number', '시야 거리', '보내 주는 청크 거리, 낮추면 서버가 가벼워짐'],
    ['simulation-distance', 'number', '시뮬레이션 거리', '몹과 작물이 움직이는 청크 거리'],
    ['sync-chunk-writes', 'bool', '청크 동기 저장', '끄면 저장이 빨라지지만 갑자기 꺼질 때 위험'],
  ]],
  ['기타', [
    ['allow-flight', 'bool', '비행 허용', '끄면 날아다니는 플레이어를 내보냄 (모드 사용 시 켜 두기)'],
    ['enable-command-block', 'bool', '명령 블록 사용', '명령 블록이 동작함'],
    ['op-permission-level', 'choice', 'OP 권한 단계', 'OP가 쓸 수 있는 명령의 범위',
      [['1', '1 (스폰 보호 무시)'], ['2', '2 (명령 블록, 대부분의 명령)'], ['3', '3 (킥, 밴, OP 관리)'], ['4', '4 (서버 중지 포함 모두)']]],
    ['resource-pack', 'text', '리소스팩 주소', '접속한 플레이어에게 보낼 리소스팩의 주소'],
    ['require-resource-pack', 'bool', '리소스팩 필수', '받지 않으면 접속할 수 없음'],
    ['enable-rcon', 'bool', 'RCON 사용', '원격 콘솔 접속을 받음'],
    ['broadcast-console-to-ops', 'bool', '콘솔 명령을 OP에게 알림', '콘솔에서 보낸 명령을 접속한 OP에게 보여 줌'],
  ]],
];
const JAVA_BASIC = ['motd', 'max-players', 'gamemode', 'difficulty', 'pvp', 'online-mode', 'white-list', 'server-port',
  'level-seed', 'view-distance', 'allow-flight', 'spawn-protection', 'hardcore', 'enable-command-block'];

const BEDROCK_GROUPS = [
  ['기본', [
    ['server-name', 'text', '서버 이름', '친구 목록과 서버 목록에 보이는 이름'],
    ['max-players', 'number', '최대 인원', '동시에 접속할 수 있는 플레이어 수'],
    ['gamemode', 'choice', '게임 모드', '새로 들어온 플레이어의 게임 모드', GAMEMODES.slice(0, 3)],
    ['force-gamemode', 'bool', '게임 모드 강제', '접속할 때마다 기본 게임 모드로 되돌림'],
    ['difficulty', 'choice', '난이도', '몬스터의 세기와 배고픔', DIFFICULTIES],
    ['allow-cheats', 'bool', '치트 허용', '켜야 OP가 게임 안에서 명령을 쓸 수 있음'],
    ['default-player-permission-level', 'choice', '새 플레이어 권한', '처음 들어온 플레이어의 권한',
      [['visitor', '방문자'], ['member', '멤버'], ['operator', '관리자']]],
  ]],
  ['접속과 보안', [
    ['online-mode', 'bool', 'Xbox 인증', 'Xbox 계정으로 로그인한 플레이어만 접속할 수 있음'],
    ['allow-list', 'bool', '허용 목록', '목록에 있는 플레이어만 접속할 수 있음'],
    ['server-port', 'number', '서버 포트 (IPv4)', '기본값 19132'],
    ['server-portv6', 'number', '서버 포트 (IPv6)', '기본값 19133'],
    ['transport', 'choice', '접속 방식', '플레이어와 주고받는 통신 방식', [['nethernet', 'NetherNet'], ['raknet', 'RakNet']]],
    ['enable-lan-visibility', 'bool', '같은 네트워크에 보이기', '같은 공유기에 연결된 기기의 친구 탭에 보임'],
    ['player-idle-timeout', 'number', '잠수 시간 제한 (분)', '이 시간 동안 움직이지 않으면 내보냄, 0이면 끔'],
    ['texturepack-required', 'bool', '리소스 팩 필수', '서버의 팩을 받아야만 접속할 수 있음'],
  ]],
  ['월드', [
    ['level-name', 'text', '월드 이름', '사용할 월드 폴더'],
    ['level-seed', 'text', '시드', '새 월드를 만들 때 쓰는 시드, 비우면 무작위'],
  ]],
  ['성능', [
    ['view-distance', 'number', '시야 거리', '보내 주는 청크 거리, 낮추면 서버가 가벼워짐'],
    ['tick-distance', 'number', '시뮬레이션 거리', '몹과 작물이 움직이는 청크 거리 (4–12)'],
    ['max-threads', 'number', '최대 스레드 수', '0이면 가능한 만큼 씀'],
  ]],
  ['기타', [
    ['chat-restriction', 'choice', '채팅 제한', '채팅을 막는 정도', [['None', '제한 없음'], ['Dropped', '채팅 무시'], ['Disabled', '채팅 끔']]],
    ['disable-custom-skins', 'bool', '사용자 스킨 막기', '직접 만든 스킨을 보이지 않음'],
    ['disable-player-interaction', 'bool', '플레이어끼리 상호작용 막기', '다른 플레이어와 주고받는 동작을 막음'],
    ['content-log-file-enabled', 'bool', '콘텐츠 오류 기록', '애드온 오류를 파일로 남김'],
  ]],
];
const BEDROCK_BASIC = ['server-name', 'max-players', 'gamemode', 'difficulty', 'allow-cheats', 'online-mode', 'allow-list',
  'server-port', 'level-seed', 'view-distance'];

// Where the game turns a switch on when the key is not in the file.
const DEFAULT_ON = new Set(['pvp', 'online-mode']);
// Keys that used to hold the choice's index.
const INDEXED = new Set(['gamemode', 'difficulty']);
const DEFAULT_LABEL = '(기본값)';

let cur = null;  // { id, body, data, filter, changed, bar, motd }
const restartPending = new Set();

export function mountProps(body, s) {
  cur = { id: s.id, body, data: null, filter: '', changed: {}, iconV: Date.now() };
  fill(body, h('div', { class: 'props-tab' }, h('p', { class: 'muted' }, '불러오는 중…')));
  load(s.id);
}

async function load(id) {
  const mine = cur;
  try {
    const data = await api(serverPath(id, '/properties'));
    if (cur !== mine) return;
    mine.data = data;
    draw();
  } catch (err) {
    toastError(err);
  }
}

function draw() {
  const s = store.servers[cur.id];
  if (!s) return;
  cur.changed = {};
  const { data } = cur;
  const java = !isBedrock(s);
  const groups = java ? JAVA_GROUPS : BEDROCK_GROUPS;
  const basic = new Set(java ? JAVA_BASIC : BEDROCK_BASIC);
  const known = new Set(groups.flatMap(([, rows]) => rows.map((r) => r[0])));
  const shown = (key) => key in data.values || (data.missing && basic.has(key));
  const others = [...new Set(data.keys)].filter((k) => !known.has(k));

  const filter = h('input', {
    type: 'search', class: 'input props-filter', id: 'props-filter', value: cur.filter,
    placeholder: '설정 찾기 (이름, 설명, 키)', 'aria-label': '설정 찾기',
    oninput: () => { cur.filter = filter.value; applyFilter(); },
  });
  const sections = groups.map(([title, rows]) => {
    const list = rows.filter(([key]) => shown(key) && !(java && key === 'motd')).map((row) => settingRow(row, data));
    return list.length ? h('section', { class: 'props-group' }, h('h3', null, title), list) : null;
  });
  if (others.length) {
    sections.push(h('section', { class: 'props-group props-others' }, h('h3', null, `그 밖의 설정 ${others.length}개`),
      others.map((key) => settingRow([key, 'text', key, ''], data))));
  }
  cur.bar = h('div', { class: 'props-bar', hidden: true });
  fill(cur.body, h('div', { class: 'props-tab' },
    restartStrip(s),
    java ? motdCard(s, data) : null,
    h('div', { class: 'props-head' }, filter,
      data.missing ? h('p', { class: 'props-missing muted' }, java
        ? '아직 설정 파일이 없어 기본 설정만 보입니다. 모든 설정은 서버를 처음 실행한 뒤에 나타납니다.'
        : '아직 설정 파일이 없어 기본 설정만 보입니다. 모든 설정은 서버를 설치한 뒤에 나타납니다.') : null),
    sections,
    h('p', { class: 'muted props-none', hidden: true }, '찾는 설정이 없습니다.'),
    cur.bar));
  applyFilter();
  paintBar();
}

function restartStrip(s) {
  if (!restartPending.has(s.id) || !isActive(s)) {
    restartPending.delete(s.id);
    return null;
  }
  return h('div', { class: 'strip warn props-restart' }, '바뀐 설정은 서버를 다시 시작하면 적용됩니다.',
    h('button', { class: 'btn', onclick: () => { restartPending.delete(s.id); act(store.servers[s.id] || s, 'restart'); draw(); } }, '지금 재시작'));
}

function note(key, value, baseline) {
  if (value === baseline) delete cur.changed[key];
  else cur.changed[key] = value;
  paintBar();
}

// One setting: its label, hint and key, and a widget by kind.
function settingRow([key, kind, label, hint, choices], data) {
  const present = key in data.values;
  const value = present ? data.values[key] : '';
  const tag = h('span', { class: 'props-default muted', hidden: present }, DEFAULT_LABEL);
  let widget;
  if (kind === 'bool' || (present && (value === 'true' || value === 'false'))) {
    const baseline = present ? value : String(DEFAULT_ON.has(key));
    const input = h('input', { type: 'checkbox', class: 'switch-input', checked: baseline === 'true', name: key });
    input.addEventListener('change', () => {
      const next = String(input.checked);
      note(key, next, baseline);
      tag.hidden = present || next !== baseline;
    });
    widget = h('label', { class: 'switch-row props-switch' }, input, h('span', { class: 'switch', 'aria-hidden': 'true' }), tag);
  } else if (kind === 'choice') {
    let shownValue = value;
    if (present && INDEXED.has(key) && /^\d$/.test(value) && choices[Number(value)]) shownValue = choices[Number(value)][0];
    const options = choices.slice();
    if (present && !options.some(([v]) => v === shownValue)) options.push([shownValue, shownValue]);
    const select = h('select', { class: 'input', name: key },
      present ? null : h('option', { value: '' }, DEFAULT_LABEL),
      options.map(([v, text]) => h('option', { value: v, selected: v === shownValue }, text)));
    select.addEventListener('change', () => note(key, select.value, shownValue));
    widget = select;
  } else {
    const numeric = kind === 'number' && /^-?\d*$/.test(value);
    const input = h('input', {
      type: numeric ? 'number' : 'text', class: 'input', name: key, value, spellcheck: 'false',
      placeholder: present ? '' : DEFAULT_LABEL,
    });
    input.addEventListener('input', () => note(key, input.value, value));
    widget = input;
  }
  return h('div', { class: 'props-row', dataset: { key, find: `${key} ${label} ${hint}`.toLowerCase() } },
    h('div', { class: 'props-label' },
      h('span', { class: 'props-name' }, label, label !== key ? h('code', { class: 'props-key' }, key) : null),
      hint ? h('span', { class: 'props-hint' }, hint) : null),
    h('div', { class: 'props-widget' }, widget));
}

function applyFilter() {
  const words = cur.filter.trim().toLowerCase();
  let any = false;
  for (const group of cur.body.querySelectorAll('.props-group')) {
    let visible = 0;
    for (const row of group.querySelectorAll('.props-row')) {
      row.hidden = !!words && !row.dataset.find.includes(words);
      if (!row.hidden) visible++;
    }
    group.hidden = visible === 0;
    any ||= visible > 0;
  }
  const card = cur.body.querySelector('.motd-card');
  if (card) {
    card.hidden = !!words && !card.dataset.find.includes(words);
    any ||= !card.hidden;
  }
  cur.body.querySelector('.props-none').hidden = any;
}

function paintBar() {
  const keys = Object.keys(cur.changed);
  cur.bar.hidden = keys.length === 0;
  fill(cur.bar,
    h('span', { class: 'props-bar-text' }, `바뀐 설정 ${keys.length}개`),
    h('button', { class: 'btn', id: 'props-revert', onclick: () => draw() }, '되돌리기'),
    h('button', { class: 'btn primary', id: 'props-save', onclick: save }, '저장'));
}

async function save() {
  const mine = cur;
  const values = { ...mine.changed };
  if (!Object.keys(values).length) return;
  try {
    const answer = await api(serverPath(mine.id, '/properties'), { method: 'PUT', body: { values } });
    if (answer && answer.restartNeeded) restartPending.add(mine.id);
    toast('설정을 저장했습니다', 'ok');
  } catch (err) {
    return toastError(err);
  }
  if (cur === mine) load(mine.id);
}

// The message of the day as the game's multiplayer list shows it, with the
// server icon and its picker.
function motdCard(s, data) {
  const stored = data.values.motd || '';
  const editor = motdEditor({ value: stored, onChange: (text) => note('motd', text, baseline) });
  const baseline = editor.text();
  const max = data.values['max-players'] || '20';
  const online = s.status === 'running' ? (s.players || []).length : 0;

  const img = h('img', { class: 'mc-icon-img', width: 64, height: 64, alt: '서버 아이콘', hidden: true });
  const placeholder = h('span', { class: 'mc-icon-none' }, '아이콘\n없음');
  const remove = h('button', { class: 'btn', id: 'icon-delete', disabled: true, onclick: () => deleteIcon(s) }, '아이콘 지우기');
  img.addEventListener('load', () => { img.hidden = false; placeholder.hidden = true; remove.disabled = false; });
  img.addEventListener('error', () => { img.hidden = true; placeholder.hidden = false; remove.disabled = true; });
  showIcon(s.id, img);
  const picker = h('input', {
    type: 'file', accept: 'image/png,image/jpeg,image/gif,.png,.jpg,.jpeg,.gif', hidden: true, name: 'icon-file',
    onchange: () => { const file = picker.files[0]; picker.value = ''; if (file) uploadIcon(s, file); },
  });
  const pick = () => picker.click();

  return h('section', { class: 'motd-card', dataset: { find: 'motd 서버 설명 서버 목록 아이콘' } },
    h('h3', null, '서버 목록에 보이는 모습'),
    editor.tools,
    h('div', { class: 'mc-list' },
      h('button', { type: 'button', class: 'mc-icon', title: '아이콘 바꾸기', 'aria-label': '아이콘 바꾸기', onclick: pick }, img, placeholder),
      h('div', { class: 'mc-entry' },
        h('div', { class: 'mc-name-row' },
          styledSpan({ style: { color: 'f', flags: '' }, text: s.name }),
          h('span', { class: 'mc-players' }, `${online}/${max}`)),
        editor.lines)),
    editor.note,
    h('div', { class: 'motd-icon-row' },
      h('button', { class: 'btn', id: 'icon-pick', onclick: pick }, '아이콘 바꾸기'), remove, picker,
      h('span', { class: 'muted motd-icon-hint' }, '어떤 그림이든 가운데를 정사각형으로 잘라 64×64 크기로 줄여 씁니다. (PNG, JPG, GIF)')),
    editor.raw);
}

async function uploadIcon(s, file) {
  const form = new FormData();
  form.append('files', file, file.name);
  try {
    const answer = await api(serverPath(s.id, '/icon'), { method: 'POST', body: form });
    toast(answer && answer.restartNeeded ? '아이콘을 바꿨습니다. 서버를 다시 시작하면 적용됩니다' : '아이콘을 바꿨습니다', 'ok');
  } catch (err) {
    toastError(err);
  }
  refreshIcon(s.id);
}

async function deleteIcon(s) {
  try {
    await api(serverPath(s.id, '/icon'), { method: 'DELETE' });
    toast('아이콘을 지웠습니다', 'ok');
  } catch (err) {
    toastError(err);
  }
  refreshIcon(s.id);
}

function refreshIcon(id) {
  if (!cur || cur.id !== id) return;
  cur.iconV = Date.now();
  const img = cur.body.querySelector('.mc-icon-img');
  if (img) showIcon(id, img);
}

// A server without an icon (404) shows the placeholder (the img's error handler).
function showIcon(id, img) {
  img.src = withToken(serverPath(id, `/icon?v=${cur.iconV}`));
}
