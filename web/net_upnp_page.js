// The network dialog's page that opens a server's ports on the router
// (UPnP): the open button, the addresses it gave, and the mappings this
// program made, each with a close button.
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isBedrock } from './store.js';
import { toast, toastError } from './widgets.js';
import { copyText } from './clipboard.js';

// Per server id: { busy, result, direct }.
const pages = {};

function portsLabel(s) {
  if (isBedrock(s)) return `${s.port} ${s.netherNet ? 'TCP·UDP' : 'UDP'}`;
  if (s.crossplay && s.bedrockPort) return `${s.port}, ${s.bedrockPort} TCP·UDP`;
  return `${s.port} TCP`;
}

export function upnpPage(ctx) {
  const s = ctx.server;
  const p = pages[s.id] || (pages[s.id] = {});
  const open = async () => {
    p.busy = true;
    p.result = null;
    ctx.redraw();
    try {
      p.result = await api('/api/tunnel/upnp/open', { method: 'POST', body: { serverId: s.id } });
      toast('공유기에서 포트를 열었습니다', 'success');
    } catch (err) {
      if (err.status === 400 && /직접 연결/.test(err.message)) p.direct = err.message;
      else toastError(err);
    }
    p.busy = false;
    ctx.redraw();
  };
  // The address info (when loaded) already knows a computer without a router.
  const info = store.addr[s.id] && store.addr[s.id].data;
  const direct = p.direct || (info && info.direct
    ? '이 컴퓨터는 공유기 없이 인터넷에 직접 연결되어 있습니다. 포트를 열 필요가 없고, 친구는 \'주소와 접속 확인\'의 주소로 바로 접속할 수 있습니다.' : '');
  return h('div', { class: 'upnp-page' },
    direct ? h('div', { class: 'notice warn', id: 'upnp-direct' }, h('span', null, direct)) : null,
    h('section', { class: 'card' },
      h('h3', null, '공유기 자동 포트 열기'),
      h('p', { class: 'muted' }, '공유기의 UPnP 기능으로 이 서버의 포트를 엽니다. 공유기 설정 화면에 들어가지 않아도 됩니다.'),
      h('div', { class: 'card-actions' },
        h('button', { class: 'btn primary', id: 'upnp-open', disabled: !!p.busy, onclick: open },
          p.busy ? '공유기에 요청하는 중…' : `포트 열기 (${portsLabel(s)})`)),
      p.result ? resultView(ctx, p.result) : null),
    mappingsCard(),
    h('p', { class: 'field-note' }, '여기서 연 포트는 이 프로그램을 끌 때 모두 닫힙니다.'));
}

function resultView(ctx, r) {
  const s = ctx.server;
  const save = async (key, value) => {
    try {
      await api(serverPath(s.id, '/config'), { method: 'PUT', body: { [key]: value } });
      toast('주소를 저장했습니다', 'success');
    } catch (err) {
      toastError(err);
    }
  };
  const row = (label, value, key, saveLabel) => value ? h('div', { class: 'upnp-address' },
    h('span', { class: 'muted' }, label),
    h('code', null, value),
    h('button', { class: 'btn small', onclick: () => copyText(value) }, '복사'),
    h('button', { class: 'btn small', dataset: { save: key }, onclick: () => save(key, value) }, saveLabel)) : null;
  return h('div', { class: 'upnp-result', id: 'upnp-result' },
    r.warning ? h('div', { class: 'notice warn' }, h('span', null, r.warning)) : null,
    r.address
      ? row(r.addressBedrock ? '자바 친구 주소' : '친구가 접속할 주소', r.address, 'tunnelAddress', '서버 주소로 저장')
      : h('p', { class: 'muted' }, '공유기가 바깥 주소를 알려 주지 않았습니다. 포트는 열렸습니다.'),
    row('베드락 친구 주소', r.addressBedrock, 'tunnelBedrock', '베드락 주소로 저장'));
}

function mappingsCard() {
  const maps = (store.tunnel && store.tunnel.upnpMaps) || [];
  const close = async (m) => {
    try {
      await api('/api/tunnel/upnp/close', { method: 'POST', body: { port: m.port, proto: m.proto } });
      toast(`${m.proto} ${m.port} 포트를 닫았습니다`);
    } catch (err) {
      toastError(err);
    }
  };
  return h('section', { class: 'card' },
    h('h3', null, '이 프로그램이 연 포트'),
    maps.length
      ? h('ul', { class: 'upnp-maps', id: 'upnp-maps' }, maps.map((m) => h('li', { dataset: { port: m.port, proto: m.proto } },
        h('span', null, `${m.proto} ${m.port}`),
        h('button', { class: 'btn small danger-outline', onclick: () => close(m) }, '닫기'))))
      : h('p', { class: 'muted', id: 'upnp-maps-empty' }, '아직 연 포트가 없습니다.'));
}
