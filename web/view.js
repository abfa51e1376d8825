// The main area: banners, the welcome card, or the selected server's
// header, tab bar and tab body.
import { h, fill, $ } from './dom.js';
import { store, selected, selectTab, subscribe } from './store.js';
import { renderHeader, repaintLive, headerKey, repaintAddress } from './header.js';
import { renderTabBar, paintTabCounts, validTab, tabBarKey } from './tabs.js';
import { mountConsole, unmountConsole, consoleStatusChanged } from './console.js';
import { mountWorlds } from './worlds.js';
import { mountBackups, unmountBackups } from './backups.js';
import { mountPlayers, unmountPlayers, reloadPlayersSoon, repaintPlayerTimes } from './players.js';
import { mountSettings } from './run_settings.js';
import { mountProps } from './props.js';
import { mountAddons } from './addons.js';
import { mountPacks } from './packs.js';
import { mountBePacks } from './bepacks.js';
import { mountAutomation } from './automation_tab.js';
import { loadAddress } from './address.js';
import { typeIconURL } from './icons.js';
import { openCreateDialog } from './create.js';

const LOST_TEXT = '프로그램과 연결이 끊겼습니다. 다시 연결하는 중…';
// Tabs drawn from the server's status and busy text.
const STATUS_TABS = new Set(['settings', 'backups', 'addons', 'worlds', 'packs', 'bepacks']);

// `shown`: the id of the drawn server, '' for the welcome card, null before
// the first drawing.
const view = { head: null, tabbar: null, body: null, tabBarKey: '', shown: null };
let connectionLost = false;

export function watchMain() {
  subscribe('servers', serversChanged);
  subscribe('selection', renderMain);
  subscribe('tab', tabChanged);
}

export function renderMain() {
  unmountConsole();
  const main = $('#main');
  const s = selected();
  view.shown = s ? s.id : '';
  fill(main, banners(), s ? serverView(s) : welcomeCard());
  if (!s) view.head = view.tabbar = view.body = null;
}

function serversChanged({ prev }) {
  const s = selected();
  if (view.shown !== (s ? s.id : '')) return renderMain();
  if (!s || !(s.id in prev) || prev[s.id] === s) return;
  if (!prev[s.id]) return renderMain();
  applySelectedUpdate(prev[s.id], s);
}

function banners() {
  return [
    store.app.warning ? h('div', { class: 'banner warn', role: 'alert' }, store.app.warning) : null,
    connectionLost ? connectionBanner() : null,
  ];
}

const connectionBanner = () => h('div', { class: 'banner conn-banner', role: 'alert' }, h('span', { class: 'spinner' }), LOST_TEXT);

export function setConnectionLost(lost) {
  if (lost === connectionLost) return;
  connectionLost = lost;
  const main = $('#main');
  const shown = main.querySelector('.conn-banner');
  if (!lost && shown) shown.remove();
  if (lost && !shown) {
    const warning = main.querySelector('.banner.warn');
    if (warning) warning.after(connectionBanner());
    else main.prepend(connectionBanner());
  }
}

function serverView(s) {
  store.tab = validTab(s, store.tab);
  view.head = h('header', { class: 'server-head' });
  view.tabbar = h('nav', { class: 'tabbar', role: 'tablist' });
  view.body = h('section', { class: 'tab-body', role: 'tabpanel' });
  renderHeader(view.head, s);
  drawTabBar(s);
  drawTabBody(s);
  return h('div', { class: 'server-view' }, view.head, view.tabbar, view.body);
}

function drawTabBar(s) {
  view.tabBarKey = tabBarKey(s);
  renderTabBar(view.tabbar, s, store.tab, selectTab);
}

