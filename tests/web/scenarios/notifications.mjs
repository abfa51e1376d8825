// The notification dialog: a refused address, a saved one shown only
// masked, the events chosen, a failing webhook's error and a test message.
import { api, click, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';

const hookUrl = process.env.BV_WEBHOOK_URL;
const secret = hookUrl.split('/').pop();
// The same fake, at a path it does not serve: it answers 404.
const goneUrl = hookUrl.replace(/[^/]+$/, 'gone-webhook-path');

run('notifications', async () => {
  const { page } = await open();
  const dialog = page.locator('.notify-dialog');
  const address = dialog.locator('#notify-webhook');

  await step('the dialog opens from the sidebar with the default events', async () => {
    await click(page.locator('#btn-notify'), 'the sidebar button "알림"');
    await visible(address, 'the webhook address field');
    await hasText(dialog, '아직 저장된 주소가 없습니다', 'the note that no address is saved');
    await until(async () => await dialog.locator('input[value="started"]').isChecked(), 'started checked');
    await until(async () => !(await dialog.locator('input[value="playerJoined"]').isChecked()), 'playerJoined unchecked');
    await until(async () => await dialog.locator('#notify-test').isDisabled(), 'the test button disabled');
  });
  await step('an address that is not https is refused in Korean', async () => {
    await address.fill('http://chat.example/api/webhooks/1/abc');
    await click(dialog.locator('#notify-save'), 'the button "저장"');
    await hasText(page.locator('#toasts'), 'https', 'the error toast');
    await until(async () => (await api('/api/notifications')).configured === false, 'nothing saved');
  });
  await step('a webhook that refuses messages shows its error', async () => {
    await address.fill(goneUrl);
    await click(dialog.locator('#notify-save'), 'the button "저장"');
    await hasText(page.locator('#toasts'), '알림 설정을 저장했습니다', 'the saved toast');
    await click(dialog.locator('#notify-test'), 'the button "시험 메시지 보내기"');
    await visible(dialog.locator('#notify-error'), 'the last error', 15_000);
  });
  await step('the real address is saved, shown masked, with the chosen events', async () => {
    await address.fill(hookUrl);
    await dialog.locator('input[value="playerJoined"]').check();
    await click(dialog.locator('#notify-save'), 'the button "저장"');
    await until(async () => (await dialog.locator('#notify-masked').count()) === 1
      && (await dialog.locator('#notify-masked').innerText()).endsWith(secret.slice(-4)), 'the new masked address');
    const masked = await dialog.locator('#notify-masked').innerText();
    if (masked.includes(secret)) throw new Error(`the page shows the secret: ${masked}`);
    if (await address.inputValue() !== '') throw new Error('the address field still holds the address');
    const view = await api('/api/notifications');
    if (!view.events.includes('playerJoined')) throw new Error(`events not saved: ${view.events}`);
  });
  await step('a test message goes out and the error clears', async () => {
    await click(dialog.locator('#notify-test'), 'the button "시험 메시지 보내기"');
    await hasText(page.locator('#toasts'), '시험 메시지를 보냈습니다', 'the sent toast');
    await until(async () => (await dialog.locator('#notify-error').count()) === 0, 'the error gone', 15_000);
    await shot(page, 'notifications');
  });
});
