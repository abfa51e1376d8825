// The page inside the program's window (w=1), opened by the tray's quit
// (q=1): it asks at once, with the window's hint; cancelling leaves
// everything running, and a reload of the window does not ask again.
import { click, codeAddress, hasText, open, run, shot, sleep, step, visible } from '../lib/browser.mjs';
import { action, createPaper, waitStatus } from '../lib/servers.mjs';

run('window_quit', async () => {
  const id = await createPaper('창 서버');
  await action(id, 'start');
  await waitStatus(id, ['running']);
  const { page } = await open(`${await codeAddress()}&w=1&q=1`);
  const ask = page.locator('.modal', { hasText: '프로그램 종료' });

  await step('the quit flow asks at once, with the window hint', async () => {
    await visible(ask, 'the quit confirmation');
    await hasText(ask, '실행 중인 서버 1개를 안전하게 저장하고 끈 뒤 프로그램을 닫습니다.', 'the count of running servers');
    await hasText(ask, '서버를 켜 둔 채 창만 닫으려면 창의 X 버튼을 누르세요.', 'the window hint');
    await shot(page, 'window-quit-asked');
  });

  await step('cancelling keeps the server running, and a reload does not ask again', async () => {
    await click(ask.getByRole('button', { name: '취소' }), 'the button "취소"');
    await page.reload({ waitUntil: 'domcontentloaded' });
    await visible(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the list');
    await sleep(500);
    if (await ask.count()) throw new Error('the reload asked to quit again');
    await waitStatus(id, ['running']);
  });
});
