// The plugins and mods tab: the search card's own rules, then on a Paper
// server against the fake Modrinth (tests/web/browser_test.cpp sets up its
// projects): a Korean search whose older answer comes late, "더 보기", an
// install, one that needs the newest file anyway, switching off on a running
// server, an upload, an update and a deletion.
import { api, click, hasText, open, run, shot, sleep, step, until } from '../lib/browser.mjs';
import { createPaper, waitStatus } from '../lib/servers.mjs';

function expectTable(name, rows) {
  const wrong = rows.filter((r) => JSON.stringify(r.got) !== JSON.stringify(r.want));
  if (wrong.length) throw new Error(`${name}: ${wrong.map((r) => `${JSON.stringify(r.input)} gave ${JSON.stringify(r.got)}, expected ${JSON.stringify(r.want)}`).join('; ')}`);
}

run('addons', async () => {
  const id = await createPaper('플러그인 서버');
  const { page } = await open();
  const listed = () => api(`/api/servers/${encodeURIComponent(id)}/addons?kind=plugins`);
  const addonRow = (name) => page.locator('.addon-row', { has: page.locator('.addon-name', { hasText: name }) });
  const hitRow = (project) => page.locator(`.mr-hit[data-project="${project}"]`);
  const searches = [];
  page.on('request', (r) => { if (r.url().includes('/modrinth/search?')) searches.push(new URL(r.url()).searchParams); });

  await step('the search card pages, words its notice and keeps only the newest answer', async () => {
    const hits = (n) => Array.from({ length: n }, (_, i) => ({ project_id: `p${i}` }));
    const pages = [
      [{ offset: 0, total: 45, hits: hits(20) }, 20],
      [{ offset: 20, total: 45, hits: hits(20) }, 40],
      [{ offset: 40, total: 45, hits: hits(5) }, null],
      [{ offset: 0, total: 3, hits: hits(3) }, null],
      [{ offset: 0, total: 0, hits: [] }, null],
      [{ offset: 20, total: 90, hits: [] }, null],
    ];
    const notices = [
      [{ original: '미니맵', translated: 'minimap', via: 'dict' }, { translated: true, text: '영어로 바꿔 찾았습니다: 미니맵 → minimap' }],
      [{ original: '하늘섬 만들기', translated: 'sky island', via: 'mt' }, { translated: true, text: '영어로 바꿔 찾았습니다: 하늘섬 만들기 → sky island (자동 번역)' }],
      [{ original: '뭐지뭐지', translated: '', via: '' }, { translated: false, text: '한국어 검색어를 영어로 바꾸지 못해 입력한 그대로 찾았습니다. 영어로 검색하면 더 잘 찾을 수 있습니다.' }],
      [{ original: 'sodium', translated: '', via: '' }, null],
      [{ original: '', translated: '', via: '' }, null],
    ];
    const got = await page.evaluate(async ({ pages, notices }) => {
      const m = await import('/modrinth_search.js');
      const order = m.newestOnly();
      const first = order.begin();
      const second = order.begin();
      return {
        pages: pages.map(([answer]) => m.nextOffset(answer)),
        notices: notices.map(([answer]) => m.translationNotice(answer)),
        newest: [order.isNewest(first), order.isNewest(second)],
        paths: [m.searchPath('a b', { kind: 'plugins', q: '건축 모드', sort: 'downloads', offset: 20, versionOnly: true }),
          m.searchPath('x', { kind: 'mods', q: '', sort: 'relevance', offset: 0, versionOnly: false })],
        url: m.projectURL({ project_type: 'plugin', slug: 'luckperms', project_id: 'Vebnzrzj' }),
        kinds: await (async () => {
          const { addonKindFor } = await import('/addons.js');
          const both = { id: 'both', addons: ['plugins', 'mods'] };
          const seen = [addonKindFor(both)];
          localStorage.setItem('rovo-addon-kind:both', 'mods');
          seen.push(addonKindFor(both), addonKindFor({ id: 'both', addons: ['plugins'] }), addonKindFor({ id: 'other', addons: ['mods', 'plugins'] }));
          localStorage.removeItem('rovo-addon-kind:both');
          return seen;
        })(),
      };
    }, { pages, notices });
    expectTable('nextOffset', pages.map((c, i) => ({ input: c[0], got: got.pages[i], want: c[1] })));
    expectTable('translationNotice', notices.map((c, i) => ({ input: c[0], got: got.notices[i], want: c[1] })));
    expectTable('search card', [
      { input: 'newest of two', got: got.newest, want: [false, true] },
      { input: 'search paths', got: got.paths, want: [
        '/api/servers/a%20b/modrinth/search?kind=plugins&q=%EA%B1%B4%EC%B6%95+%EB%AA%A8%EB%93%9C&sort=downloads&offset=20',
        '/api/servers/x/modrinth/search?kind=mods&q=&sort=relevance&offset=0&versionOnly=0'] },
      { input: 'project page', got: got.url, want: 'https://modrinth.com/plugin/luckperms' },
      { input: 'kind remembered per server', got: got.kinds, want: ['plugins', 'mods', 'plugins', 'mods'] },
    ]);
  });

  await step('a Korean search is translated and a late older answer is not drawn', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.locator('.tab[data-tab="addons"]'), 'the plugins tab');
    await hasText(page.locator('.mr-version-row'), '마인크래프트 1.21.4 버전만', 'the game-version filter');
    await until(async () => (await hitRow('minimap').count()) === 1, 'the first search answered');
    // The answer to "map" is held back until "미니맵" has been answered, and
    // is marked so that drawing it would show.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/modrinth/search?*', async (route) => {
      if (new URL(route.request().url()).searchParams.get('q') !== 'map') return route.continue();
      const answer = await (await route.fetch()).json();
      answer.hits = answer.hits.map((hit) => ({ ...hit, title: 'STALE' }));
      await held;
      await route.fulfill({ json: answer });
    });
    const box = page.locator('.mr-query');
    await box.fill('map');
    await until(() => searches.some((q) => q.get('q') === 'map'), 'the search for "map" sent');
    await box.fill('미니맵');
    await hasText(page.locator('.mr-notice'), '영어로 바꿔 찾았습니다: 미니맵 → minimap', 'the translation notice');
    release();
    await sleep(500);
    await hasText(page.locator('.mr-notice'), '미니맵 → minimap', 'the notice of the newer search kept');
    if (await page.locator('.mr-title', { hasText: 'STALE' }).count()) throw new Error('the older answer was drawn over the newer one');
    await page.unroute('**/modrinth/search?*');
    await shot(page, 'addons-search');
  });

  await step('"더 보기" asks from the number of hits shown until the total', async () => {
    const before = searches.length;
    await click(page.locator('.mr-more-btn'), 'the button "더 보기"');
    await until(async () => (await page.locator('.mr-hit').count()) === 4, 'the second page added below the first');
    const asked = searches.slice(before).map((q) => q.get('offset'));
    if (JSON.stringify(asked) !== '["2"]') throw new Error(`"더 보기" asked offsets ${JSON.stringify(asked)}`);
    if (await page.locator('.mr-more-btn').count()) throw new Error('"더 보기" still shown after the total was reached');
  });

  await step('an install fills the list and marks the hit', async () => {
    await click(hitRow('minimap').first().locator('.mr-install'), 'install Mini Map');
    await hasText(page.locator('#toasts'), '설치 완료: Mini Map', 'the install toast');
    await hasText(hitRow('minimap').first().locator('.mr-install'), '설치됨', 'the hit marked installed');
    await until(async () => (await addonRow('minimap').count()) === 1, 'Mini Map in the installed list');
  });

  await step('a project without a file for this version installs its newest file when asked', async () => {
    await click(hitRow('oldie').first().locator('.mr-install'), 'install Old Plugin');
    await hasText(page.locator('.modal'), '버전이 맞는 파일이 없습니다', 'the question about the missing version');
    await hasText(page.locator('.modal'), '마인크래프트 1.21.4에 맞는 파일이 없습니다', 'the server\'s message in the question');
    await click(page.locator('.modal .btn-ok'), 'install the newest file anyway');
    await until(async () => (await addonRow('oldie').count()) === 1, 'Old Plugin in the installed list');
  });

  await step('switching off on a running server offers the restart', async () => {
    await api(`/api/servers/${encodeURIComponent(id)}/action/start`, { method: 'POST' });
    await waitStatus(id, 'running');
    await click(addonRow('minimap').locator('.addon-switch'), 'the switch of Mini Map');
    await until(async () => (await listed()).some((a) => a.name === 'minimap' && !a.enabled && a.file.endsWith('.disabled')), 'Mini Map switched off on disk');
    await hasText(page.locator('.addons-restart'), '지금 재시작', 'the restart strip');
    await shot(page, 'addons-running');
    await api(`/api/servers/${encodeURIComponent(id)}/action/stop`, { method: 'POST' });
    await waitStatus(id, 'stopped');
    await until(async () => (await page.locator('.addons-restart').count()) === 0, 'the strip gone once the server stopped');
  });

  await step('an uploaded older jar is found outdated and updated', async () => {
    const fakeBase = process.env.BV_MODRINTH_API_URL;
    const jar = Buffer.from(await (await fetch(new URL('/data/updater-1/file-0.jar', fakeBase))).arrayBuffer());
    await page.locator('input[name="addon-files"]').setInputFiles([
      { name: 'updater-1.0.0.jar', mimeType: 'application/java-archive', buffer: jar },
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a plugin') }]);
    await hasText(page.locator('#toasts'), 'notes.txt: .jar 파일만 넣을 수 있습니다', 'the error toast of the text file');
    await until(async () => (await addonRow('updater').count()) === 1, 'the uploaded jar in the list');
    await click(page.locator('.addons-check'), 'the button "업데이트 확인"');
    await hasText(addonRow('updater'), '업데이트 있음', 'the update badge');
    await shot(page, 'addons-update');
    await click(addonRow('updater').locator('.addon-update'), 'update');
    await hasText(addonRow('updater').locator('.addon-version'), '2.0.0', 'the new version listed');
    if (await page.locator('.addon-update-badge').count()) throw new Error('the update badge stayed after updating');
  });

  await step('deleting asks first and clears the installed mark', async () => {
    await click(addonRow('minimap').locator('.addon-delete'), 'delete Mini Map');
    await hasText(page.locator('.modal'), '지울까요?', 'the delete confirmation');
    await click(page.locator('.modal .btn-ok'), 'confirm the delete');
    await until(async () => (await addonRow('minimap').count()) === 0, 'Mini Map gone from the list');
    await hasText(hitRow('minimap').first().locator('.mr-install'), /^설치$/, 'the hit offered for install again');
    if ((await listed()).some((a) => a.name === 'minimap')) throw new Error('the jar is still on disk');
    await shot(page, 'addons-after');
  });
});
