// A server made from a Modrinth modpack through the create dialog: search,
// pick, choose the version, create; the installation applies the pack and
// the server starts.
import { api, click, config, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { setPort, waitStatus } from '../lib/servers.mjs';

const TITLE = '샘플 모드팩';

run('modpack', async () => {
  const { page } = await open();
  const dialog = page.locator('.create-dialog');
  let id;

  await step('the modpack card opens a search of Modrinth\'s modpacks', async () => {
    await click(page.locator('#btn-new'), 'the new-server button (#btn-new)');
    await click(page.locator('.type-card[data-type="modpack"]'), 'the card "모드팩으로 만들기"');
    await hasText(dialog.locator('.mr-hit'), TITLE, 'the sample pack among the hits');
    await visible(dialog.locator('#modpack-pick-file'), 'the button for a .mrpack file');
    await shot(page, 'modpack-search');
    // A CurseForge pack is a .zip: refused before anything is sent.
    await dialog.locator('#modpack-file').setInputFiles({ name: 'pack.zip', mimeType: 'application/zip', buffer: Buffer.from('PK') });
    await hasText(page.locator('#toasts'), 'CurseForge 모드팩(.zip)은 지원하지 않습니다', 'the refusal of a .zip');
  });
  await step('picking it shows its version, name and memory', async () => {
    await click(dialog.locator('.mr-hit').first().getByRole('button', { name: '고르기' }), 'the button "고르기"');
    await hasText(dialog.locator('#modpack-version'), '2.0.0 · 마인크래프트 1.21.4 · fabric', 'the pack version');
    if ((await dialog.locator('#modpack-name').inputValue()) !== TITLE) throw new Error('the name is not the pack title');
    const create = dialog.locator('#modpack-create');
    if (!(await create.isDisabled())) throw new Error('create is enabled before the EULA is accepted');
    await dialog.locator('#modpack-eula').check();
    await shot(page, 'modpack-details');
  });
  await step('creating installs the loader and applies the pack', async () => {
    await click(dialog.locator('#modpack-create'), 'the button "서버 만들기"');
    await hasText(page.locator('#toasts'), '서버를 만들었습니다', 'the success toast');
    id = await until(async () => (await api('/api/state')).servers.find((s) => s.name === TITLE)?.id,
      `a server named ${TITLE} in the state`);
    const done = await waitStatus(id, ['stopped', 'install_failed'], 60_000);
    if (done.status !== 'stopped') throw new Error(`the installation failed: ${done.lastError}`);
    await hasText(page.locator('.console-tab'), '모드팩 적용 완료', 'the console line of the applied pack');
    const detail = await api(`/api/servers/${id}`);
    if (!detail.config.modpack || !detail.config.modpack.applied) throw new Error(`modpack not applied: ${JSON.stringify(detail.config.modpack)}`);
  });
  await step('the server starts', async () => {
    await setPort(id, config.gamePort);
    // The fake server needs little memory; the pack's default would reserve gigabytes.
    await api(`/api/servers/${id}/config`, { method: 'PUT', body: { maxRam: 1024, minRam: 512 } });
    await click(page.locator('.server-head').getByRole('button', { name: '시작', exact: true }), 'the button "시작"');
    await waitStatus(id, 'running', 60_000);
    await shot(page, 'modpack-running');
    await api(`/api/servers/${id}/action/stop`, { method: 'POST' });
    await waitStatus(id, 'stopped', 30_000);
  });
});
