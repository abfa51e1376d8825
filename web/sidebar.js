// The sidebar: brand, server count, the server list with drag to reorder.
import { h, fill, $ } from './dom.js';
import { api } from './api.js';
import { store, statusLabel, typeName } from './store.js';
import { typeIconURL, appIconURL } from './icons.js';
import { showServer } from './view.js';

const DEFAULT_NAME = '누리솔 서버 매니저';

export function renderBrand() {
  fill($('#brand'),
    h('img', { class: 'brand-icon', src: appIconURL(), alt: '' }),
    h('div', { class: 'brand-text' },
      h('div', { class: 'brand-name' }, store.app.name || DEFAULT_NAME),
      h('div', { class: 'brand-version' }, store.app.version ? `v${store.app.version}` : '')));
}

export function renderSidebar() {
  $('#side-count').textContent = store.order.length ? String(store.order.length) : '';
  const list = $('#server-list');
  if (!store.order.length) {
    fill(list, h('p', { class: 'side-empty' }, '아직 서버가 없습니다. 위의 버튼으로 첫 서버를 만들어 보세요.'));
    return;
  }
  fill(list, store.order.map((id) => store.servers[id]).filter(Boolean).map(serverItem));
}

function serverItem(s) {
  const sub = `${typeName(s)} ${s.mcVersion || ''}`.trim() + (s.crossplay ? ' + BE' : '');
  const players = s.status === 'running' ? h('span', { class: 'side-players' }, `${(s.players || []).length}명`) : null;
  const item = h('button', {
    class: ['server-item', s.id === store.sel && 'active'],
    draggable: 'true',
    dataset: { id: s.id },
    'aria-current': s.id === store.sel ? 'true' : null,
    onclick: () => showServer(s.id),
  },
  h('img', { class: 'side-icon', src: typeIconURL(s.type), alt: '' }),
  h('span', { class: 'side-text' },
    h('span', { class: 'server-name' }, s.name),
    h('span', { class: 'server-sub' }, sub)),
  players,
  h('span', { class: ['lamp', `st-${s.status}`], title: statusLabel(s.status) }));
  wireDrag(item, s.id);
  return item;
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
  store.order = order;
  renderSidebar();
  api('/api/servers/order', { method: 'POST', body: { ids: order } }).catch(() => {});
}
