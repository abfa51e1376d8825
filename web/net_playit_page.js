// The network dialog's playit.gg page: the tunnel agent and its output.
import { h } from './dom.js';

export function playitPage(ctx) {
  return h('p', { class: 'muted' }, `${ctx.server.name}: 이 화면은 아직 만들지 않았습니다.`);
}
