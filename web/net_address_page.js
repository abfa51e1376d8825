// The network dialog's page of addresses and the reachability check: the
// addresses to give friends with copy buttons, a card for Bedrock players of
// a crossplay server, and the check from the internet with its numbered
// advice, the firewall button and shortcuts to the other pages.
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isBedrock } from './store.js';
import { toastError } from './widgets.js';
import { copyText } from './clipboard.js';
import { loadAddress, hostPort, bedrockAddress, localAddress } from './address.js';
import { openExternal } from './links.js';

const FORCE_EVERY_MS = 10 * 1000;

// Per server id: {forcedAt, loading, kind, result, error, allowing}.
const pages = {};
const pageOf = (id) => pages[id] || (pages[id] = {});

export function addressPage(ctx) {
  const s = ctx.server;
  const st = pageOf(s.id);
  if (!st.forcedAt || Date.now() - st.forcedAt > FORCE_EVERY_MS) {
    st.forcedAt = Date.now();
    loadAddress(s.id, { force: true, done: () => ctx.isOpen() && ctx.redraw() });
  }
  const entry = store.addr[s.id] || {};
  return h('div', { class: 'net-address' },
    addressCard(s, entry),
    s.crossplay && !isBedrock(s) && entry.data ? bedrockCard(s, entry.data) : null,
    reachCard(ctx, s, entry.data));
}

// ---- addresses ----

function protocolText(s) {
  if (!isBedrock(s)) return 'TCP';
  return s.netherNet ? 'TCP와 UDP 둘 다' : 'UDP';
}

function addressRow(label, value, note = null, name = '') {
  return h('div', { class: 'net-row', dataset: { row: name } },
    h('div', { class: 'net-row-text' },
      h('span', { class: 'net-row-label' }, label),
      h('code', { class: 'net-row-value' }, value || '—'),
      note ? h('span', { class: 'net-row-note muted' }, note) : null),
    value ? h('button', { class: 'btn small', onclick: () => copyText(value) }, '복사') : null);
}

function addressCard(s, entry) {
  const info = entry.data;
  const bedrock = isBedrock(s);
  const defPort = bedrock ? 19132 : 25565;
  const show = (host, port) => (bedrock ? bedrockAddress(host, port) : hostPort(host, port, defPort));
  let rows;
  if (!info) {
    rows = [h('p', { class: 'muted' }, entry.failed ? '주소를 불러오지 못했습니다. 잠시 뒤 다시 열어 주세요.' : '주소를 알아내는 중…')];
  } else {
    const lan = info.lanIPs[0] || '';
    rows = [
      addressRow('인터넷의 친구', info.publicIP ? show(info.publicIP, info.port) : '',
        info.publicIP
          ? (info.direct
            ? '이 컴퓨터는 인터넷에 직접 연결되어 있어 포트포워딩 없이 열립니다.'
            : `공유기에서 포트포워딩(포트 ${info.port}, ${protocolText(s)})을 해야 이 주소로 들어올 수 있습니다.`)
          : `공인 IP를 알아내지 못했습니다${info.publicError ? `: ${info.publicError}` : ''}`,
        'public'),
      info.tunnel ? addressRow('저장된 주소 (playit 등)', info.tunnel, '포트포워딩 없이 쓰는 터널 주소입니다.', 'tunnel') : null,
      lan && lan !== info.publicIP ? addressRow('같은 공유기(와이파이)의 친구', show(lan, info.port), null, 'lan') : null,
      addressRow('이 PC에서 접속', localAddress(s), null, 'local'),
    ];
  }
  return h('section', { class: 'card net-card' },
    h('h3', null, bedrock ? '베드락 친구에게 알려 줄 주소' : '친구에게 알려 줄 주소'),
    bedrock && info ? h('p', { class: 'muted small' }, '베드락에서는 서버 주소와 포트를 따로 입력합니다.') : null,
    rows);
}

function bedrockCard(s, info) {
  const port = info.bedrockPort || 19132;
  const direct = s.signaling !== 'nxs';
  const lan = info.lanIPs[0] || '';
  return h('section', { class: 'card net-card net-bedrock' },
    h('h3', null, '베드락(모바일·콘솔) 친구에게 알려 줄 주소'),
    h('p', { class: 'muted small' }, `베드락 동시 접속(Geyser)이 포트 ${port}번(UDP)에서 받습니다. 서버 주소와 포트를 따로 입력합니다.`),
    info.tunnelBedrock ? addressRow('저장된 베드락 주소', info.tunnelBedrock, null, 'be-tunnel') : null,
    direct && info.publicIP ? addressRow('인터넷의 친구', bedrockAddress(info.publicIP, port), null, 'be-public') : null,
    direct && lan && lan !== info.publicIP ? addressRow('같은 공유기(와이파이)의 친구', bedrockAddress(lan, port), null, 'be-lan') : null,
    !direct ? h('p', { class: 'muted small' }, '베드락 쪽은 playit 터널(NetherNet)로만 열려 있어 직접 주소는 쓰지 않습니다.') : null);
}

// ---- the check ----

async function runCheck(ctx, s, kind) {
  const st = pageOf(s.id);
  if (st.loading) return;
  Object.assign(st, { loading: true, kind, result: null, error: '' });
  ctx.redraw();
  try {
    st.result = await api(serverPath(s.id, '/reach-check'), { method: 'POST', body: { kind } });
  } catch (err) {
    st.error = err.message;
  } finally {
    st.loading = false;
    if (ctx.isOpen()) ctx.redraw();
  }
}

