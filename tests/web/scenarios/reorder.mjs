// Dragging one sidebar item onto another moves it there, and the program
// keeps the new order across a reload.
import { config, equals, open, run, step, visible } from '../lib/browser.mjs';
import { createPaper, order } from '../lib/servers.mjs';

run('reorder', async () => {
  const first = await createPaper('첫째 서버', config.gamePort);
  const second = await createPaper('둘째 서버', config.gamePort + 1);
  const { page } = await open();
  const item = (id) => page.locator(`#server-list .server-item[data-id="${id}"]`);
  const shown = () => page.locator('#server-list .server-item').evaluateAll((items) => items.map((i) => i.dataset.id));
  const showsOrder = (want) => equals(shown, want, 'the order of the sidebar');

  await step('the sidebar lists both servers in creation order', async () => {
    await visible(item(second), 'the second server in the sidebar');
    await showsOrder([first, second]);
  });
  await step('dropping the second onto the first moves it to the top', async () => {
    await item(second).dragTo(item(first));
    await showsOrder([second, first]);
    await equals(order, [second, first], 'the order saved by the program (GET /api/state)');
  });
  await step('the order survives a reload', async () => {
    await page.reload({ waitUntil: 'domcontentloaded' });
    await visible(item(first), 'the first server in the sidebar after the reload');
    await showsOrder([second, first]);
  });
});
