// The Bedrock box of the network dialog's playit.gg page, for crossplay
// servers: Geyser's signaling mode, the Geyser configuration text or tunnel
// token copied from playit.gg, the Geyser file itself, a way back to direct
// connections, and the Bedrock address to share. The dialog redraws on every
// server change, so what was typed and what runs are kept here by server id.
import { h } from './dom.js';
import { api, serverPath } from './api.js';
import { putServer } from './store.js';
import { toast, toastError } from './widgets.js';

const state = {};  // server id -> {text, address, busy}

const MODES = {
  builtin: '이 컴퓨터로 직접 접속',
  nxs: 'playit.gg 터널',
  hybrid: '둘 다 (직접 접속과 playit.gg 터널)',
};

function stateOf(s) {
  return state[s.id] || (state[s.id] = { text: '', address: null, busy: '' });
}

// Null for servers without crossplay.
export function bedrockTunnelBox(ctx) {
  const s = ctx.server;
  if (!s || !s.crossplay) return null;
  const st = stateOf(s);
  const busy = !!st.busy;
  const mode = s.signaling || '';
  const address = st.address === null ? (s.tunnelBedrock || '') : st.address;

  const run = async (label, body, done) => {
    st.busy = label;
    ctx.redraw();
    try {
      const answer = await api(serverPath(s.id, '/crossplay/net'), { method: 'POST', body });
      if (answer && answer.summary) putServer(answer.summary);
      if (body.config) st.text = '';
      toast(answer && answer.restartNeeded ? `${done} 서버를 다시 시작하면 적용됩니다.` : done, 'success');
    } catch (err) {
      toastError(err);
    } finally {
      st.busy = '';
      ctx.redraw();
    }
  };
  const saveAddress = async () => {
    const typed = (st.address === null ? (s.tunnelBedrock || '') : st.address).trim();
    st.busy = 'address';
    ctx.redraw();
    try {
      const detail = await api(serverPath(s.id, '/config'), { method: 'PUT', body: { tunnelBedrock: typed } });
      if (detail && detail.summary) putServer(detail.summary);
      st.address = null;
      toast('베드락 접속 주소를 저장했습니다', 'success');
    } catch (err) {
      toastError(err);
    } finally {
      st.busy = '';
      ctx.redraw();
    }
  };

  return h('section', { class: 'card bedrock-tunnel', dataset: { mode: mode || 'none' } },
    h('h4', null, '베드락 친구용 터널 (Geyser)'),
    h('p', { class: 'bedrock-tunnel-mode' }, '지금 베드락 접속 방식: ',
      h('strong', { id: 'bedrock-signaling' }, MODES[mode] || '아직 모름 (서버를 한 번 켜면 Geyser가 설정 파일을 만듭니다)')),
    h('ol', { class: 'bedrock-tunnel-steps' },
      h('li', null, 'playit.gg 사이트에서 "Minecraft Bedrock" 터널을 만들고 Configuration help의 Geyser 탭을 엽니다.'),
      h('li', null, '보이는 설정 전체(또는 터널 토큰만)를 복사해 아래 칸에 붙여 넣고 "Geyser에 적용"을 누릅니다.'),
      h('li', null, '서버를 다시 시작하면 베드락 친구가 터널 주소로 들어올 수 있습니다.')),
    h('textarea', {
      class: 'input bedrock-tunnel-text', id: 'bedrock-tunnel-text', rows: 6, spellcheck: 'false',
      placeholder: 'bedrock:\n  transport: nethernet\n  signaling:\n    mode: nxs\n    …\n\n또는 터널 토큰만 붙여 넣어도 됩니다',
      value: st.text, disabled: busy,
      oninput: (e) => { st.text = e.target.value; },
    }),
    h('div', { class: 'notice warn bedrock-tunnel-secret' },
      h('span', null, '붙여 넣는 내용에는 터널의 비밀 토큰이 들어 있습니다. 화면을 공유하거나 다른 사람에게 보여 주지 마세요. 바꾸기 전의 Geyser 설정은 같은 폴더의 "config.yml.before-playit" 파일로 보관합니다.')),
    h('div', { class: 'card-actions' },
      h('button', {
        class: 'btn primary', id: 'bedrock-tunnel-apply', disabled: busy,
        onclick: () => {
          if (!st.text.trim()) return toast('붙여 넣은 내용이 비어 있습니다', 'error');
          run('apply', { config: st.text }, 'Geyser 설정을 playit.gg 터널용으로 바꿨습니다.');
        },
      }, st.busy === 'apply' ? '적용하는 중…' : 'Geyser에 적용'),
      h('button', {
        class: 'btn', id: 'bedrock-tunnel-open', disabled: busy,
        onclick: () => run('open', { open: true }, 'Geyser 설정 파일을 열었습니다.'),
      }, '설정 파일 열기'),
      h('button', {
        class: 'btn', id: 'bedrock-tunnel-direct', disabled: busy || mode === 'builtin',
        onclick: () => run('direct', { mode: 'builtin' }, '베드락 접속을 이 컴퓨터로 직접 받도록 되돌렸습니다.'),
      }, '직접 접속으로 되돌리기')),
    h('label', { class: 'bedrock-tunnel-address' },
      h('span', null, '베드락 친구에게 알려 줄 주소'),
      h('input', {
        class: 'input', id: 'bedrock-tunnel-address', value: address, placeholder: '예: example.playit.gg (포트 12345)',
        disabled: busy, oninput: (e) => { st.address = e.target.value; },
      }),
      h('button', { class: 'btn', id: 'bedrock-tunnel-save', disabled: busy, onclick: saveAddress },
        st.busy === 'address' ? '저장하는 중…' : '저장')));
}
