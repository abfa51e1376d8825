// The tab bar of the selected server: which tabs a server has, in order.
import { h, fill } from './dom.js';

export function tabsFor(s) {
  const tabs = [{ key: 'console', label: '콘솔' }, { key: 'players', label: '플레이어', count: true }];
  const addons = s.addons || [];
  if (addons.length) {
    const label = addons.length > 1 ? '플러그인/모드' : addons[0] === 'mods' ? '모드' : '플러그인';
    tabs.push({ key: 'addons', label });
  }
  const packs = s.packs || [];
  if (packs.includes('bepacks')) tabs.push({ key: 'bepacks', label: '애드온' });
  if (packs.includes('datapacks')) tabs.push({ key: 'packs', label: '데이터팩/리소스팩' });
  tabs.push({ key: 'worlds', label: '월드' }, { key: 'props', label: '게임 설정' },
    { key: 'settings', label: '실행 설정' }, { key: 'backups', label: '백업' }, { key: 'automation', label: '자동화' });
  return tabs;
}

// The stored tab when the server has it, else the console.
export function validTab(s, tab) {
  return tabsFor(s).some((t) => t.key === tab) ? tab : 'console';
}

export function tabBarKey(s) {
  return JSON.stringify([s.installed, s.addons || [], s.packs || []]);
}

export function renderTabBar(el, s, current, onPick) {
  fill(el, tabsFor(s).map((t) =>
    h('button', {
      class: ['tab', t.key === current && 'active'],
      role: 'tab',
      'aria-selected': t.key === current ? 'true' : 'false',
      dataset: { tab: t.key },
      onclick: () => onPick(t.key),
    }, t.label, t.count ? h('span', { class: 'tab-count' }, playerCount(s)) : null)));
}

export function paintTabCounts(el, s) {
  const count = el.querySelector('[data-tab="players"] .tab-count');
  if (count) count.textContent = playerCount(s);
}

function playerCount(s) {
  const n = (s.players || []).length;
  return s.status === 'running' && n > 0 ? String(n) : '';
}
