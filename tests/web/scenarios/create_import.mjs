// The create dialog when a version list cannot be had, and the import of an
// existing server folder through the dialog.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { api, click, hasText, open, run, step, until, visible } from '../lib/browser.mjs';

// The fakes serve Paper fully; some other type's list service answers with an
// error. Which one is the fakes' business, so ask.
async function typeWithoutVersions() {
  const { types } = await api('/api/state');
  for (const t of types) {
    try {
      await api(`/api/versions?type=${encodeURIComponent(t.id)}`);
    } catch {
      return t.id;
    }
  }
  throw new Error('every type\'s version list loads; no failing list to show');
}

run('create_import', async () => {
  const { page } = await open();
  const dialog = page.locator('.modal');
  const createButton = dialog.getByRole('button', { name: '서버 만들기', exact: true });

  await step('a type whose versions fail to load keeps "서버 만들기" disabled and offers "다시 시도"', async () => {
    const broken = await typeWithoutVersions();
    await click(page.locator('#btn-new'), 'the new-server button');
    await click(page.locator(`.type-card[data-type="${broken}"]`), `the ${broken} type card`);
    const retry = await visible(dialog.getByRole('button', { name: '다시 시도' }), 'the button "다시 시도"', 20_000);
    await page.locator('#create-eula').check();
    if (await createButton.isEnabled()) throw new Error('"서버 만들기" is enabled without a version');
    await retry.click();
    await visible(dialog.getByRole('button', { name: '다시 시도' }), 'the button "다시 시도" after retrying', 20_000);
    if (await createButton.isEnabled()) throw new Error('"서버 만들기" is enabled after a failed retry');
  });

  await step('Paper offers its versions with the newest marked', async () => {
    await click(dialog.getByRole('button', { name: '← 종류 다시 고르기' }), 'the back button');
    await click(page.locator('.type-card[data-type="paper"]'), 'the Paper type card');
    await until(async () => (await page.locator('#create-version option').first().textContent()) === '1.21.4 (최신)',
      'the first version reading "1.21.4 (최신)"');
    if (await createButton.isEnabled()) throw new Error('"서버 만들기" is enabled before the EULA is accepted');
    await page.locator('#create-eula').check();
    await until(() => createButton.isEnabled(), '"서버 만들기" enabled with a version and the EULA');
  });

  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-import-'));
  fs.writeFileSync(path.join(folder, 'server.jar'), 'not run by this test');
  fs.writeFileSync(path.join(folder, 'server.properties'), 'server-port=25601\n');

  await step('an existing folder is imported through the dialog', async () => {
    await click(dialog.getByRole('button', { name: '← 종류 다시 고르기' }), 'the back button');
    await click(page.locator('.type-card[data-type="import"]'), 'the card "기존 서버 가져오기"');
    const submit = dialog.getByRole('button', { name: '가져오기', exact: true });
    await page.locator('#import-name').fill('가져온 테스트 서버');
    await page.locator('#import-dir').fill(folder);
    await page.locator('#import-mc').fill('1.21.4');
    await page.locator('#import-java').selectOption('21');
    if (await submit.isEnabled()) throw new Error('"가져오기" is enabled before the EULA is accepted');
    await page.locator('#import-eula').check();
    await submit.click();
    await hasText(page.locator('#toasts'), '서버를 만들었습니다', 'the success toast');
    await hasText(page.locator('.server-head'), '가져온 테스트 서버', 'the header of the imported server');
  });

  await step('the imported server is a custom server on the folder\'s port', async () => {
    const state = await api('/api/state');
    const s = state.servers.find((x) => x.name === '가져온 테스트 서버');
    if (!s) throw new Error('the imported server is not in the state');
    const want = { type: 'custom', mcVersion: '1.21.4', port: 25601, javaMajor: 21, installed: true };
    for (const [key, value] of Object.entries(want)) {
      if (s[key] !== value) throw new Error(`the imported server's ${key} is ${JSON.stringify(s[key])}, expected ${JSON.stringify(value)}`);
    }
    const local = page.locator('.server-head .address-item', { hasText: '내 컴퓨터' }).locator('.address');
    await hasText(local, 'localhost:25601', 'the local address with the port');
  });
  fs.rmSync(folder, { recursive: true, force: true });
});