async function allowFirewall(ctx, s) {
  const st = pageOf(s.id);
  st.allowing = true;
  ctx.redraw();
  try {
    await api('/api/firewall/allow', { method: 'POST' });
    st.allowing = false;
    await runCheck(ctx, s, st.kind || 'public');
  } catch (err) {
    toastError(err);
  } finally {
    st.allowing = false;
    if (ctx.isOpen()) ctx.redraw();
  }
}

function reachCard(ctx, s, info) {
  const st = pageOf(s.id);
  const running = s.status === 'running';
  const tunnel = (s.tunnelAddress || '').trim();
  const java = !isBedrock(s);
  const busy = st.loading || st.allowing;
  return h('section', { class: 'card net-card net-reach' },
    h('h3', null, '친구가 접속할 수 있는지 확인'),
    h('p', { class: 'muted small' }, '바깥 인터넷의 확인 서비스가 이 서버에 실제로 접속해 봅니다.'),
    s.crossplay && java
      ? h('p', { class: 'muted small net-crossplay-note' }, '바깥에서는 자바 주소만 확인합니다. 베드락 쪽은 이 컴퓨터 안에서만 응답하는지 확인합니다.')
      : null,
    h('div', { class: 'card-actions' },
      h('button', { class: 'btn primary', disabled: !running || busy, onclick: () => runCheck(ctx, s, 'public') }, '포트포워딩 확인'),
      tunnel && java
        ? h('button', { class: 'btn', disabled: !running || busy, onclick: () => runCheck(ctx, s, 'tunnel') }, 'playit 주소 확인')
        : null,
      !running ? h('span', { class: 'muted small' }, '서버가 켜져 있을 때 확인할 수 있습니다.') : null),
    st.loading ? h('div', { class: 'net-waiting' }, h('span', { class: 'spinner' }), '바깥 인터넷에서 접속해 보는 중입니다… (최대 20초)') : null,
    !st.loading && st.error ? h('div', { class: 'notice error' }, h('span', null, st.error)) : null,
    !st.loading && st.result ? resultView(ctx, s, st.result, info) : null);
}

function resultView(ctx, s, r, info) {
  const ipPage = (store.app && store.app.ipCheckPage) || '';
  const parts = [];
  if (r.online) {
    const seen = [r.version && `버전 ${r.version}`, `접속자 ${r.players}/${r.maxPlayers}명`].filter(Boolean).join(', ');
    parts.push(h('div', { class: 'notice ok net-result' },
      h('span', null, h('strong', null, '바깥에서 접속됩니다! '), `${r.address} (${seen})`)));
    if (r.kind === 'tunnel') {
      parts.push(h('p', { class: 'muted small' },
        '이 확인은 해외에서 접속해 본 결과입니다. 한국의 친구가 접속하지 못하면 playit.gg 사이트에서 터널을 지우고 같은 설정(Minecraft Java, 같은 포트)으로 다시 만들어 새 주소를 저장하세요.'));
    }
  } else {
    const uncertain = r.bedrock && r.kind === 'public' && r.checked;
    const head = !r.checked
      ? r.checkError || '바깥에서 확인하지 못했습니다.'
      : uncertain
        ? `${r.address}: 바깥 확인 서비스가 접속하지 못했습니다. 다만 이 서비스들은 옛 방식(RakNet)으로 물어보기 때문에 NetherNet 서버는 열려 있어도 실패로 나올 수 있습니다. 휴대폰의 모바일 데이터(와이파이 끄기)로 직접 접속해 보세요.`
        : `${r.address}: 바깥에서 접속되지 않습니다.`;
    parts.push(h('div', { class: ['notice', uncertain || !r.checked ? 'warn' : 'error', 'net-result'] }, h('span', null, head)));
    if (r.hints.length) parts.push(h('ol', { class: 'net-hints' }, r.hints.map((t) => h('li', null, t))));
  }
  if (r.bedrockLocal === 'ok') parts.push(h('p', { class: 'net-be-local' }, '베드락 쪽(Geyser)도 이 컴퓨터 안에서 정상적으로 응답합니다.'));
  if (r.bedrockLocal === 'no') parts.push(h('p', { class: 'muted net-be-local' }, '베드락 쪽(Geyser)은 이 컴퓨터 안에서도 응답하지 않습니다. 서버 콘솔에서 Geyser가 켜졌는지 확인하세요.'));
  if (r.firewall === 'missing' || r.firewall === 'blocked') {
    const st = pageOf(s.id);
    parts.push(h('div', { class: 'notice warn net-firewall' },
      h('span', null, r.firewall === 'blocked' ? '방화벽이 서버를 막는 규칙을 갖고 있습니다.' : '방화벽에 서버를 허용하는 규칙이 없습니다.'),
      h('button', { class: 'btn small', disabled: st.allowing, onclick: () => allowFirewall(ctx, s) },
        st.allowing ? '허용 추가 중…' : '방화벽 허용 추가')));
  }
  if (!r.online) {
    parts.push(h('div', { class: 'card-actions net-shortcuts' },
      !isBedrock(s) ? h('button', { class: 'btn', onclick: () => ctx.goTo('playit') }, 'playit.gg로 열기 (포트포워딩 없이)') : null,
      h('button', { class: 'btn', onclick: () => ctx.goTo('upnp') }, '공유기 자동 포트 열기')));
  }
  if (ipPage && info) {
    parts.push(h('p', { class: 'muted small net-ip-page' }, '누리솔 IP 주소 확인 사이트에서도 확인할 수 있습니다: ',
      h('a', { href: ipPage, onclick: (e) => { e.preventDefault(); openExternal(ipPage); } }, ipPage)));
  }
  return h('div', { class: 'net-result-view' }, parts);
}
