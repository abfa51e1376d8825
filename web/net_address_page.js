// The network dialog's page of addresses and the reachability check.
import { h } from './dom.js';

export function addressPage(ctx) {
  return h('p', { class: 'muted' }, `${ctx.server.name}: 이 화면은 아직 만들지 않았습니다.`);
}
