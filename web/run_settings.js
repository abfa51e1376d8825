// The run settings tab: name, port, outside address, memory, Java, launch
// switches and JVM arguments of one server. Edits collect in a save bar and
// go out as one `PUT …/config` of the changed keys. The version panel, the
// crossplay card and the delete card sit below.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { store, isActive, isBedrock } from './store.js';
import { toast, toastError } from './widgets.js';
import { field, switchRow, memoryBounds } from './forms.js';
import { fmtMem } from './format.js';
import { versionPanel } from './version_panel.js';
import { crossplayCard } from './crossplay_card.js';
import { deleteCard } from './delete_card.js';

const JAVA_CHOICES = [['8', 'Java 8'], ['17', 'Java 17'], ['21', 'Java 21'], ['25', 'Java 25']];
const LOADERS = [['', '없음'], ['fabric', 'Fabric'], ['neoforge', 'NeoForge'], ['forge', 'Forge']];
const KESTREL_LABEL = 'Kestrel 최적화 플래그 사용 (Paper 권장)';

// { id, body, detail, draft: changed keys and their new values, advancedOpen }.
// The draft outlives a redraw of the same server (a status change redraws
// the tab) so half-made edits are not lost.
let cur = null;

export function mountSettings(body, s) {
  const same = cur && cur.id === s.id;
  cur = { id: s.id, body, detail: same ? cur.detail : null, draft: same ? cur.draft : {}, advancedOpen: same && cur.advancedOpen };
  if (cur.detail) draw();
  else fill(body, h('div', { class: 'run-settings' }, h('p', { class: 'muted' }, '불러오는 중…')));
  load();
}

const shown = (mine) => cur === mine && mine.body.isConnected && mine.body.dataset.tab === 'settings';

async function load() {
  const mine = cur;
  try {
    const detail = await api(serverPath(mine.id));
    if (!shown(mine)) return;
    mine.detail = detail;
    draw();
  } catch (err) {
    if (shown(mine)) toastError(err);
  }
}

// ---- the values: saved, edited ----

const launchJar = (c) => (Array.isArray(c.launch) && c.launch[0] === '-jar' ? c.launch[1] || '' : '');

function saved(key) {
  const c = cur.detail.config;
  switch (key) {
    case 'launchJar': return launchJar(c);
    case 'autoStart': case 'autoRestart': case 'eula': case 'kestrelFlags': return !!c[key];
    case 'port': case 'maxRam': case 'minRam': case 'javaMajor': return Number(c[key]) || 0;
    default: return c[key] == null ? '' : c[key];
  }
}

const value = (key) => (key in cur.draft ? cur.draft[key] : saved(key));

function set(key, v) {
  if (v === saved(key)) delete cur.draft[key];
  else cur.draft[key] = v;
  paintBar();
}

// ---- drawing ----

let bar = null;  // { count, revert, save }

function draw() {
  const s = store.servers[cur.id];
  if (!s || !cur.detail) return;
  const bedrock = isBedrock(s);
  const custom = s.type === 'custom';
  bar = {
    count: h('span', { class: 'save-count' }),
    revert: h('button', { class: 'btn', id: 'settings-revert', onclick: revert }, '되돌리기'),
    save: h('button', { class: 'btn primary', id: 'settings-save', onclick: save }, '저장'),
  };
  fill(cur.body, h('div', { class: 'run-settings' },
    basicCard(s),
    bedrock ? bedrockMemoryCard() : memoryCard(),
    switchesCard(bedrock),
    bedrock ? null : javaCard(),
    custom ? customCard() : versionPanel(s),
    bedrock ? null : crossplayCard(s),
    bedrock ? null : advancedCard(),
    deleteCard(s),
    h('div', { class: 'save-bar' }, bar.count, h('span', { class: 'spacer' }), bar.revert, bar.save)));
  paintBar();
}

function paintBar() {
  if (!bar) return;
  const n = Object.keys(cur.draft).length;
  bar.count.textContent = n ? `바뀐 설정 ${n}개` : '바뀐 설정이 없습니다';
  bar.revert.disabled = bar.save.disabled = n === 0;
  bar.count.closest('.save-bar')?.classList.toggle('dirty', n > 0);
}

