// The page's picture of a server never goes stale: a change made while the
// state snapshot is on its way, a status change missed while the connection
// was down, players who join after the console opened, and sidebar items that
// keep their focus while summaries stream in.
import { api, codeAddress, config, hasText, open, run, shot, sleep, step, until, visible } from '../lib/browser.mjs';
import { action, command, createPaper, summary, waitStatus } from '../lib/servers.mjs';
import { cutLine } from '../lib/cut_line.mjs';

run('live_state', async () => {
  const id = await createPaper('옛 이름');
  // The page reaches the program through a line the test can cut.
  const line = await cutLine(Number(new URL(config.origin).port));
  const pageURL = new URL(await codeAddress());
  pageURL.port = String(line.port);
  const { page } = await open('about:blank');
  const head = page.locator('.server-head');
  const item = page.locator(`#server-list .server-item[data-id="${id}"]`);
  const input = page.locator('#console-input');
  const chips = page.locator('.console-toolbar .chip');

  await step('a rename made while the snapshot is on its way still shows', async () => {
    // The first snapshot is taken, then the server is renamed, then the page
    // gets the snapshot that still has the old name.
    let held = false;
    await page.route('**/api/state', async (route) => {
      if (held) return route.continue();
      held = true;
      const response = await route.fetch();
      await api(`/api/servers/${encodeURIComponent(id)}/config`, { method: 'PUT', body: { name: '새 이름' } });
      await sleep(300);
      await route.fulfill({ response });
    });
    await page.goto(pageURL.href, { waitUntil: 'domcontentloaded' });
    await until(() => held, 'the page asking for the state');
    await hasText(head.locator('.head-name'), '새 이름', 'the header name after the rename', 5000);
    await hasText(item.locator('.server-name'), '새 이름', 'the sidebar name after the rename', 5000);
    await page.unroute('**/api/state');
  });

  await step('a start missed while disconnected enables the console on reconnection', async () => {
    await visible(input, 'the command box (#console-input)');
    if (await input.isEnabled()) throw new Error('the command box is enabled while the server is stopped');
    line.cut();
    await visible(page.locator('.conn-banner'), 'the reconnect banner while offline');
    await action(id, 'start');
    await waitStatus(id, 'running');
    line.mend();
    await until(async () => (await page.locator('.conn-banner').count()) === 0, 'the reconnect banner gone', 15_000);
    await hasText(head.locator('.status-pill'), '실행 중', 'the status pill after reconnecting');
    await until(() => input.isEnabled(), 'the command box enabled after reconnecting', 8000);
    await until(() => chips.first().isEnabled(), 'the quick chips enabled after reconnecting', 2000);
    await shot(page, 'live-state-reconnected');
  });

  await step('a player who joins after the console opened is suggested', async () => {
    await command(id, 'join Minsu');
    await hasText(item, '1명', 'the sidebar player count after the join');
    await input.fill('');
    await input.pressSequentially('op ');
    await visible(page.locator('.suggest li', { hasText: 'Minsu' }), 'the suggestion "Minsu" for "op "', 3000);
    await shot(page, 'live-state-suggest');
    await input.press('Escape');
    await input.fill('');
  });

  await step('sidebar items keep their element and focus across summaries', async () => {
    await item.focus();
    await item.evaluate((el) => { el.dataset.probe = 'kept'; });
    await command(id, 'join Jisu');
    const players = (await until(async () => {
      const now = await summary(id);
      return now.players.includes('Jisu') && now;
    }, 'Jisu among the players')).players;
    await hasText(item, `${players.length}명`, 'the sidebar player count after Jisu joined');
    await sleep(2500);  // a running server sends its summary every 2 s
    const seen = await page.evaluate((wanted) => {
      const el = document.querySelector(`#server-list .server-item[data-id="${wanted}"]`);
      return { probe: el && el.dataset.probe, focused: document.activeElement === el };
    }, id);
    if (seen.probe !== 'kept') throw new Error('the sidebar item was rebuilt instead of updated in place');
    if (!seen.focused) throw new Error('the sidebar item lost its focus to a summary');
  });

  await action(id, 'stop');
  await waitStatus(id, 'stopped');
  line.close();
});
