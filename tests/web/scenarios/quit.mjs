// The quit button ends the program; a browser tab is left saying so.
import { click, hasText, open, run, step, visible } from '../lib/browser.mjs';

run('quit', async () => {
  const { page } = await open();
  await step('the page is up', () => visible(page.getByText('첫 마인크래프트 서버를 만들어 볼까요?'), 'the welcome card'));
  await step('"프로그램 종료" quits after confirmation', async () => {
    await click(page.locator('#btn-quit'), 'the quit button (#btn-quit)');
    const ok = page.locator('.modal .btn-ok');
    const asked = await ok.waitFor({ state: 'visible', timeout: 3000 }).then(() => true, () => false);
    if (asked) await ok.click();
    await hasText(page.locator('body'), '프로그램이 종료되었습니다', 'the page after quitting', 20_000);
  });
});
