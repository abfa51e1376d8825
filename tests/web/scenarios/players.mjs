// The players tab on a running fake game server: two players join, one is
// made an operator (the game writes ops.json and the card gets its badge),
// the other is kicked with a reason, an item is given through the dialog;
// then, with the server stopped, the operator is taken off the list file.
import { api, click, hasText, open, run, shot, step, until } from '../lib/browser.mjs';
import { action, command, createPaper, waitStatus } from '../lib/servers.mjs';

run('players', async () => {
  const id = await createPaper('플레이어 서버');
  const players = () => api(`/api/servers/${encodeURIComponent(id)}/players`);
  await action(id, 'start');
  await waitStatus(id, 'running');
  await command(id, 'join Steve');
  await command(id, 'join Alex');

  const { page } = await open();
  const card = (name) => page.locator(`.player-card[data-name="${name}"]`);
  const toasts = page.locator('#toasts');

  await step('the online players appear with their time on the server', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.locator('.tab[data-tab="players"]'), 'the players tab');
    await hasText(card('Steve'), '방금 접속', "Steve's time on the server");
    await hasText(card('Alex'), '방금 접속', "Alex's time on the server");
  });

  await step('OP gives Steve the badge once the game has written ops.json', async () => {
    await click(card('Steve').locator('button', { hasText: 'OP 주기' }), 'OP for Steve');
    await hasText(toasts, '명령을 보냈습니다: op Steve', 'the sent command');
    await hasText(card('Steve').locator('.badge'), 'OP', 'the OP badge');
    await hasText(page.locator('[data-list="ops"]'), 'Steve', 'Steve in the operator list');
    await click(card('Steve').locator('button', { hasText: 'OP 해제' }), 'the button now takes OP away');
    await until(async () => (await players()).ops.length === 0, 'Steve off ops.json');
    await click(card('Steve').locator('button', { hasText: 'OP 주기' }), 'OP for Steve again');
    await until(async () => (await players()).ops.length === 1, 'Steve back in ops.json');
  });

  await step('kicking Alex with a reason takes the card away', async () => {
    await click(card('Alex').locator('button', { hasText: '내보내기' }), 'kick Alex');
    await page.locator('.modal input').fill('잠시 쉬어요');
    await click(page.locator('.modal .btn-ok'), 'confirm the kick');
    await hasText(toasts, '명령을 보냈습니다: kick Alex 잠시 쉬어요', 'the sent command');
    await until(async () => (await card('Alex').count()) === 0, "Alex's card gone");
  });

  await step('the give dialog sends a typed id with a quick count and stays open', async () => {
    await click(card('Steve').locator('button', { hasText: '아이템 주기' }), 'give to Steve');
    await page.locator('.give-dialog input[name="item-filter"]').fill('create:wrench');
    await hasText(page.locator('.give-dialog .item-row[data-id="create:wrench"]'), '입력한 ID 그대로 사용', 'the typed id offered');
    await click(page.locator('.give-dialog .item-row[data-id="create:wrench"] button'), 'the typed id');
    await click(page.locator('.give-dialog .give-count button', { hasText: '16' }), 'sixteen');
    await click(page.locator('.give-dialog .btn-ok'), 'give');
    await hasText(toasts, '명령을 보냈습니다: give Steve create:wrench 16', 'the sent command');
    await page.locator('.give-dialog input[name="give-count"]').fill('99999');
    await page.locator('.give-dialog input[name="give-count"]').blur();
    await click(page.locator('.give-dialog .btn-ok'), 'give too many');
    await hasText(toasts, 'give Steve create:wrench 6400', 'the count capped at 6400');
    await shot(page, 'players-give');
    await click(page.locator('.give-dialog .btn-cancel'), 'close the dialog');
    await shot(page, 'players-running');
  });

  await step('the console saw every command', async () => {
    await click(page.locator('.tab[data-tab="console"]'), 'the console tab');
    await hasText(page.locator('#console-view'), 'Made Steve a server operator', 'the op answer');
    await hasText(page.locator('#console-view'), 'Kicked Alex: 잠시 쉬어요', 'the kick answer');
    await hasText(page.locator('#console-view'), 'give Steve create:wrench 6400<--[HERE]', 'the give command');
  });

  await step('stopped: the whitelist switch is refused and Steve is taken off ops.json', async () => {
    await action(id, 'stop');
    await waitStatus(id, 'stopped');
    await click(page.locator('.tab[data-tab="players"]'), 'the players tab');
    await hasText(page.locator('.players-tab'), '서버가 켜져 있으면 접속 중인 플레이어가 여기에 보입니다', 'the stopped note');
    await click(page.locator('[data-list="whitelist"] .switch-row'), 'the whitelist switch');
    await hasText(toasts, '게임 설정 탭에서 화이트리스트', 'the refusal naming the settings tab');
    if (await page.locator('input[name="whitelist-on"]').isChecked()) throw new Error('the switch stayed on');
    await click(page.locator('[data-list="ops"] .list-entry[data-name="Steve"] button'), 'remove Steve from the operators');
    await hasText(toasts, '목록에서 뺐습니다: Steve', 'the removal toast');
    await until(async () => (await page.locator('[data-list="ops"] .list-entry').count()) === 0, 'the empty operator list');
    const after = await players();
    if (after.ops.length !== 0) throw new Error(`ops.json still lists ${JSON.stringify(after.ops)}`);
    await shot(page, 'players-stopped');
  });
});
