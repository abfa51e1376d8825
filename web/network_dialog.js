// The network dialog ("외부 접속"): how friends reach a server. A server
// selector and three pages: addresses and the reachability check, the
// playit.gg tunnel, and UPnP port opening on the router. Each page draws
// itself from the store and from what it loaded; the dialog redraws the
// shown page on every change of the servers or of the tunnel state.
import { h, fill } from './dom.js';
import { store, subscribe, defaultPort } from './store.js';
import { modal } from './widgets.js';
import { addressPage } from './net_address_page.js';
import { playitPage } from './net_playit_page.js';
import { upnpPage } from './net_upnp_page.js';

const PAGES = [
  { id: 'address', label: '주소와 접속 확인', draw: addressPage },
  { id: 'playit', label: 'playit.gg (포트포워딩 없이)', draw: playitPage },
  { id: 'upnp', label: '공유기 자동 포트 열기', draw: upnpPage },
];

let cur = null;  // {dialog, id, page, frame, pageEl}

subscribe('servers', () => cur && cur.dialog.isOpen() && redraw());
subscribe('tunnel', () => cur && cur.dialog.isOpen() && redraw());

// Opens the dialog on a server (the selected one by default) and a page.
export function openNetworkDialog(id = store.sel, page = 'address') {
  if (cur && cur.dialog.isOpen()) cur.dialog.close();
  const dialog = modal({ title: '외부 접속', wide: true, className: 'network-dialog' });
  cur = { dialog, id: id && store.servers[id] ? id : store.order[0] || null, page, frame: null };
  redraw();
}

// Shows another page of the open dialog (shortcut buttons of the pages).
export function showNetworkPage(page) {
  if (!cur || !cur.dialog.isOpen()) return;
  cur.page = page;
  redraw();
}

function redraw() {
  const s = cur.id ? store.servers[cur.id] : null;
  if (!s) {
    fill(cur.dialog.body, h('p', { class: 'muted' }, '먼저 서버를 만들어 주세요.'));
    return;
  }
  const page = PAGES.find((p) => p.id === cur.page) || PAGES[0];
  const ctx = { server: s, redraw: () => cur && cur.dialog.isOpen() && redraw(), goTo: showNetworkPage, isOpen: () => cur.dialog.isOpen() };
  fill(cur.dialog.body,
    h('div', { class: 'net-head' },
      h('label', { class: 'net-server' }, h('span', null, '서버'), serverSelect(s)),
      h('div', { class: 'segmented net-pages', role: 'tablist', 'aria-label': '외부 접속 방법' },
        PAGES.map((p) => h('button', {
          class: ['seg', p.id === page.id && 'active'], role: 'tab', 'aria-selected': p.id === page.id ? 'true' : 'false',
          dataset: { page: p.id }, onclick: () => showNetworkPage(p.id),
        }, p.label)))),
    s.oldTransport ? oldTransportAlert() : null,
    h('div', { class: 'net-page', dataset: { page: page.id } }, page.draw(ctx)));
}

function serverSelect(s) {
  const label = (x) => (x.port && x.port !== defaultPort(x) ? `${x.name} (포트 ${x.port})` : x.name);
  return h('select', {
    id: 'net-server',
    class: 'input',
    onchange: (e) => { cur.id = e.target.value; redraw(); },
  }, store.order.map((id) => store.servers[id]).filter(Boolean)
    .map((x) => h('option', { value: x.id, selected: x.id === s.id }, label(x))));
}

function oldTransportAlert() {
  return h('div', { class: 'notice warn net-old-transport' },
    h('strong', null, '이 서버는 옛 접속 방식(RakNet)으로 설정되어 있습니다.'),
    h('span', null, ' 최신 마인크래프트에서는 이 방식으로 접속할 수 없습니다. 게임 설정 탭에서 "접속 방식"을 NetherNet으로 바꾸고 서버를 다시 시작해 주세요.'));
}
