// The two-line message-of-the-day editor: lines drawn in the game's colours,
// colour and format tools, undo and redo, and a raw view of the codes.
//
// The model (two arrays of styled characters) is the truth; the editable
// lines are redrawn from it after every change. Typing is read back from the
// DOM as a difference against the model, which also covers input methods
// (Hangul composition) that cannot be intercepted key by key.
import { h, fill } from './dom.js';
import {
  COLORS, COLOR_VALUE, PLAIN_COLOR, PLAIN, SECTION, parseMotd, serializeMotd, lineCodes, parseLineCodes,
  styledInsert, rainbow, toggleFlag, restyle, sortFlags, styleOf, sameStyle,
} from './motd_text.js';

const UNDO_LIMIT = 100;
const TYPING_GROUP_MS = 800;
const LONG_LINE = 45;
const LONG_NOTE = '한 줄이 길면 게임에서 잘릴 수 있습니다.';

const FLAG_TOOLS = [
  ['l', 'B', '굵게 (Ctrl+B)'], ['o', 'I', '기울임 (Ctrl+I)'], ['n', 'U', '밑줄 (Ctrl+U)'],
  ['m', 'S', '취소선'], ['k', '?', '알아볼 수 없게 (글자가 계속 바뀜)'],
];
const KEY_FLAGS = { b: 'l', i: 'o', u: 'n' };

const cp = (text) => [...text];

// Code-point offset of a DOM boundary inside `el`.
function offsetIn(el, node, offset) {
  const range = document.createRange();
  range.selectNodeContents(el);
  range.setEnd(node, offset);
  return cp(range.toString()).length;
}

// The DOM boundary at a code-point offset inside `el`.
function boundaryAt(el, pos) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  let left = pos;
  let last = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const points = cp(node.data);
    if (left <= points.length) return [node, points.slice(0, left).join('').length];
    left -= points.length;
    last = node;
  }
  return last ? [last, last.data.length] : [el, 0];
}

function runs(chars) {
  const out = [];
  for (const c of chars) {
    const prev = out[out.length - 1];
    if (prev && sameStyle(prev.style, c)) prev.text += c.ch;
    else out.push({ style: styleOf(c), text: c.ch });
  }
  return out;
}

// A styled span as the game draws it.
export function styledSpan({ style, text }) {
  const decor = [style.flags.includes('n') && 'underline', style.flags.includes('m') && 'line-through'].filter(Boolean);
  return h('span', {
    class: ['mc', style.flags.includes('k') && 'mc-k'],
    style: {
      color: style.color ? COLOR_VALUE[style.color] : PLAIN_COLOR,
      fontWeight: style.flags.includes('l') ? '700' : '',
      fontStyle: style.flags.includes('o') ? 'italic' : '',
      textDecorationLine: decor.join(' '),
    },
  }, text);
}

