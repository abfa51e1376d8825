// The worlds tab: a world zip uploaded with byte progress, then copied,
// activated and the original deleted, and a new world set up for the next start.
import { api, click, hasText, open, run, shot, step, until } from '../lib/browser.mjs';
import { createPaper } from '../lib/servers.mjs';
import { storedZip } from '../lib/zip.mjs';

run('worlds', async () => {
  const id = await createPaper('월드 서버');
  const { page } = await open();
  const worlds = () => api(`/api/servers/${encodeURIComponent(id)}/worlds`);
  const row = (folder) => page.locator(`.world-row[data-folder="${folder}"]`);

  await step('the worlds tab shows the world still to be made', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.locator('.tab[data-tab="worlds"]'), 'the worlds tab');
    await hasText(row('world'), '아직 만들어지지 않았습니다', 'the missing active world');
  });

  await step('a world zip uploads with byte progress', async () => {
    await page.evaluate(() => {
      window.__labels = [];
      new MutationObserver(() => {
        const label = document.querySelector('.upload-progress .label');
        if (label && label.textContent) window.__labels.push(label.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const zip = storedZip([['Island/level.dat', Buffer.from('x')],
      ['Island/region/r.0.0.mca', Buffer.alloc(6 << 20, 7)]]);
    await page.locator('input[name="world-file"]').setInputFiles({ name: 'Island.zip', mimeType: 'application/zip', buffer: zip });
    await hasText(page.locator('.modal'), "'Island' 월드를 바로 사용할까요?", 'the offer to use the new world');
    await shot(page, 'worlds-imported');
    await click(page.locator('.modal .btn-cancel'), 'not now');
    const labels = await page.evaluate(() => window.__labels);
    if (!labels.some((t) => / \/ /.test(t))) throw new Error(`no byte progress was shown: ${JSON.stringify(labels)}`);
    await until(async () => (await row('Island').count()) === 1, 'the uploaded world in the list');
  });

  await step('copy, activate the copy and delete the original', async () => {
    await click(row('Island').locator('button', { hasText: '복제' }), 'copy');
    await click(page.locator('.modal .btn-ok'), 'the suggested copy name');
    await until(async () => (await row('Island_복사본').count()) === 1, 'the copy in the list');
    await click(row('Island_복사본').locator('button', { hasText: '이 월드 사용' }), 'use the copy');
    await hasText(row('Island_복사본'), '사용 중', 'the active badge on the copy');
    await click(row('Island').locator('button', { hasText: '삭제' }), 'delete the original');
    await click(page.locator('.modal .btn-ok'), 'confirm the delete');
    await until(async () => (await row('Island').count()) === 0, 'the original gone');
    const listed = await worlds();
    if (listed.active !== 'Island_복사본' || listed.worlds.length !== 1) throw new Error(JSON.stringify(listed));
    await shot(page, 'worlds-after-ops');
  });

  await step('a new world is set up for the next start', async () => {
    await click(page.locator('button', { hasText: '새 월드 만들기' }), 'new world');
    await page.locator('.modal input[name="world-name"]').fill('평지 세상');
    await page.locator('.modal select[name="world-type"]').selectOption('flat');
    await click(page.locator('.modal .btn-ok'), 'create');
    await hasText(row('평지 세상'), '아직 만들어지지 않았습니다', 'the new active world, still to be made');
    await shot(page, 'worlds-created');
  });
});