const card = (title, ...children) => h('section', { class: 'card' }, h('h3', null, title), children);

function textInput(key, props = {}) {
  const input = h('input', { class: 'input', type: 'text', id: `set-${key}`, value: String(value(key)), ...props });
  input.addEventListener('input', () => set(key, props.type === 'number' ? (input.value === '' ? '' : Number(input.value)) : input.value));
  return input;
}

function switchFor(key, label, hint) {
  const row = switchRow(label, value(key), hint);
  row.input.id = `set-${key}`;
  row.input.addEventListener('change', () => set(key, row.input.checked));
  return row.el;
}

function basicCard(s) {
  return card('기본',
    h('div', { class: 'form-grid' },
      field('서버 이름', textInput('name', { maxlength: '40' })),
      field('포트', textInput('port', { type: 'number', min: '1', max: '65535' }),
        h('div', { class: 'field-note' }, isBedrock(s) ? '베드락 기본값은 19132입니다.' : '자바 기본값은 25565입니다.')),
      field('외부 접속 주소', textInput('tunnelAddress', { placeholder: '예: my-server.example.net:12345' }),
        h('div', { class: 'field-note' }, '터널이나 도메인으로 받은 주소가 있으면 적어 두세요. 친구 접속 주소로 보입니다.'))));
}

function memoryCard() {
  const range = memoryBounds(store.app.totalRam);
  const now = value('maxRam');
  const label = h('span', { class: 'range-value num' });
  const warning = h('div', { class: 'notice warn', role: 'status' },
    `이 컴퓨터 메모리(${fmtMem(range.total)})의 75%를 넘습니다. 운영체제와 다른 프로그램이 쓸 메모리가 모자라 컴퓨터가 느려질 수 있습니다.`);
  const slider = h('input', { type: 'range', id: 'set-maxRam', min: Math.min(range.min, now), max: Math.max(range.max, now), step: range.step });
  slider.value = String(now);
  const paint = () => {
    const mb = Number(slider.value);
    label.textContent = fmtMem(mb);
    slider.style.setProperty('--fill', `${((mb - slider.min) / (slider.max - slider.min)) * 100}%`);
    warning.hidden = mb <= range.total * 0.75;
  };
  slider.addEventListener('input', () => { paint(); set('maxRam', Number(slider.value)); });
  paint();
  return card('메모리',
    h('div', { class: 'range-row' }, slider, label),
    h('div', { class: 'field-note' }, `이 컴퓨터의 메모리 ${fmtMem(range.total)} 중에서 서버가 쓸 최대 메모리입니다.`),
    warning);
}

function bedrockMemoryCard() {
  return card('메모리', h('p', { class: 'muted' }, '베드락 서버는 필요한 만큼 메모리를 스스로 잡아 씁니다. 따로 정할 메모리가 없습니다.'));
}

function switchesCard(bedrock) {
  return card('자동 실행',
    h('div', { class: 'switches' },
      switchFor('autoRestart', '비정상 종료 뒤 자동으로 다시 시작', '서버가 갑자기 꺼지면 곧바로 다시 켭니다'),
      switchFor('autoStart', '프로그램을 켜면 이 서버도 시작', '이 프로그램이 시작될 때 서버를 함께 켭니다'),
      bedrock ? null : switchFor('eula', '마인크래프트 EULA에 동의', 'EULA에 동의해야 서버가 켜집니다')));
}