// {value, onChange(text)} → {tools, lines, note, raw, text()}.
export function motdEditor({ value, onChange }) {
  const ed = {
    lines: parseMotd(value),
    active: 0,
    pending: null,  // {line, pos, style}: the style for text typed next at a caret
    undo: [],
    redo: [],
    lastTypeAt: 0,
    composing: false,
  };
  const lineEls = [0, 1].map((i) => h('div', {
    class: 'motd-line', contenteditable: 'true', spellcheck: 'false', role: 'textbox',
    'aria-label': i === 0 ? '설명 첫째 줄' : '설명 둘째 줄', dataset: { line: String(i), placeholder: i === 0 ? '첫째 줄' : '둘째 줄' },
  }));
  const rawInputs = [0, 1].map((i) => h('input', {
    type: 'text', class: 'input mono motd-raw-input', spellcheck: 'false', dataset: { line: String(i) },
    'aria-label': i === 0 ? '첫째 줄 색 코드' : '둘째 줄 색 코드',
  }));
  const note = h('p', { class: 'motd-note', hidden: true }, LONG_NOTE);
  const flagButtons = {};
  const swatches = {};

  const snapshot = () => ({ lines: ed.lines.map((l) => l.slice()), caret: caretOf() });
  const caretOf = () => {
    const sel = selection(ed.active);
    return { line: ed.active, pos: sel ? sel.end : ed.lines[ed.active].length };
  };

  function remember(kind) {
    const now = Date.now();
    const grouped = kind === 'type' && ed.lastKind === 'type' && now - ed.lastTypeAt < TYPING_GROUP_MS;
    ed.lastKind = kind;
    ed.lastTypeAt = now;
    if (grouped) return;
    ed.undo.push(snapshot());
    if (ed.undo.length > UNDO_LIMIT) ed.undo.shift();
    ed.redo = [];
  }

  function selection(i) {
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount) return null;
    const range = sel.getRangeAt(0);
    const el = lineEls[i];
    if (!el.contains(range.startContainer) || !el.contains(range.endContainer)) return null;
    return { start: offsetIn(el, range.startContainer, range.startOffset), end: offsetIn(el, range.endContainer, range.endOffset) };
  }

  function select(i, start, end = start) {
    const el = lineEls[i];
    const [a, ao] = boundaryAt(el, start);
    const [b, bo] = boundaryAt(el, end);
    window.getSelection().setBaseAndExtent(a, ao, b, bo);
  }

  function draw(i) {
    fill(lineEls[i], runs(ed.lines[i]).map(styledSpan));
  }

  // After any change of the model.
  function changed(redrawn = [0, 1]) {
    for (const i of redrawn) draw(i);
    rawInputs.forEach((input, i) => { if (document.activeElement !== input) input.value = lineCodes(ed.lines[i]); });
    note.hidden = !ed.lines.some((l) => l.length > LONG_LINE);
    paintTools();
    onChange(serializeMotd(ed.lines));
  }

  // The style typed text takes at position `pos` of line `i`.
  function styleAt(i, pos, replaced = 0) {
    const p = ed.pending;
    if (p && p.line === i && p.pos === pos) return p.style;
    const chars = ed.lines[i];
    pos = Math.min(pos, chars.length);
    if (replaced > 0 && chars[pos]) return styleOf(chars[pos]);
    if (pos > 0) return styleOf(chars[pos - 1]);
    return chars.length ? styleOf(chars[0]) : PLAIN;
  }

  // Reads what the browser did to line `i` and folds it into the model.
  function readBack(i) {
    const el = lineEls[i];
    const now = cp(el.textContent);
    const old = ed.lines[i];
    if (now.join('') === old.map((c) => c.ch).join('')) return;
    const sel = selection(i);
    let [start, removed, inserted] = difference(old.map((c) => c.ch), now, sel ? sel.end : -1);
    inserted = inserted.filter((ch) => ch !== SECTION && ch !== '\n' && ch !== '\r');
    remember('type');
    const style = styleAt(i, start, removed);
    const chars = old.slice();
    chars.splice(start, removed, ...inserted.map((ch) => ({ ch, ...style })));
    ed.lines[i] = chars;
    ed.pending = null;
    changed([i]);
    select(i, start + inserted.length);
  }

  function insertText(i, text) {
    const sel = selection(i) || { start: ed.lines[i].length, end: ed.lines[i].length };
    remember('paste');
    const style = styleAt(i, sel.start, sel.end - sel.start);
    const added = styledInsert(text, style);
    const chars = ed.lines[i].slice();
    chars.splice(sel.start, sel.end - sel.start, ...added);
    ed.lines[i] = chars;
    ed.pending = null;
    changed([i]);
    select(i, sel.start + added.length);
  }

  // A tool: `onRange(chars, start, end)` for a selection, `onCaret(style)`
  // for the text typed next.
  function tool(onRange, onCaret, wholeLine = false) {
    const i = ed.active;
    const sel = selection(i) || { start: ed.lines[i].length, end: ed.lines[i].length };
    let { start, end } = sel;
    if (start === end && wholeLine) [start, end] = [0, ed.lines[i].length];
    if (start === end) {
      ed.pending = { line: i, pos: start, style: onCaret(styleAt(i, start)) };
      paintTools();
      lineEls[i].focus();
      select(i, start);
      return;
    }
    remember('tool');
    ed.lines[i] = onRange(ed.lines[i], start, end);
    changed([i]);
    lineEls[i].focus();
    select(i, sel.start, sel.end);
  }

  const toggle = (flag) => tool(
    (chars, s, e) => toggleFlag(chars, s, e, flag),
    (st) => ({ color: st.color, flags: st.flags.includes(flag) ? st.flags.replace(flag, '') : sortFlags(st.flags + flag) }));
  const setColor = (code) => tool((chars, s, e) => restyle(chars, s, e, () => ({ color: code })), (st) => ({ color: code, flags: st.flags }));
  const reset = () => tool((chars, s, e) => restyle(chars, s, e, () => ({ ...PLAIN })), () => ({ ...PLAIN }));
  const paintRainbow = () => tool(rainbow, (st) => st, true);

  function clearAll() {
    if (ed.lines.every((l) => l.every((c) => sameStyle(c, PLAIN)))) return;
    remember('tool');
    ed.lines = ed.lines.map((l) => l.map((c) => ({ ch: c.ch, ...PLAIN })));
    ed.pending = null;
    changed();
  }

  function travel(from, to) {
    if (!from.length) return;
    to.push(snapshot());
    const state = from.pop();
    ed.lines = state.lines;
    ed.lastKind = null;
    ed.pending = null;
    changed();
    ed.active = state.caret.line;
    lineEls[ed.active].focus();
    select(ed.active, Math.min(state.caret.pos, ed.lines[ed.active].length));
  }
  const undo = () => travel(ed.undo, ed.redo);
  const redo = () => travel(ed.redo, ed.undo);

  // The buttons show the style at the caret or the selection's start.
  function paintTools() {
    const i = ed.active;
    const sel = selection(i);
    if (!sel) return;
    const first = sel.start < sel.end ? ed.lines[i][sel.start] : null;
    const st = first ? styleOf(first) : styleAt(i, sel.start);
    for (const [flag, btn] of Object.entries(flagButtons)) btn.setAttribute('aria-pressed', String(st.flags.includes(flag)));
    for (const [code, btn] of Object.entries(swatches)) btn.classList.toggle('on', st.color === code);
  }

  lineEls.forEach((el, i) => {
    el.addEventListener('focus', () => { ed.active = i; });
    el.addEventListener('compositionstart', () => { ed.composing = true; });
    el.addEventListener('compositionend', () => { ed.composing = false; readBack(i); });
    el.addEventListener('input', (e) => { if (!e.isComposing && !ed.composing) readBack(i); });
    el.addEventListener('beforeinput', (e) => {
      const t = e.inputType;
      if (t === 'insertParagraph' || t === 'insertLineBreak' || t.startsWith('format')) e.preventDefault();
      if (t === 'historyUndo') { e.preventDefault(); undo(); }
      if (t === 'historyRedo') { e.preventDefault(); redo(); }
    });
    el.addEventListener('keydown', (e) => {
      if (e.isComposing) return;
      if (e.key === 'Enter') {
        e.preventDefault();
        if (i === 0) { lineEls[1].focus(); select(1, 0); }
        return;
      }
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const key = e.key.toLowerCase();
      if (KEY_FLAGS[key] && !e.shiftKey) { e.preventDefault(); toggle(KEY_FLAGS[key]); }
      else if (key === 'z' && !e.shiftKey) { e.preventDefault(); undo(); }
      else if (key === 'y' || (key === 'z' && e.shiftKey)) { e.preventDefault(); redo(); }
    });
    el.addEventListener('paste', (e) => {
      e.preventDefault();
      insertText(i, e.clipboardData ? e.clipboardData.getData('text/plain') : '');
    });
    el.addEventListener('drop', (e) => {
      e.preventDefault();
      const text = e.dataTransfer ? e.dataTransfer.getData('text/plain') : '';
      if (text) insertText(i, text);
    });
    el.addEventListener('keyup', paintTools);
    el.addEventListener('mouseup', paintTools);
  });

  rawInputs.forEach((input, i) => input.addEventListener('input', () => {
    remember('type');
    ed.lines[i] = parseLineCodes(input.value);
    ed.pending = null;
    changed([i]);
  }));

  // Buttons keep the focus (and the selection) in the line.
  const toolButton = (props, label, run) => h('button', {
    type: 'button', ...props, onmousedown: (e) => e.preventDefault(), onclick: run,
  }, label);
  const tools = h('div', { class: 'motd-tools', role: 'toolbar', 'aria-label': '글자 꾸미기' },
    h('div', { class: 'motd-swatches' }, COLORS.map(([code, color]) => (swatches[code] = toolButton(
      { class: 'motd-swatch', title: `${SECTION}${code}`, 'aria-label': `색 ${code}`, dataset: { code }, style: { background: color } },
      null, () => setColor(code))))),
    h('div', { class: 'motd-buttons' },
      FLAG_TOOLS.map(([flag, label, title]) => (flagButtons[flag] = toolButton(
        { class: `btn small motd-flag motd-flag-${flag}`, title, 'aria-pressed': 'false', dataset: { flag } }, label, () => toggle(flag)))),
      toolButton({ class: 'btn small', title: '서식 없애기', dataset: { tool: 'reset' } }, '↺', reset),
      toolButton({ class: 'btn small', dataset: { tool: 'rainbow' } }, '무지개', paintRainbow),
      toolButton({ class: 'btn small', dataset: { tool: 'clear' } }, '색 모두 지우기', clearAll)));

  const raw = h('details', { class: 'motd-raw' },
    h('summary', null, '색 코드(§)로 보기'),
    h('p', { class: 'muted' }, '§ 뒤의 글자가 색(0–9, a–f)이나 서식(l 굵게, o 기울임, n 밑줄, m 취소선, k 알아볼 수 없게, r 초기화)을 정합니다.'),
    rawInputs);

  const onSelection = () => {
    if (!tools.isConnected) return document.removeEventListener('selectionchange', onSelection);
    paintTools();
  };
  document.addEventListener('selectionchange', onSelection);

  for (const i of [0, 1]) draw(i);
  rawInputs.forEach((input, i) => { input.value = lineCodes(ed.lines[i]); });
  note.hidden = !ed.lines.some((l) => l.length > LONG_LINE);

  return {
    tools,
    lines: h('div', { class: 'motd-lines' }, lineEls),
    note,
    raw,
    text: () => serializeMotd(ed.lines),
  };
}

// What changed between `old` and `now` (arrays of characters): answers
// [start, removed count, inserted characters]. When the caret after the
// change is known, the change is placed to end at it, so typing a letter
// next to the same letter lands where the caret is.
function difference(old, now, caret) {
  const delta = now.length - old.length;
  if (caret >= 0) {
    const start = delta >= 0 ? caret - delta : caret;
    const removed = delta >= 0 ? 0 : -delta;
    if (start >= 0 && start + removed <= old.length && same(old, 0, now, 0, start) &&
        same(old, start + removed, now, start + Math.max(delta, 0), old.length - start - removed)) {
      return [start, removed, now.slice(start, start + Math.max(delta, 0))];
    }
  }
  let p = 0;
  while (p < old.length && p < now.length && old[p] === now[p]) p++;
  let s = 0;
  while (s < old.length - p && s < now.length - p && old[old.length - 1 - s] === now[now.length - 1 - s]) s++;
  return [p, old.length - p - s, now.slice(p, now.length - s)];
}

function same(a, ai, b, bi, n) {
  for (let k = 0; k < n; k++) if (a[ai + k] !== b[bi + k]) return false;
  return true;
}
