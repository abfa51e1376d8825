// The network dialog's page that opens a server's ports on the router (UPnP).
import { h } from './dom.js';

export function upnpPage(ctx) {
  return h('p', { class: 'muted' }, `${ctx.server.name}: 이 화면은 아직 만들지 않았습니다.`);
}
