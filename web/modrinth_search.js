// The Modrinth search card: a query box (Korean words are turned into an
// English query by the program), sort and game-version filter, result rows
// with an install button, and "더 보기" for the next page. Used by the
// plugins and mods tab and by the datapacks and resource-pack tab.
import { h, fill } from './dom.js';
import { api, serverPath } from './api.js';
import { toast, toastError, confirmBox, letterIcon } from './widgets.js';
import { fmtCount } from './format.js';

export const SEARCH_DELAY_MS = 350;

export const SORTS = [['relevance', '관련도순'], ['downloads', '인기순'], ['updated', '최근 업데이트순']];

const HANGUL = /\p{Script=Hangul}/u;

export function searchPath(id, { kind, q, sort, offset, versionOnly }) {
  const query = new URLSearchParams({ kind, q, sort, offset: String(offset) });
  if (!versionOnly) query.set('versionOnly', '0');
  return serverPath(id, `/modrinth/search?${query}`);
}

// The offset of the page after `answer`, or null when it was the last one.
export function nextOffset(answer) {
  const next = (Number(answer.offset) || 0) + (answer.hits || []).length;
  return (answer.hits || []).length > 0 && next < (Number(answer.total) || 0) ? next : null;
}

// What the card says about the query that was actually searched: null when
// there is nothing to say.
export function translationNotice(answer) {
  const original = answer.original || '';
  if (answer.translated) {
    const text = `영어로 바꿔 찾았습니다: ${original} → ${answer.translated}`;
    return { translated: true, text: answer.via === 'mt' ? `${text} (자동 번역)` : text };
  }
  if (HANGUL.test(original)) {
    return { translated: false, text: '한국어 검색어를 영어로 바꾸지 못해 입력한 그대로 찾았습니다. 영어로 검색하면 더 잘 찾을 수 있습니다.' };
  }
  return null;
}

// Numbers requests so that only the answer to the newest one is used: an
// answer that comes back after a later request was started is dropped.
export function newestOnly() {
  let last = 0;
  return {
    begin: () => ++last,
    isNewest: (ticket) => ticket === last,
  };
}

export const projectURL = (hit) => `https://modrinth.com/${hit.project_type || 'project'}/${hit.slug || hit.project_id}`;

const DEFAULT_LABELS = { install: '설치', installed: '설치됨' };

function installRequest(server, kind) {
  return (hit, force) => api(serverPath(server.id, '/modrinth/install'), {
    method: 'POST', body: { kind, projectId: hit.project_id, force },
  });
}

