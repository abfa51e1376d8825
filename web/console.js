// The console tab: the live log of one server, quick chips and the
// command box. Lines arrive in batches and are appended once per frame;
// the view keeps at most MAX_LINES.
import { h, fill } from './dom.js';
import { api, serverPath, withToken } from './api.js';
import { store, isActive, isBedrock } from './store.js';
import { toastError, promptBox } from './widgets.js';
import { openServerPath } from './header.js';
import { suggest, keepInventoryRule } from './commands.js';
import { cmpVer } from './format.js';

export const MAX_LINES = 3000;
const STICK_PX = 40;
const HISTORY = 100;
const EMPTY_TEXT = '아직 출력이 없습니다. 서버를 시작하면 여기에 로그가 표시됩니다.';

const ERR_RE = /\b(ERROR|FATAL|SEVERE)\b|\b[\w$]+(Exception|Error)\b|^\s+at [\w$.<>/]+\(|Caused by:/;
const WARN_RE = /\bWARN(ING)?\b/;
const CHAT_RE = /:\s*<[^<>\s]+>/;
const JOIN_RE = / joined the game| left the game|Player connected:|Player disconnected:/;

export function lineClass(line) {
  if (line.k === 'cmd' || line.k === 'err' || line.k === 'sys') return line.k;
  const text = line.s || '';
  if (ERR_RE.test(text)) return 'err';
  if (WARN_RE.test(text)) return 'warn';
  if (CHAT_RE.test(text)) return 'chat';
  if (JOIN_RE.test(text)) return 'join';
  return '';
}

let cur = null;  // the mounted console

export function mountConsole(body, s) {
  unmountConsole();
  cur = { id: s.id, pending: [], frame: 0, stick: true, history: [], hist: -1, picks: [], pick: 0 };
  fill(body, h('div', { class: 'console-tab' }, toolbar(s), viewArea(), commandRow()));
  consoleStatusChanged(s);
  openStream();
}

export function unmountConsole() {
  if (!cur) return;
  if (cur.source) cur.source.close();
  if (cur.frame) cancelAnimationFrame(cur.frame);
  cur = null;
}

// ---- layout ----

function toolbar(s) {
  const send = (command) => () => sendCommand(command);
  const rule = keepInventoryRule(isBedrock(s), s.mcVersion, cmpVer);
  cur.chips = [
    chip('낮으로', send('time set day')),
    chip('밤으로', send('time set night')),
    chip('날씨 맑게', send('weather clear')),
    chip('인벤세이브 켜기', send(`gamerule ${rule} true`)),
    chip('인벤세이브 끄기', send(`gamerule ${rule} false`)),
    isBedrock(s) ? chip('좌표 표시 켜기', send('gamerule showcoordinates true')) : chip('월드 저장', send('save-all')),
    chip('전체 공지', announce),
  ];
  return h('div', { class: 'console-toolbar' },
    h('div', { class: 'chips' }, cur.chips),
    h('div', { class: 'console-tools' },
      h('button', { class: 'btn small ghost', onclick: () => openServerPath(s.id, 'logs') }, '로그 폴더'),
      h('button', { class: 'btn small ghost', onclick: clearConsole }, '지우기')));
}

const chip = (label, onclick) => h('button', { class: 'chip', onclick }, label);

function viewArea() {
  cur.view = h('div', { id: 'console-view', class: 'console-view', role: 'log', 'aria-live': 'off' });
  cur.view.addEventListener('scroll', onScroll, { passive: true });
  cur.toBottom = h('button', { class: 'btn small to-bottom', hidden: true, onclick: scrollToBottom }, '맨 아래로');
  return h('div', { class: 'console-wrap' }, cur.view, cur.toBottom);
}

function commandRow() {
  cur.input = h('input', { id: 'console-input', class: 'input mono', type: 'text', autocomplete: 'off', spellcheck: 'false' });
  cur.input.addEventListener('keydown', onKey);
  cur.input.addEventListener('input', refreshSuggestions);
  cur.input.addEventListener('blur', () => setTimeout(hideSuggestions, 150));
  cur.suggest = h('ul', { class: 'suggest', role: 'listbox', hidden: true });
  cur.sendBtn = h('button', { class: 'btn primary', onclick: submit }, '보내기');
  return h('div', { class: 'command-row' }, cur.suggest, h('span', { class: 'prompt' }, '>'), cur.input, cur.sendBtn);
}

export function consoleStatusChanged(s) {
  if (!cur || cur.id !== s.id) return;
  const running = s.status === 'running';
  for (const c of cur.chips) c.disabled = !running;
  const active = isActive(s);
  cur.input.disabled = !active;
  cur.sendBtn.disabled = !active;
  cur.input.placeholder = running ? '명령어 입력 (예: op 플레이어이름) — Tab으로 자동완성'
    : active ? '서버가 켜지는 중입니다…' : '서버가 켜지면 명령어를 보낼 수 있습니다';
  if (!active) hideSuggestions();
}

// ---- the stream ----

function openStream() {
  const mine = cur;
  const source = new EventSource(withToken(serverPath(cur.id, '/console')));
  cur.source = source;
  source.addEventListener('backlog', (e) => {
    if (cur !== mine) return;
    const lines = JSON.parse(e.data) || [];
    mine.pending = [];
    mine.view.replaceChildren();
    if (lines.length === 0) mine.view.append(h('div', { class: 'line sys placeholder' }, EMPTY_TEXT));
    queue(lines);
  });
  source.addEventListener('lines', (e) => {
    if (cur === mine) queue(JSON.parse(e.data) || []);
  });
}

function queue(lines) {
  const pending = cur.pending;
  for (const line of lines) pending.push(line);
  if (pending.length > MAX_LINES) pending.splice(0, pending.length - MAX_LINES);
  if (!cur.frame) cur.frame = requestAnimationFrame(flush);
}

// Appends what fits in a few milliseconds and leaves the rest for the next
// frame, so a flooding server never holds the page in one long task.
const FRAME_BUDGET_MS = 8;

function flush() {
  const c = cur;
  if (!c) return;
  c.frame = 0;
  const lines = c.pending;
  if (lines.length === 0) return;
  const placeholder = c.view.querySelector('.placeholder');
  if (placeholder) placeholder.remove();
  const started = performance.now();
  const fragment = document.createDocumentFragment();
  let taken = 0;
  while (taken < lines.length && (taken % 64 !== 0 || performance.now() - started < FRAME_BUDGET_MS)) {
    fragment.append(lineElement(lines[taken]));
    taken += 1;
  }
  c.pending = lines.slice(taken);
  c.view.append(fragment);
  trim(c.view);
  if (c.stick) c.view.scrollTop = c.view.scrollHeight;
  if (c.pending.length) c.frame = requestAnimationFrame(flush);
}

function lineElement(line) {
  const el = document.createElement('div');
  const cls = lineClass(line);
  el.className = cls ? `line ${cls}` : 'line';
  el.textContent = line.s;
  return el;
}

// Drops the oldest lines past the cap in one range deletion.
function trim(view) {
  const extra = view.childElementCount - MAX_LINES;
  if (extra <= 0) return;
  const range = document.createRange();
  range.setStartBefore(view.firstChild);
  range.setEndAfter(view.children[extra - 1]);
  range.deleteContents();
}

function onScroll() {
  if (!cur) return;  // a scroll that was on its way when the tab was left
  const v = cur.view;
  cur.stick = v.scrollHeight - v.scrollTop - v.clientHeight <= STICK_PX;
  cur.toBottom.hidden = cur.stick;
}

function scrollToBottom() {
  cur.stick = true;
  cur.view.scrollTop = cur.view.scrollHeight;
  cur.toBottom.hidden = true;
}

async function clearConsole() {
  const c = cur;
  try {
    await api(serverPath(c.id, '/console/clear'), { method: 'POST' });
    if (cur === c) {
      c.pending = [];
      c.view.replaceChildren();
    }
  } catch (err) {
    toastError(err);
  }
}

// ---- commands ----

async function sendCommand(command) {
  if (!cur) return false;
  try {
    await api(serverPath(cur.id, '/command'), { method: 'POST', body: { command } });
    return true;
  } catch (err) {
    toastError(err);
    return false;
  }
}

async function announce() {
  const text = await promptBox({ title: '전체 공지', text: '접속한 모든 플레이어에게 보낼 말을 적어 주세요.', okLabel: '보내기' });
  if (text) sendCommand(`say ${text}`);
}

async function submit() {
  const c = cur;
  const command = c.input.value.trim();
  if (!command) return;
  hideSuggestions();
  if (!(await sendCommand(command)) || cur !== c) return;
  if (c.history[c.history.length - 1] !== command) c.history.push(command);
  if (c.history.length > HISTORY) c.history.shift();
  c.hist = -1;
  c.input.value = '';
}

function onKey(e) {
  const open = !cur.suggest.hidden;
  if (open && (e.key === 'Tab' || e.key === 'Enter')) {
    e.preventDefault();
    return pickSuggestion(cur.pick);
  }
  if (open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
    e.preventDefault();
    return highlight(cur.pick + (e.key === 'ArrowDown' ? 1 : -1));
  }
  if (open && e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    return hideSuggestions();
  }
  if (e.key === 'Enter') return submit();
  if (e.key === 'Tab') e.preventDefault();
  if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
    e.preventDefault();
    walkHistory(e.key === 'ArrowUp' ? -1 : 1);
  }
}

