// All state of the page in one object, and the facts derived from a summary.
// Views never call each other: the store announces what changed and each
// view redraws its own part.

export const store = {
  app: {},
  types: [],
  typeMap: {},
  servers: {},
  order: [],
  tunnel: {},
  java: [],
  sel: null,
  tab: localStorage.getItem('rovo-tab') || 'console',
  // Per-server caches, by server id.
  addr: {},
  reach: {},
  beUpdate: {},
  worldRestart: {},
  items: {},
  addonKind: {},
  packKind: {},
  detail: {},
  quitting: false,
  headKey: '',
};

export const STATUS_LABELS = {
  stopped: '꺼짐',
  starting: '시작 중',
  running: '실행 중',
  stopping: '종료 중',
  installing: '설치 중',
  install_failed: '설치 필요',
  crashed: '비정상 종료',
  orphaned: '백그라운드 실행 중',
};

export const statusLabel = (status) => STATUS_LABELS[status] || status || '';
export const isActive = (s) => !!s && ['starting', 'running', 'stopping'].includes(s.status);
export const isBedrock = (s) => !!s && s.edition === 'bedrock';
export const defaultPort = (s) => (isBedrock(s) ? 19132 : 25565);
export const selected = () => (store.sel ? store.servers[store.sel] : null);

export function setTypes(types) {
  store.types = types || [];
  store.typeMap = Object.fromEntries(store.types.map((t) => [t.id, t]));
  store.typeMap.custom = { id: 'custom', name: '직접 추가', addons: ['plugins', 'mods'] };
  announce('types');
}

export const typeName = (s) => (store.typeMap[s.type] && store.typeMap[s.type].name) || s.typeName || s.type;

const listeners = {};

// Topics: 'servers' ({prev}: the summaries replaced, by id; the whole former
// map after a new list), 'selection' (another server is shown), 'tab' and
// 'types' (the server types arrived with a snapshot) and 'tunnel' (the
// tunnel agent's state or the UPnP mappings changed).
export function subscribe(topic, fn) {
  (listeners[topic] || (listeners[topic] = [])).push(fn);
}

function announce(topic, detail) {
  for (const fn of listeners[topic] || []) fn(detail);
}

// Takes a whole ordered list of summaries. The selection stays when its
// server is still there (or moves to `wanted` when that one is), else it
// falls to the first server.
export function setServers(list, wanted = store.sel) {
  const prev = store.servers;
  store.servers = {};
  store.order = [];
  for (const s of list || []) {
    store.servers[s.id] = s;
    store.order.push(s.id);
  }
  keepSelection(wanted && store.servers[wanted] ? wanted : store.order[0] || null);
  announce('servers', { prev });
}

// Stores one summary; returns the one it replaced (undefined when new).
export function putServer(summary) {
  const prev = store.servers[summary.id];
  store.servers[summary.id] = summary;
  if (!store.order.includes(summary.id)) store.order.push(summary.id);
  announce('servers', { prev: { [summary.id]: prev } });
  return prev;
}

export function setTunnel(tunnel) {
  store.tunnel = tunnel || {};
  announce('tunnel');
}

export function setOrder(order) {
  store.order = order;
  announce('servers', { prev: {} });
}

function keepSelection(id) {
  store.sel = id;
  if (id) localStorage.setItem('rovo-sel', id);
  else localStorage.removeItem('rovo-sel');
}

// Shows another server (and tab, when given).
export function selectServer(id, tab = null) {
  if (tab) keepTab(tab);
  keepSelection(id);
  announce('selection');
}

function keepTab(tab) {
  store.tab = tab;
  localStorage.setItem('rovo-tab', tab);
}

export function selectTab(tab) {
  keepTab(tab);
  announce('tab');
}