function javaCard() {
  const recommended = cur.detail.recommendedJava;
  const pathInput = textInput('javaPath', { class: 'input mono', placeholder: '예: C:\\Program Files\\Java\\jdk-21\\bin\\java.exe' });
  const pathField = field('java 실행 파일 경로', pathInput);
  const choice = value('javaPath') ? 'custom' : String(value('javaMajor'));
  // A version outside the usual four (set by hand in manager.json) stays shown as it is.
  const other = choice !== 'custom' && choice !== '0' && !JAVA_CHOICES.some(([v]) => v === choice);
  const select = h('select', { class: 'input', id: 'set-java' },
    h('option', { value: '0' }, recommended ? `자동 (Java ${recommended})` : '자동'),
    JAVA_CHOICES.map(([v, label]) => h('option', { value: v }, label)),
    other ? h('option', { value: choice }, `Java ${choice}`) : null,
    h('option', { value: 'custom' }, '직접 지정 (java 경로)'));
  select.value = choice;
  pathField.hidden = select.value !== 'custom';
  select.addEventListener('change', () => {
    pathField.hidden = select.value !== 'custom';
    if (select.value === 'custom') return set('javaPath', pathInput.value.trim());
    set('javaMajor', Number(select.value));
    set('javaPath', '');
  });
  return card('Java',
    h('div', { class: 'form-grid' }, field('Java 버전', select,
      h('div', { class: 'field-note' }, '잘 모르겠으면 자동으로 두세요. 게임 버전에 맞는 Java를 내려받아 씁니다.')), pathField));
}

function customCard() {
  const loader = h('select', { class: 'input', id: 'set-modLoader' }, LOADERS.map(([v, label]) => h('option', { value: v }, label)));
  loader.value = value('modLoader');
  loader.addEventListener('change', () => set('modLoader', loader.value));
  return card('직접 추가한 서버',
    h('div', { class: 'form-grid' },
      field('실행할 jar 파일', textInput('launchJar', { class: 'input mono', placeholder: 'server.jar' }),
        h('div', { class: 'field-note' }, '서버 폴더 안의 파일 이름입니다.')),
      field('게임 버전', textInput('mcVersion', { placeholder: '예: 1.21.4' })),
      field('모드 로더', loader)));
}

// Arguments as a shell would need them: those with blanks in quotes.
const quoteArg = (a) => (/\s/.test(a) ? `"${a}"` : a);

function advancedCard() {
  const args = cur.detail.javaArgs || [];
  const el = h('details', { class: 'card advanced', open: cur.advancedOpen },
    h('summary', null, h('h3', null, '고급 설정')),
    h('div', { class: 'form-grid' },
      field('시작 메모리 (Xms, MB)', textInput('minRam', { type: 'number', min: '256', step: '256' }),
        h('div', { class: 'field-note' }, '최대 메모리보다 크면 최대 메모리에 맞춥니다.')),
      field('추가 JVM 인수', textInput('jvmArgs', { class: 'input mono', placeholder: '예: -XX:+UseZGC' }))),
    h('div', { class: 'switches' }, switchFor('kestrelFlags', KESTREL_LABEL, '가비지 컬렉터를 서버에 맞게 조정해 끊김을 줄입니다')),
    field('실행 명령', h('code', { class: 'command-line', id: 'set-command' }, `java ${args.map(quoteArg).join(' ')}`),
      h('div', { class: 'field-note' }, '저장한 설정으로 서버를 켤 때 쓰는 명령입니다.')));
  el.addEventListener('toggle', () => { cur.advancedOpen = el.open; });
  return el;
}

// ---- save and revert ----

function invalid(draft) {
  if ('name' in draft && !String(draft.name).trim()) return '서버 이름을 적어 주세요';
  if ('port' in draft && !(Number.isInteger(draft.port) && draft.port >= 1 && draft.port <= 65535)) return '포트는 1부터 65535 사이의 숫자로 적어 주세요';
  if ('minRam' in draft && !(Number.isInteger(draft.minRam) && draft.minRam >= 256)) return '시작 메모리는 256 MB 이상의 숫자로 적어 주세요';
  if ('launchJar' in draft && !String(draft.launchJar).trim()) return '실행할 jar 파일 이름을 적어 주세요';
  return '';
}

async function save() {
  const mine = cur;
  const body = { ...mine.draft };
  const problem = invalid(body);
  if (problem) return toast(problem, 'error');
  bar.save.disabled = true;
  try {
    const detail = await api(serverPath(mine.id, '/config'), { method: 'PUT', body });
    mine.detail = detail;
    mine.draft = {};
    const s = store.servers[mine.id];
    toast(s && isActive(s) ? '저장했습니다. 서버를 다시 시작하면 적용됩니다' : '저장했습니다', 'success');
  } catch (err) {
    toastError(err);
  }
  if (shown(mine)) draw();
}

function revert() {
  cur.draft = {};
  draw();
}
