// The players tab: who is online with their actions and time on the server,
// managing a player by name, and the operator, whitelist and ban lists. The
// data reloads 300 ms after each change and when players come or go.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isBedrock } from './store.js';
import { toast, toastError, promptBox, letterIcon } from './widgets.js';
import { switchRow } from './forms.js';
import { fmtUptime } from './format.js';
import { openGiveDialog } from './give_dialog.js';

const MODES = [['survival', '서바이벌'], ['creative', '크리에이티브'], ['adventure', '모험'], ['spectator', '관전']];
const HEAD_IMAGE = (name) => `https://mc-heads.net/avatar/${encodeURIComponent(name)}/40`;

let cur = null;  // { id, body, data, timer }
// Names whose head picture did not load (offline, unknown): tiles from then on.
const noHead = new Set();

export function mountPlayers(body, s) {
  cur = { id: s.id, body, data: null, timer: 0 };
  fill(body, h('div', { class: 'players-tab' }, h('p', { class: 'muted' }, '불러오는 중…')));
  load(s.id);
}

export function unmountPlayers() {
  if (cur) clearTimeout(cur.timer);
  cur = null;
}

// One reload for a burst of changes.
export function reloadPlayersSoon(id) {
  if (!cur || cur.id !== id) return;
  clearTimeout(cur.timer);
  cur.timer = setTimeout(() => load(id), 300);
}

// Called every second: the time each online player has spent on the server.
export function repaintPlayerTimes() {
  if (!cur) return;
  for (const el of cur.body.querySelectorAll('.player-time')) el.textContent = timeOnServer(Number(el.dataset.joined));
}

async function load(id) {
  const mine = cur;
  try {
    const data = await api(serverPath(id, '/players'));
    if (cur !== mine) return;
    mine.data = data;
    const s = store.servers[id];
    if (s) draw(s);
  } catch (err) {
    if (cur !== mine) return;
    toastError(err);
    fill(mine.body, h('div', { class: 'players-tab' }, h('div', { class: 'strip warn' }, err.message)));
  }
}

function draw(s) {
  const d = cur.data;
  fill(cur.body, h('div', { class: 'players-tab' },
    (d.errors || []).map((text) => h('div', { class: 'strip warn' }, text)),
    onlineCard(s, d),
    byNameCard(s, d),
    h('div', { class: 'player-lists' }, listCards(s, d))));
}

function timeOnServer(joinedAt) {
  const seconds = Date.now() / 1000 - joinedAt;
  return seconds < 60 ? '방금 접속' : `접속 ${fmtUptime(seconds)}`;
}

function card(title, ...children) {
  return h('section', { class: 'card players-card' }, h('h3', null, title), children);
}

function onlineCard(s, d) {
  const title = `접속 중인 플레이어 (${d.online.length}/${d.maxPlayers})`;
  if (!d.running) return card(title, h('p', { class: 'muted' }, '서버가 켜져 있으면 접속 중인 플레이어가 여기에 보입니다.'));
  if (!d.online.length) return card(title, h('p', { class: 'muted' }, '아직 아무도 접속하지 않았습니다.'));
  const joined = new Map((d.onlineSince || []).map((p) => [p.name, p.joinedAt]));
  const ops = new Set(d.ops.map((o) => o.name.toLowerCase()));
  return card(title, h('ul', { class: 'player-cards' },
    d.online.map((name) => playerCard(s, d, name, ops.has(name.toLowerCase()), joined.get(name)))));
}

// Names the head service cannot know get a letter tile: Bedrock players,
// Floodgate's "." names, and anything that is not a Java name.
function avatar(s, name) {
  const known = !isBedrock(s) && /^\w{1,16}$/.test(name) && !noHead.has(name);
  return letterIcon(known ? HEAD_IMAGE(name) : '', name.replace(/^[.*]/, ''), 'avatar', () => noHead.add(name));
}

function playerCard(s, d, name, isOp, joinedAt) {
  const others = d.online.filter((n) => n !== name);
  const mode = h('select', { class: 'input small', name: 'gamemode', 'aria-label': '게임 모드' },
    h('option', { value: '' }, '게임 모드…'), MODES.map(([k, label]) => h('option', { value: k }, label)));
  mode.addEventListener('change', () => mode.value && send(s, { action: 'gamemode', player: name, mode: mode.value }));
  const tp = h('select', { class: 'input small', name: 'tp', 'aria-label': '이동', disabled: !others.length },
    h('option', { value: '' }, '이동…'), others.map((n) => h('option', { value: n }, `${n}에게`)));
  tp.addEventListener('change', () => tp.value && send(s, { action: 'tp', player: name, target: tp.value }));
  return h('li', { class: 'player-card', dataset: { name } },
    avatar(s, name),
    h('div', { class: 'player-main' },
      h('div', { class: 'player-name' }, name,
        isOp ? h('span', { class: 'badge ok' }, 'OP') : null,
        !isBedrock(s) && name.startsWith('.') ? h('span', { class: 'badge' }, 'BE') : null),
      joinedAt ? h('div', { class: 'player-time muted', dataset: { joined: joinedAt } }, timeOnServer(joinedAt)) : null),
    h('div', { class: 'player-actions' },
      h('button', { class: 'btn small', onclick: () => openGiveDialog(s, name, d.online, send) }, '아이템 주기'),
      h('button', { class: 'btn small', onclick: () => send(s, { action: isOp ? 'deop' : 'op', player: name }) }, isOp ? 'OP 해제' : 'OP 주기'),
      mode, tp,
      h('button', { class: 'btn small', onclick: () => send(s, { action: 'heal', player: name }) }, '회복'),
      h('button', { class: 'btn small', onclick: () => withReason(s, 'kick', name) }, '내보내기'),
      isBedrock(s) ? null : h('button', { class: 'btn small danger', onclick: () => withReason(s, 'ban', name) }, '차단')));
}

