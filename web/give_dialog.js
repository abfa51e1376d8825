// The "give item" dialog: up to 60 items of the server's game version
// filtered by Korean name or id, a typed id used as it is, a count with quick
// buttons, and the player or everyone as the target. It stays open after
// giving, so several items can be given in a row.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { modal } from './widgets.js';

const SHOWN = 60;
// What the server accepts as an item id: an optional namespace and an
// optional component list or data tag.
const ITEM_ID = /^[a-z0-9_.-]+(:[a-z0-9_./-]+)?(\[.*\]|\{.*\})?$/;
const QUICK_COUNTS = [1, 16, 32, 64];

// Item lists by edition and game version; a failed answer is not kept.
const lists = new Map();

function itemsOf(s) {
  const key = `${s.edition}:${s.mcVersion}`;
  if (!lists.has(key)) {
    const load = api(serverPath(s.id, '/items')).then((answer) => {
      if (answer.error || !answer.items.length) lists.delete(key);
      return answer;
    }, (err) => {
      lists.delete(key);
      return { items: [], error: err.message };
    });
    lists.set(key, load);
  }
  return lists.get(key);
}

export const clampCount = (n) => Math.min(6400, Math.max(1, Math.round(Number(n)) || 1));

// The items to show for a filter text: name or id contains it.
export function matchItems(items, text) {
  const q = text.trim().toLowerCase();
  const hits = q ? items.filter((it) => it.name.toLowerCase().includes(q) || it.id.includes(q)) : items;
  return hits.slice(0, SHOWN);
}

// A typed id that is valid and not one of the listed items.
export function typedItemId(items, text) {
  const id = text.trim();
  if (!id || !ITEM_ID.test(id)) return '';
  const bare = id.startsWith('minecraft:') ? id.slice('minecraft:'.length) : id;
  return items.some((it) => it.id === bare) ? '' : id;
}

export function openGiveDialog(s, player, online, send) {
  const state = { items: [], chosen: '', chosenLabel: '' };
  const target = h('select', { class: 'input', name: 'give-target' },
    online.map((n) => h('option', { value: n, selected: n === player }, n)),
    h('option', { value: '@a' }, '모든 플레이어 (@a)'));
  const filter = h('input', { type: 'text', class: 'input', name: 'item-filter', placeholder: '아이템 이름이나 ID (예: 다이아몬드, diamond)' });
  const list = h('ul', { class: 'item-list', role: 'listbox' });
  const note = h('p', { class: 'muted item-note' }, '아이템 목록을 불러오는 중…');
  const count = h('input', { type: 'number', class: 'input count', name: 'give-count', min: 1, max: 6400, value: 1 });
  count.addEventListener('change', () => { count.value = clampCount(count.value); });
  const chosenText = h('span', { class: 'chosen' }, '아이템을 골라 주세요');
  const giveBtn = h('button', { class: 'btn btn-ok primary', disabled: true, onclick: give }, '주기');

  function choose(id, label) {
    state.chosen = id;
    state.chosenLabel = label;
    chosenText.textContent = label === id ? id : `${label} (${id})`;
    giveBtn.disabled = false;
    drawList();
  }

  function row(id, label, extra = '') {
    return h('li', { class: ['item-row', state.chosen === id && 'chosen'], role: 'option', dataset: { id } },
      h('button', { type: 'button', class: 'item-pick', onclick: () => choose(id, label) },
        h('span', null, label), h('span', { class: 'muted' }, extra || id)));
  }

  function drawList() {
    const typed = typedItemId(state.items, filter.value);
    fill(list,
      typed ? row(typed, typed, '입력한 ID 그대로 사용') : null,
      matchItems(state.items, filter.value).map((it) => row(it.id, it.name)));
  }

  async function give() {
    const sent = await send(s, { action: 'give', player: target.value, item: state.chosen, count: clampCount(count.value) });
    if (sent) filter.focus();
  }

  filter.addEventListener('input', drawList);
  const m = modal({
    title: `${player}에게 아이템 주기`, wide: true, className: 'give-dialog',
    body: [
      h('label', { class: 'field' }, h('span', { class: 'field-label' }, '받는 사람'), target),
      filter, note, list,
      h('div', { class: 'give-count' }, h('span', { class: 'field-label' }, '개수'), count,
        QUICK_COUNTS.map((n) => h('button', { type: 'button', class: 'btn small', onclick: () => { count.value = n; } }, String(n)))),
    ],
    foot: [chosenText, h('button', { class: 'btn btn-cancel', onclick: () => m.close() }, '닫기'), giveBtn],
  });
  itemsOf(s).then((answer) => {
    if (!m.isOpen()) return;
    state.items = answer.items || [];
    note.textContent = answer.error ? `아이템 목록을 불러오지 못했습니다: ${answer.error}. 아이템 ID를 직접 입력해 주세요.`
      : state.items.length ? '' : '이 버전은 아이템 목록이 없습니다. 아이템 ID를 직접 입력해 주세요.';
    note.hidden = !note.textContent;
    drawList();
  });
  return m;
}
