// Start-up of the page: token, state snapshot, event stream, timers.
import { h, fill, $ } from './dom.js';
import { api, setToken, withToken } from './api.js';
import { store, setTypes, setServers, putServer, selectServer } from './store.js';
import { renderBrand, renderSidebar } from './sidebar.js';
import { renderMain, applySelectedUpdate, setConnectionLost, tickLive } from './view.js';
import { openCreateDialog } from './create.js';
import { runQuitFlow } from './quit.js';
import { checkAppUpdate } from './update.js';
import { routeLinks } from './links.js';
import { toast, toastError } from './widgets.js';
import { notReady } from './unfinished.js';

// The address carries a one-time code, never the token: the token would be
// readable in the command line of the browser the program started. The code
// is traded once for the token, which stays in this tab's session storage.
async function takeToken() {
  const url = new URL(location.href);
  const code = url.searchParams.get('c');
  if (!code) return sessionStorage.getItem('rovo-token') || '';
  history.replaceState(null, '', url.pathname);
  try {
    const { token } = await api('/api/session', { method: 'POST', body: { code } });
    sessionStorage.setItem('rovo-token', token);
    return token;
  } catch (err) {
    // The same address again in a tab that already has its token.
    const kept = sessionStorage.getItem('rovo-token');
    if (kept) return kept;
    throw err;
  }
}

function wireButtons() {
  $('#btn-new').addEventListener('click', openCreateDialog);
  $('#btn-network').addEventListener('click', () => notReady('외부 접속'));
  $('#btn-java').addEventListener('click', () => notReady('Java 관리'));
  $('#btn-folder').addEventListener('click', () =>
    api('/api/open-path', { method: 'POST', body: { what: 'base' } }).catch(toastError));
  $('#btn-quit').addEventListener('click', runQuitFlow);
}

function applySnapshot(state) {
  store.app = state.app || {};
  setTypes(state.types);
  store.tunnel = state.tunnel || {};
  store.java = state.java || [];
  setServers(state.servers);
  const wanted = store.sel || localStorage.getItem('rovo-sel');
  selectServer(wanted && store.servers[wanted] ? wanted : store.order[0] || null);
}

function showStartFailure(text) {
  fill($('#main'), h('div', { class: 'start-failed' },
    h('h1', null, '프로그램에 연결하지 못했습니다'),
    h('p', null, text)));
}

// ---- the event stream ----

function onServer(summary) {
  const prev = putServer(summary);
  renderSidebar();
  if (summary.id !== store.sel) return;
  if (prev) applySelectedUpdate(prev, summary);
  else renderMain();
}

function onServers(list) {
  const before = store.sel;
  const prev = before ? store.servers[before] : null;
  setServers(list);
  if (!store.sel || !store.servers[store.sel]) selectServer(store.order[0] || null);
  renderSidebar();
  if (store.sel !== before || !prev) renderMain();
  else applySelectedUpdate(prev, store.servers[store.sel]);
}

async function reloadSnapshot() {
  try {
    const state = await api('/api/state');
    const before = store.sel;
    applySnapshot(state);
    renderBrand();
    renderSidebar();
    if (store.sel !== before) renderMain();
    else if (store.sel) applySelectedUpdate(store.servers[store.sel], store.servers[store.sel]);
  } catch {
    // The stream's next error or open tries again.
  }
}

function connectEvents() {
  const source = new EventSource(withToken('/api/events'));
  let lost = false;
  const on = (name, handle) => source.addEventListener(name, (e) => handle(JSON.parse(e.data)));
  on('server', onServer);
  on('servers', onServers);
  on('tunnel', (t) => { store.tunnel = t || {}; });
  on('toast', (t) => toast(t.text, t.type || 'info'));
  on('backups', () => {});  // drawn by the backups tab once it exists
  source.addEventListener('open', () => {
    if (lost) reloadSnapshot();
    lost = false;
    setConnectionLost(false);
  });
  source.addEventListener('error', () => {
    if (store.quitting) return source.close();
    lost = true;
    setConnectionLost(true);
  });
}

async function start() {
  try {
    setToken(await takeToken());
  } catch (err) {
    return showStartFailure(err.message);
  }
  routeLinks();
  wireButtons();
  window.rovoCloseRequested = () => { if (!store.quitting) runQuitFlow(); };
  let state;
  try {
    state = await api('/api/state');
  } catch (err) {
    return showStartFailure(`${err.message} — 프로그램을 다시 실행해 주세요.`);
  }
  performance.mark('state-arrived');
  applySnapshot(state);
  renderBrand();
  renderSidebar();
  renderMain();
  requestAnimationFrame(() => setTimeout(() => performance.mark('main-painted'), 0));
  connectEvents();
  checkAppUpdate();
  setInterval(tickLive, 1000);
}

start();
