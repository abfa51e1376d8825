// The sidebar: brand, server count, the server list with drag to reorder.
import { h, fill, $ } from './dom.js';
import { api } from './api.js';
import { store, statusLabel, typeName, selectServer, setOrder, subscribe } from './store.js';
import { typeIconURL, appIconURL } from './icons.js';

const DEFAULT_NAME = '누리솔 서버 매니저';

export function renderBrand() {
  fill($('#brand'),
    h('img', { class: 'brand-icon', src: appIconURL(), alt: '' }),
    h('div', { class: 'brand-text' },
      h('div', { class: 'brand-name' }, store.app.name || DEFAULT_NAME),
      h('div', { class: 'brand-version' }, store.app.version ? `v${store.app.version}` : '')));
}

export function watchSidebar() {
  subscribe('servers', renderSidebar);
  subscribe('selection', renderSidebar);
}

// Items are kept by id and updated in place, so that summaries streaming in
// leave the focus and a drag in progress alone.
const items = new Map();

export function renderSidebar() {
  $('#side-count').textContent = store.order.length ? String(store.order.length) : '';
  const list = $('#server-list');
  const ids = store.order.filter((id) => store.servers[id]);
  for (const [id, item] of items) {
    if (!store.servers[id]) {
      item.el.remove();
      items.delete(id);
    }
  }
  if (!ids.length) {
    fill(list, h('p', { class: 'side-empty' }, '아직 서버가 없습니다. 위의 버튼으로 첫 서버를 만들어 보세요.'));
    return;
  }
  const empty = list.querySelector('.side-empty');
  if (empty) empty.remove();
  const focused = list.contains(document.activeElement) ? document.activeElement : null;
  ids.forEach((id, at) => {
    let item = items.get(id);
    if (!item) items.set(id, item = serverItem(id));
    paintItem(item, store.servers[id]);
    if (list.children[at] !== item.el) list.insertBefore(item.el, list.children[at] || null);
  });
  // Moving an element takes the focus away from it.
  if (focused && focused.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
}

function serverItem(id) {
  const item = {};
  item.el = h('button', { class: 'server-item', draggable: 'true', dataset: { id }, onclick: () => selectServer(id) },
    item.icon = h('img', { class: 'side-icon', alt: '' }),
    h('span', { class: 'side-text' },
      item.name = h('span', { class: 'server-name' }),
      item.sub = h('span', { class: 'server-sub' })),
    item.players = h('span', { class: 'side-players' }),
    item.lamp = h('span', { class: 'lamp' }));
  wireDrag(item.el, id);
  return item;
}

const setText = (el, text) => { if (el.textContent !== text) el.textContent = text; };

function paintItem(item, s) {
  const active = s.id === store.sel;
  item.el.classList.toggle('active', active);
  if (active) item.el.setAttribute('aria-current', 'true');
  else item.el.removeAttribute('aria-current');
  const icon = typeIconURL(s.type);
  if (item.icon.getAttribute('src') !== icon) item.icon.src = icon;
  setText(item.name, s.name);
  setText(item.sub, `${typeName(s)} ${s.mcVersion || ''}`.trim() + (s.crossplay ? ' + BE' : ''));
  item.players.hidden = s.status !== 'running';
  setText(item.players, `${(s.players || []).length}명`);
  const lamp = `lamp st-${s.status}`;
  if (item.lamp.className !== lamp) item.lamp.className = lamp;
  item.lamp.title = statusLabel(s.status);
}

// Dropping item A onto item B moves A to B's position.
function wireDrag(item, id) {
  item.addEventListener('dragstart', (e) => {
    e.dataTransfer.setData('application/x-rovo-server', id);
    e.dataTransfer.effectAllowed = 'move';
    item.classList.add('dragging');
  });
  item.addEventListener('dragend', () => item.classList.remove('dragging'));
  item.addEventListener('dragover', (e) => {
    if (!e.dataTransfer.types.includes('application/x-rovo-server')) return;
    e.preventDefault();
    item.classList.add('drop-target');
  });
  item.addEventListener('dragleave', () => item.classList.remove('drop-target'));
  item.addEventListener('drop', (e) => {
    item.classList.remove('drop-target');
    const moved = e.dataTransfer.getData('application/x-rovo-server');
    if (!moved) return;
    e.preventDefault();
    e.stopPropagation();
    moveServer(moved, id);
  });
}

export function moveServer(moved, target) {
  if (moved === target) return;
  const order = store.order.filter((x) => x !== moved);
  const at = store.order.indexOf(target);
  if (at < 0 || !store.order.includes(moved)) return;
  order.splice(at, 0, moved);
  setOrder(order);
  api('/api/servers/order', { method: 'POST', body: { ids: order } }).catch(() => {});
}