async function withReason(s, action, player) {
  const title = action === 'ban' ? `${player} 차단` : `${player} 내보내기`;
  const reason = await promptBox({ title, text: '이유 (비워 둬도 됩니다)', okLabel: action === 'ban' ? '차단' : '내보내기' });
  if (reason !== null) send(s, { action, player, reason });
}

function byNameCard(s, d) {
  const input = h('input', { type: 'text', class: 'input', name: 'player-name', maxlength: 32,
    placeholder: isBedrock(s) ? '게이머태그' : '플레이어 이름' });
  const run = (action) => async () => {
    const player = input.value.trim();
    if (!player) return toast('이름을 입력해 주세요', 'error');
    if (action === 'ban') return withReason(s, 'ban', player);
    if (await send(s, { action, player })) input.value = '';
  };
  return card('이름으로 관리',
    h('p', { class: 'muted' }, d.running ? '접속하지 않은 플레이어도 이름으로 관리할 수 있습니다.'
      : '이름으로 관리하려면 서버를 켜 주세요. 꺼져 있을 때는 아래 목록에서 빼기만 할 수 있습니다.'),
    h('div', { class: 'by-name' }, input,
      h('button', { class: 'btn', disabled: !d.running, onclick: run('op') }, 'OP 주기'),
      h('button', { class: 'btn', disabled: !d.running, onclick: run('whitelist-add') }, isBedrock(s) ? '허용 목록에 추가' : '화이트리스트에 추가'),
      isBedrock(s) ? null : h('button', { class: 'btn danger', disabled: !d.running, onclick: run('ban') }, '차단')));
}

function listCards(s, d) {
  const bedrock = isBedrock(s);
  const cards = [
    listCard(s, 'ops', '관리자(OP)', d.ops, (e) => [e.name, e.level ? `레벨 ${e.level}` : '']),
    listCard(s, 'whitelist', bedrock ? '허용 목록' : '화이트리스트', d.whitelist, (e) => [e.name, ''], whitelistSwitch(s, d)),
  ];
  if (bedrock) {
    cards.push(h('p', { class: 'muted' }, '공식 베드락 서버에는 차단 기능이 없습니다. 내보내기나 허용 목록으로 관리해 주세요.'));
    if (d.cheats === false) cards.push(h('p', { class: 'muted' }, '치트가 꺼져 있어 OP도 게임 안에서 명령어를 쓸 수 없습니다. 게임 설정 탭에서 치트를 켤 수 있습니다.'));
    return cards;
  }
  cards.push(
    listCard(s, 'banned', '차단한 플레이어', d.banned, (e) => [e.name, [e.reason, e.created].filter(Boolean).join(' · ')]),
    listCard(s, 'bannedIps', '차단한 IP', d.bannedIps, (e) => [e.ip, e.reason || '']));
  return cards;
}

function listCard(s, list, title, entries, describe, extra = null) {
  const rows = entries.map((e) => {
    const [name, note] = describe(e);
    return h('li', { class: 'list-entry', dataset: { name } },
      h('span', { class: 'entry-name' }, name), note ? h('span', { class: 'muted' }, note) : null,
      h('button', { class: 'btn small ghost', title: '목록에서 빼기', onclick: () => removeEntry(s, list, name) }, '빼기'));
  });
  return h('section', { class: 'card players-card', dataset: { list } },
    h('h3', null, title, h('span', { class: 'muted count' }, ` ${entries.length}명`)), extra,
    rows.length ? h('ul', { class: 'entry-list' }, rows) : h('p', { class: 'muted' }, '비어 있습니다.'));
}

function whitelistSwitch(s, d) {
  const { el, input } = switchRow(isBedrock(s) ? '허용 목록 사용' : '화이트리스트 사용', d.whitelistOn,
    '켜면 목록에 있는 플레이어만 들어올 수 있습니다.');
  input.name = 'whitelist-on';
  input.addEventListener('change', () => {
    const on = input.checked;
    if (!d.running) {
      input.checked = !on;
      return toast('서버가 꺼져 있을 때는 게임 설정 탭에서 화이트리스트(white-list)를 켜고 꺼 주세요', 'error');
    }
    send(s, { action: on ? 'whitelist-on' : 'whitelist-off', player: '' }).then((sent) => { if (!sent) input.checked = !on; });
  });
  return el;
}

async function removeEntry(s, list, name) {
  try {
    await api(serverPath(s.id, '/players/remove'), { method: 'POST', body: { list, name } });
    toast(`목록에서 뺐습니다: ${name}`);
  } catch (err) {
    toastError(err);
  }
  reloadPlayersSoon(s.id);
}

// Sends one player action; answers whether the server took it.
async function send(s, body) {
  let sent = false;
  try {
    const answer = await api(serverPath(s.id, '/players/action'), { method: 'POST', body });
    toast(`명령을 보냈습니다: ${answer.command}`);
    sent = true;
  } catch (err) {
    toastError(err);
  }
  reloadPlayersSoon(s.id);
  return sent;
}
