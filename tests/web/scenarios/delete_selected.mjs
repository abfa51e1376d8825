// Deleting the shown server selects the first one left; deleting the last
// one brings back the welcome card.
import { click, config, hasText, open, run, step, until, visible } from '../lib/browser.mjs';
import { createPaper, remove } from '../lib/servers.mjs';

run('delete_selected', async () => {
  const first = await createPaper('남는 서버', config.gamePort);
  const second = await createPaper('지울 서버', config.gamePort + 1);
  const { page } = await open();
  const item = (id) => page.locator(`#server-list .server-item[data-id="${id}"]`);
  const head = page.locator('.server-head');

  await step('the second server is selected', async () => {
    await click(item(second), 'the second server in the sidebar');
    await hasText(head, '지울 서버', 'the header of the selected server');
  });
  await step('deleting it selects the first remaining server', async () => {
    await remove(second);
    await until(async () => (await item(second).count()) === 0, 'the deleted server gone from the sidebar');
    await hasText(head, '남는 서버', 'the header of the server selected in its place');
  });
  await step('deleting the last server shows the welcome card', async () => {
    await remove(first);
    await until(async () => (await item(first).count()) === 0, 'the last server gone from the sidebar');
    await visible(page.locator('.welcome'), 'the welcome card (.welcome)');
    await hasText(page.locator('.welcome'), '첫 마인크래프트 서버를 만들어 볼까요?', 'the welcome heading');
  });
});
