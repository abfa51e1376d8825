// The backups tab: a full server backup made from the page appears in the
// list once its thread ends, and restoring it leaves a safety backup beside it.
import { api, click, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { createPaper } from '../lib/servers.mjs';

run('backups', async () => {
  const id = await createPaper('백업 서버');
  const { page } = await open();
  const rows = page.locator('.backups-tab .backup-row');

  await step('the backups tab shows both choices and an empty list', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.getByRole('tab', { name: '백업' }), 'the tab "백업"');
    await visible(page.locator('#backup-full'), 'the full backup button (#backup-full)');
    await hasText(page.locator('.backups-tab'), '아직 월드가 없습니다', 'the note that no world exists yet');
    await until(async () => await page.locator('#backup-world').isDisabled(), 'the world backup button disabled');
  });
  await step('a full backup appears in the list with its badge', async () => {
    await click(page.locator('#backup-full'), 'the button "서버 전체 백업"');
    await hasText(page.locator('#toasts'), '서버 전체 백업 완료', 'the toast of the finished backup');
    await until(async () => (await rows.count()) === 1, 'one backup row');
    await hasText(rows.first().locator('.badge'), '서버 전체', 'the kind badge');
    await shot(page, 'backups-list');
  });
  await step('the automatic backup settings are saved in the server record', async () => {
    await page.locator('#backup-auto-hours').selectOption('6');
    await page.locator('#backup-auto-keep').fill('3');
    await click(page.locator('#backup-auto-save'), 'the button "저장" of the automatic backups');
    await hasText(page.locator('#toasts'), '6시간마다 월드를 자동으로 백업합니다', 'the toast of the saved schedule');
    await until(async () => {
      const auto = (await api(`/api/servers/${id}/backups`)).auto;
      return auto.hours === 6 && auto.keep === 3;
    }, 'the schedule in the backup list answer');
  });
  await step('restoring it asks first, then keeps a safety backup', async () => {
    await click(rows.first().getByRole('button', { name: '복원', exact: true }), 'the button "복원"');
    await hasText(page.locator('.modal'), '자동으로 백업해 둡니다', 'the confirmation text');
    await click(page.locator('.modal').getByRole('button', { name: '복원', exact: true }), 'the confirm button "복원"');
    await hasText(page.locator('#toasts'), '복원했습니다', 'the toast of the restore');
    await until(async () => (await rows.count()) === 2, 'two backup rows after the restore');
    await shot(page, 'backups-restored');
  });
});
