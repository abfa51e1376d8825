// When the program dies under the page, the page says the connection is
// lost and that it is reconnecting.
import { config, hasText, open, run, shot, sleep, step, visible } from '../lib/browser.mjs';

run('reconnect', async () => {
  const { page } = await open();
  await step('the page is up', async () => {
    await visible(page.getByText('첫 마인크래프트 서버를 만들어 볼까요?'), 'the welcome card');
    if ((await page.locator('.conn-banner').count()) > 0) throw new Error('the reconnect banner shows before anything was lost');
    await sleep(500);  // the event stream opens after the state has loaded
  });
  await step('killing the program shows the reconnect banner', async () => {
    process.kill(config.pid, 'SIGKILL');
    await visible(page.locator('.conn-banner'), 'the reconnect banner (.conn-banner)');
    await hasText(page.locator('.conn-banner'), '프로그램과 연결이 끊겼습니다. 다시 연결하는 중…', 'the reconnect banner');
    await shot(page, 'reconnect');
  });
});