function walkHistory(step) {
  const list = cur.history;
  if (!list.length) return;
  let at = cur.hist < 0 ? list.length : cur.hist;
  at = Math.max(0, Math.min(list.length, at + step));
  cur.hist = at >= list.length ? -1 : at;
  cur.input.value = cur.hist < 0 ? '' : list[at];
}

function refreshSuggestions() {
  // The store's summary, not one kept from mounting: players come and go.
  const s = store.servers[cur.id];
  if (!s) return hideSuggestions();
  cur.picks = suggest(cur.input.value, { bedrock: isBedrock(s), players: s.players || [] });
  if (!cur.picks.length) return hideSuggestions();
  fill(cur.suggest, cur.picks.map((p, i) =>
    h('li', { role: 'option', onmousedown: (e) => { e.preventDefault(); pickSuggestion(i); } },
      h('span', { class: 'mono' }, p.label), h('span', { class: 'desc' }, p.desc))));
  cur.suggest.hidden = false;
  highlight(0);
}

function highlight(i) {
  const n = cur.picks.length;
  cur.pick = ((i % n) + n) % n;
  [...cur.suggest.children].forEach((li, k) => li.classList.toggle('active', k === cur.pick));
}

function pickSuggestion(i) {
  const pick = cur.picks[i];
  if (!pick) return;
  cur.input.value = pick.value;
  cur.input.focus();
  refreshSuggestions();
}

function hideSuggestions() {
  if (!cur) return;
  cur.suggest.hidden = true;
  cur.picks = [];
}