// Options: server (its summary), kind, labels ({install, installed}),
// install(hit, force) → answer (defaults to the add-on install route) and
// onInstalled(answer) after each successful install. A card that searches
// something else gives `path(params)` for its search address, `pick(hit)` for
// what its button does instead of installing, and no server. Returns {el,
// setInstalled(projectId, installed)} for changes made outside the card.
export function searchCard({ server = null, kind = '', labels = DEFAULT_LABELS, install = server && installRequest(server, kind),
  onInstalled = null, path = (params) => searchPath(server.id, params), pick = null }) {
  const state = { q: '', sort: 'relevance', versionOnly: !!server, hits: [], answer: null, loading: false };
  const requests = newestOnly();
  let timer = null;

  const queryBox = h('input', { type: 'search', class: 'input mr-query', placeholder: '검색어 (한국어도 됩니다)', 'aria-label': '검색어' });
  const sortSelect = h('select', { class: 'input mr-sort', 'aria-label': '정렬' },
    SORTS.map(([value, label]) => h('option', { value }, label)));
  const versionBox = h('input', { type: 'checkbox', class: 'mr-version-only', checked: true });
  const notice = h('div', { class: 'mr-notice' });
  const list = h('ul', { class: 'mr-results' });
  const more = h('div', { class: 'mr-more' });

  queryBox.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => search(), SEARCH_DELAY_MS);
  });
  queryBox.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    clearTimeout(timer);
    search();
  });
  sortSelect.addEventListener('change', () => search());
  versionBox.addEventListener('change', () => search());

  async function fetchPage(offset) {
    const ticket = requests.begin();
    state.loading = true;
    drawMore();
    const params = { kind, q: state.q, sort: state.sort, offset, versionOnly: state.versionOnly };
    try {
      const answer = await api(path(params));
      if (!requests.isNewest(ticket)) return;
      state.answer = answer;
      state.hits = offset === 0 ? answer.hits || [] : state.hits.concat(answer.hits || []);
      state.loading = false;
      draw();
    } catch (err) {
      if (!requests.isNewest(ticket)) return;
      state.loading = false;
      if (offset === 0) { state.hits = []; state.answer = null; draw(); }
      else drawMore();
      toastError(err);
    }
  }

  function search() {
    clearTimeout(timer);
    state.q = queryBox.value.trim();
    state.sort = sortSelect.value;
    state.versionOnly = !!server && versionBox.checked;
    fetchPage(0);
  }

  function draw() {
    drawNotice();
    fill(list, state.hits.map(row));
    if (state.answer && state.hits.length === 0) {
      list.append(h('li', { class: 'mr-empty muted' }, '찾은 결과가 없습니다. 다른 검색어로 찾아보세요.'));
    }
    drawMore();
  }

  function drawNotice() {
    const said = state.answer ? translationNotice(state.answer) : null;
    if (!said) return fill(notice);
    fill(notice, h('span', null, said.text),
      said.translated ? h('button', { class: 'btn small mr-edit-english', onclick: editEnglish }, '영어 검색어 고치기') : null);
  }

  function editEnglish() {
    queryBox.value = state.answer.translated;
    queryBox.focus();
    queryBox.select();
    search();
  }

  function drawMore() {
    const next = state.answer ? nextOffset(state.answer) : null;
    if (state.loading) return fill(more, h('span', { class: 'muted' }, '찾는 중…'));
    fill(more, next === null ? null : h('button', { class: 'btn mr-more-btn', onclick: () => fetchPage(next) }, '더 보기'));
  }

  function row(hit) {
    const button = h('button', { class: ['btn', 'small', hit.installed ? '' : 'primary', 'mr-install'], disabled: !!hit.installed },
      hit.installed ? labels.installed : labels.install);
    button.addEventListener('click', () => (pick ? pick(hit) : installHit(hit, button)));
    return h('li', { class: 'mr-hit', dataset: { project: hit.project_id } },
      letterIcon(hit.icon_url, hit.title, 'mr-icon'),
      h('div', { class: 'mr-main' },
        h('div', { class: 'mr-title-row' },
          h('a', { class: 'mr-title', href: projectURL(hit), target: '_blank', rel: 'noopener' }, hit.title || hit.slug),
          hit.author ? h('span', { class: 'mr-author muted' }, hit.author) : null),
        h('div', { class: 'mr-desc' }, hit.description || ''),
        h('div', { class: 'mr-facts muted' }, `다운로드 ${fmtCount(hit.downloads)}`,
          (hit.display_categories || []).length ? ` · ${hit.display_categories.join(', ')}` : '')),
      button);
  }

  async function installHit(hit, button, force = false) {
    button.disabled = true;
    button.textContent = '설치 중…';
    try {
      const answer = await install(hit, force);
      setInstalled(hit.project_id, true);
      reportInstall(answer, hit);
      if (onInstalled) onInstalled(answer);
    } catch (err) {
      if (err.body && err.body.noVersion && !force) {
        const ok = await confirmBox({
          title: '버전이 맞는 파일이 없습니다',
          text: [err.message, '이 프로젝트의 가장 최근 파일을 그래도 넣을까요? 서버 버전과 맞지 않으면 작동하지 않을 수 있습니다.'],
          okLabel: '최신 파일 넣기',
        });
        if (ok) return installHit(hit, button, true);
      } else {
        toastError(err);
      }
    }
    if (!hit.installed) button.replaceWith(row(hit).querySelector('.mr-install'));
  }

  function reportInstall(answer, hit) {
    const result = (answer && answer.result) || {};
    const installed = result.installed || [];
    toast(installed.length ? `${labels.install} 완료: ${installed.join(', ')}` : `${labels.install} 완료: ${hit.title}`, 'ok');
    if ((result.skipped || []).length) {
      toast(`맞는 버전이 없어 필요한 항목 ${result.skipped.length}개를 넣지 못했습니다: ${result.skipped.join(', ')}`, 'error');
    }
  }

  const el = h('div', { class: 'mr-card' },
    h('h3', null, 'Modrinth에서 찾기'),
    h('div', { class: 'mr-controls' }, queryBox, sortSelect),
    server ? h('label', { class: 'mr-version-row' }, versionBox,
      h('span', null, server.mcVersion ? `마인크래프트 ${server.mcVersion} 버전만` : '서버 버전에 맞는 것만')) : null,
    notice, list, more);
  function setInstalled(projectId, installed) {
    // The list holds one row per hit, in order.
    state.hits.forEach((hit, i) => {
      if (hit.project_id !== projectId || !!hit.installed === installed) return;
      hit.installed = installed;
      const shown = list.children[i];
      if (shown && shown.dataset.project === projectId) shown.replaceWith(row(hit));
    });
  }

  search();
  return { el, setInstalled };
}
