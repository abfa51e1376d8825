// Start-up of the page: token, state snapshot, event stream, timers.
import { h, fill, $ } from './dom.js';
import { api, setToken, withToken } from './api.js';
import { store, setTypes, setServers, putServer, setTunnel } from './store.js';
import { renderBrand, watchSidebar } from './sidebar.js';
import { watchMain, setConnectionLost, tickLive } from './view.js';
import { openCreateDialog } from './create.js';
import { openJavaDialog } from './java_dialog.js';
import { openNetworkDialog } from './network_dialog.js';
import { openNotifyDialog } from './notify_settings.js';
import { runQuitFlow } from './quit.js';
import { checkAppUpdate } from './update.js';
import { routeLinks } from './links.js';
import { toast, toastError } from './widgets.js';
import { backupsEvent } from './backups.js';

// The address carries a one-time code, never the token: the token would be
// readable in the command line of the browser the program started. The code
// is traded once for the token, which stays in this tab's session storage.
async function takeToken() {
  const url = new URL(location.href);
  noteWindow(url);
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

// The program's own window opens the page with w=1 (and q=1 when its tray
// menu asked to quit); a reload of the window keeps knowing it.
let quitAsked = false;
function noteWindow(url) {
  if (url.searchParams.get('w') === '1') sessionStorage.setItem('rovo-window', '1');
  if (sessionStorage.getItem('rovo-window') === '1') window.__ROVO_APP__ = true;
  quitAsked = url.searchParams.get('q') === '1';
}

function wireButtons() {
  $('#btn-new').addEventListener('click', openCreateDialog);
  $('#btn-network').addEventListener('click', () => openNetworkDialog());
  $('#btn-java').addEventListener('click', openJavaDialog);
  $('#btn-notify').addEventListener('click', openNotifyDialog);
  $('#btn-folder').addEventListener('click', () =>
    api('/api/open-path', { method: 'POST', body: { what: 'base' } }).catch(toastError));
  $('#btn-quit').addEventListener('click', runQuitFlow);
}

function applySnapshot(state) {
  store.app = state.app || {};
  setTypes(state.types);
  setTunnel(state.tunnel);
  store.java = state.java || [];
  setServers(state.servers, store.sel || localStorage.getItem('rovo-sel'));
  renderBrand();
}

function showStartFailure(text) {
  fill($('#main'), h('div', { class: 'start-failed' },
    h('h1', null, '프로그램에 연결하지 못했습니다'),
    h('p', null, text)));
}

// ---- the event stream ----
//
// The stream is open before a snapshot is asked for, so no change can fall
// between the two. Changes that arrive while a snapshot is on its way are
// held and applied after it, in order: the last one is the newest word.

let held = [];  // null when changes apply at once
let loads = 0;

function deliver(apply) {
  return (data) => (held ? held.push(() => apply(data)) : apply(data));
}

function releaseHeld() {
  const changes = held || [];
  held = null;
  for (const apply of changes) apply();
}

// Loads and applies a snapshot; a load overtaken by a newer one is dropped.
async function loadSnapshot() {
  const mine = ++loads;
  if (!held) held = [];
  try {
    const state = await api('/api/state');
    performance.mark('state-arrived');
    if (mine !== loads) return;
    applySnapshot(state);
  } finally {
    if (mine === loads) releaseHeld();
  }
}

// Answers the source and a promise of its first open or error.
function connectEvents() {
  const source = new EventSource(withToken('/api/events'));
  let settle;
  const ready = new Promise((resolve) => { settle = resolve; });
  let lost = false;
  const on = (name, handle) => source.addEventListener(name, (e) => handle(JSON.parse(e.data)));
  on('server', deliver(putServer));
  on('servers', deliver((list) => setServers(list)));
  on('tunnel', deliver(setTunnel));
  on('toast', (t) => toast(t.text, t.type || 'info'));
  on('backups', backupsEvent);
  on('closeRequested', () => window.rovoCloseRequested());
  source.addEventListener('open', () => {
    settle();
    if (lost) loadSnapshot().catch(() => {});  // the next loss and open try again
    lost = false;
    setConnectionLost(false);
  });
  source.addEventListener('error', () => {
    settle();
    if (store.quitting) return source.close();
    lost = true;
    setConnectionLost(true);
  });
  return { source, ready };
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
  watchSidebar();
  watchMain();
  const events = connectEvents();
  await events.ready;
  try {
    await loadSnapshot();
  } catch (err) {
    events.source.close();
    return showStartFailure(`${err.message} — 프로그램을 다시 실행해 주세요.`);
  }
  requestAnimationFrame(() => setTimeout(() => performance.mark('main-painted'), 0));
  checkAppUpdate();
  if (quitAsked) window.rovoCloseRequested();
  setInterval(tickLive, 1000);
}

start();
