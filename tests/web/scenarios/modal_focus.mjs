// Dialogs hold the keyboard while open and give focus back when they close;
// a dangerous confirmation starts on its cancel button.
import { api, fail, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { action, createPaper, waitStatus } from '../lib/servers.mjs';

const focusInfo = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { id: el.id, tag: el.tagName, text: el.textContent.trim().slice(0, 40), inModal: !!el.closest('.modal') };
});

run('modal_focus', async () => {
  const id = await createPaper('확인 서버');
  await action(id, 'start');
  await waitStatus(id, 'running');
  const { page } = await open();
  const modal = page.locator('.modal');

  await step('the create dialog opens from the keyboard with focus inside', async () => {
    await visible(page.locator('.server-head'), 'the header of the server');
    await page.locator('#btn-new').focus();
    await page.keyboard.press('Enter');
    await hasText(modal.locator('.modal-title'), '새 서버 만들기', 'the create dialog');
    await until(async () => (await focusInfo(page)).inModal, 'the focus inside the dialog');
  });

  await step('Tab and Shift+Tab stay inside the dialog', async () => {
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press(key);
        const at = await focusInfo(page);
        if (!at.inModal) fail(`${key} number ${i + 1} moved the focus out of the dialog to ${JSON.stringify(at)}`);
      }
    }
  });

  await step('closing the dialog gives the focus back to its button', async () => {
    await page.keyboard.press('Escape');
    await until(async () => (await modal.count()) === 0, 'the dialog closed by Escape');
    const at = await focusInfo(page);
    if (at.id !== 'btn-new') fail(`the focus went to ${JSON.stringify(at)}, not back to #btn-new`);
  });

  await step('the quit confirmation with a running server starts on 취소', async () => {
    await page.locator('#btn-quit').focus();
    await page.keyboard.press('Enter');
    await hasText(modal.locator('.modal-title'), '프로그램 종료', 'the quit confirmation');
    const at = await focusInfo(page);
    if (at.text !== '취소') fail(`the confirmation starts on ${JSON.stringify(at.text)}, not on 취소`);
    await shot(page, 'modal-danger-focus');
    await page.keyboard.press('Enter');
    await until(async () => (await modal.count()) === 0, 'the confirmation closed by Enter');
    if ((await focusInfo(page)).id !== 'btn-quit') fail('the focus did not return to #btn-quit');
    await waitStatus(id, 'running', 2000);  // Enter cancelled: the server still runs
    await api('/api/state');
  });

  await action(id, 'stop');
  await waitStatus(id, 'stopped');
});
