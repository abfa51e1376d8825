// All state of the page in one object, and the facts derived from a summary.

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
}

export const typeName = (s) => (store.typeMap[s.type] && store.typeMap[s.type].name) || s.typeName || s.type;

export function setServers(list) {
  store.servers = {};
  store.order = [];
  for (const s of list || []) {
    store.servers[s.id] = s;
    store.order.push(s.id);
  }
}

// Stores one summary; returns the one it replaced (undefined when new).
export function putServer(summary) {
  const prev = store.servers[summary.id];
  store.servers[summary.id] = summary;
  if (!store.order.includes(summary.id)) store.order.push(summary.id);
  return prev;
}

export function selectServer(id) {
  store.sel = id;
  if (id) localStorage.setItem('rovo-sel', id);
  else localStorage.removeItem('rovo-sel');
}

export function selectTab(tab) {
  store.tab = tab;
  localStorage.setItem('rovo-tab', tab);
}