function drawTabBody(s) {
  unmountConsole();
  unmountBackups();
  unmountPlayers();
  fill(view.body);
  view.body.dataset.tab = store.tab;
  if (store.tab === 'console') mountConsole(view.body, s);
  if (store.tab === 'players') mountPlayers(view.body, s);
  if (store.tab === 'worlds') mountWorlds(view.body, s);
  if (store.tab === 'backups') mountBackups(view.body, s);
  if (store.tab === 'settings') mountSettings(view.body, s);
  if (store.tab === 'props') mountProps(view.body, s);
  if (store.tab === 'addons') mountAddons(view.body, s);
  if (store.tab === 'packs') mountPacks(view.body, s);
  if (store.tab === 'bepacks') mountBePacks(view.body, s);
  if (store.tab === 'automation') mountAutomation(view.body, s);
  // The other tabs get their bodies with the screens that fill them.
}

function tabChanged() {
  const s = selected();
  if (!s) return;
  const next = validTab(s, store.tab);
  store.tab = next;
  if (!view.body || view.shown !== s.id) return renderMain();
  if (view.body.dataset.tab === next) return;
  drawTabBar(s);
  drawTabBody(s);
}

// A new summary of the shown server.
function applySelectedUpdate(prev, next) {
  if (!view.head) return renderMain();
  if (headerKey(next) !== store.headKey) renderHeader(view.head, next);
  else repaintLive(next);
  const statusChanged = prev.status !== next.status;
  if (store.tab === 'console' && statusChanged) consoleStatusChanged(next);
  if (statusChanged && next.status === 'starting') delete store.worldRestart[next.id];
  if (store.tab === 'players' && playersChanged(prev, next)) reloadPlayersSoon(next.id);
  if (STATUS_TABS.has(store.tab) && (statusChanged || prev.busy !== next.busy || settingsChanged(prev, next))) drawTabBody(next);
  if (addressChanged(prev, next)) loadAddress(next.id, { force: true, done: () => repaintAddress(next.id) });
  if (prev.mcVersion !== next.mcVersion) delete store.beUpdate[next.id];
  if (tabBarKey(next) !== view.tabBarKey) {
    store.tab = validTab(next, store.tab);
    drawTabBar(next);
  } else {
    paintTabCounts(view.tabbar, next);
  }
}

function playersChanged(prev, next) {
  return prev.status !== next.status || String(prev.players || []) !== String(next.players || []);
}

function settingsChanged(prev, next) {
  return store.tab === 'settings' &&
    (prev.crossplay !== next.crossplay || prev.bedrockPort !== next.bedrockPort || prev.signaling !== next.signaling);
}

function addressChanged(prev, next) {
  return prev.tunnelAddress !== next.tunnelAddress || prev.tunnelBedrock !== next.tunnelBedrock ||
    prev.crossplay !== next.crossplay || prev.bedrockPort !== next.bedrockPort;
}

// Repaints the live figures once a second (uptime grows between summaries).
export function tickLive() {
  const s = selected();
  if (!s || !view.head) return;
  if (s.status === 'running') s.uptime = (s.uptime || 0) + 1;
  repaintLive(s);
  if (store.tab === 'players') repaintPlayerTimes();
}

function welcomeCard() {
  const icons = ['vanilla', 'paper', 'fabric', 'forge', 'bedrock'];
  return h('div', { class: 'welcome' },
    h('div', { class: 'welcome-icons' }, icons.map((t) => h('img', { src: typeIconURL(t), alt: '' }))),
    h('h1', null, '첫 마인크래프트 서버를 만들어 볼까요?'),
    h('p', { class: 'lead' }, '서버 프로그램과 알맞은 Java는 이 프로그램이 알아서 내려받습니다. 만든 뒤에는 여기에서 켜고 끄고, 콘솔을 보고, 친구를 초대할 수 있습니다.'),
    h('ol', { class: 'steps' },
      h('li', null, h('b', null, '서버 종류와 버전 고르기'), h('span', null, '플러그인, 모드, 바닐라, 베드락 중에서 고릅니다.')),
      h('li', null, h('b', null, '설치가 끝날 때까지 기다리기'), h('span', null, '진행 상황은 콘솔에서 볼 수 있습니다.')),
      h('li', null, h('b', null, '시작 누르고 친구에게 주소 알려 주기'), h('span', null, '접속 주소는 서버 화면 위쪽에 나옵니다.'))),
    h('button', { class: 'btn primary large', onclick: openCreateDialog }, '새 서버 만들기'));
}
