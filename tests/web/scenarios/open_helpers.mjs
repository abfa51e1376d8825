// The update notice for a newer version on the fake maker's site, and the
// buttons that open folders and web pages: each reaches the recording
// opener (BV_OPENED is its log) with exactly the place it names.
import fs from 'node:fs';
import path from 'node:path';
import { api, click, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { createPaper } from '../lib/servers.mjs';

const log = process.env.BV_OPENED ?? '';

function opened() {
  return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

// Runs `act` and answers the one target the opener was handed for it.
async function openedBy(act, what) {
  const before = opened().length;
  await act();
  const calls = await until(() => (opened().length > before ? opened() : false), `${what} reaching the opener`);
  if (calls.length !== before + 1) throw new Error(`${what}: ${calls.length - before} calls: ${calls.slice(before)}`);
  return calls[before];
}

function expectTarget(got, want, what) {
  if (got !== `<${want}>`) throw new Error(`${what}: the opener got ${got}, expected <${want}>`);
}

run('open_helpers', async () => {
  if (!log) throw new Error('set BV_OPENED (tests/web/browser_test.cpp does)');
  const id = await createPaper('열기 서버');
  const { base } = (await api('/api/state')).app;
  const info = await api('/api/app-update');
  const server = (await api(`/api/servers/${id}`)).summary.dir;
  const { page } = await open();
  const notice = page.locator('.modal', { hasText: '새 버전으로 업데이트해 주세요' });

  await step('the update notice shows the newer version from the site', async () => {
    await visible(notice, 'the update notice');
    await hasText(notice, 'v1.2.0 → v1.3.1', 'the versions with an arrow');
    await hasText(notice, '접속이 더 안정적입니다.', 'the release notes');
    await hasText(notice, info.folder, 'the program folder');
    await shot(page, 'open-helpers-update');
  });

  await step('the notice opens the program folder and the download page', async () => {
    expectTarget(await openedBy(() => click(notice.getByRole('button', { name: '폴더 열기' }), 'the button "폴더 열기"'),
      'the program folder'), info.folder, 'the program folder');
    expectTarget(await openedBy(() => click(notice.getByRole('button', { name: '홈페이지에서 받기' }), 'the button "홈페이지에서 받기"'),
      'the download page'), info.page, 'the download page');
    if (!info.page.endsWith('/site/download/1.3.1')) throw new Error(`the page of the version file was not kept: ${info.page}`);
  });

  // The notice stays on top (it has no close button): the buttons below it
  // are clicked straight on their elements.
  await step('the sidebar opens the data folder', async () => {
    expectTarget(await openedBy(() => page.locator('#btn-folder').dispatchEvent('click'), 'the data folder'), base, 'the data folder');
  });

  await step('the header and the console open the server folder and its logs', async () => {
    await page.locator(`#server-list .server-item[data-id="${id}"]`).dispatchEvent('click');
    const folderButton = page.locator('.head-actions button', { hasText: /^폴더$/ });
    await visible(folderButton, 'the header button "폴더"');
    expectTarget(await openedBy(() => folderButton.dispatchEvent('click'), 'the server folder'), server, 'the server folder');
    const logs = page.getByRole('button', { name: '로그 폴더' });
    await visible(logs, 'the console button "로그 폴더"');
    expectTarget(await openedBy(() => logs.dispatchEvent('click'), 'the logs folder'), path.join(server, 'logs'), 'the logs folder');
    if (!fs.statSync(path.join(server, 'logs')).isDirectory()) throw new Error('the logs folder was not made');
  });
});
