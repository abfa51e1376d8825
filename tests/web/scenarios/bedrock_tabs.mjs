// A Bedrock server made through the create dialog against the fake links
// service, installed and started; a player joins and is made an operator
// on the players tab (allow list, the no-ban and cheats notes), and the
// worlds tab lists the world by the name in its levelname.txt.
import fs from 'node:fs';
import path from 'node:path';
import { api, click, config, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { command, setPort } from '../lib/servers.mjs';

const NAME = '베드락 서버';

// A Bedrock level.dat: the storage version and the payload length, then
// little-endian NBT with the level name, last played time and game version.
function levelDat(levelName) {
  const parts = [];
  const u8 = (v) => parts.push(Buffer.from([v]));
  const i32 = (v) => { const b = Buffer.alloc(4); b.writeInt32LE(v); parts.push(b); };
  const i64 = (v) => { const b = Buffer.alloc(8); b.writeBigInt64LE(BigInt(v)); parts.push(b); };
  const str = (s) => { const b = Buffer.from(s); const n = Buffer.alloc(2); n.writeUInt16LE(b.length); parts.push(n, b); };
  u8(10); str('');
  u8(8); str('LevelName'); str(levelName);
  u8(4); str('LastPlayed'); i64(1_700_000_000);
  u8(9); str('lastOpenedWithVersion'); u8(3); i32(5); [1, 21, 50, 7, 0].forEach(i32);
  u8(0);
  const payload = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.writeInt32LE(10, 0); head.writeInt32LE(payload.length, 4);
  return Buffer.concat([head, payload]);
}

run('bedrock_tabs', async () => {
  const { page } = await open();
  const pill = page.locator('.server-head .status-pill');
  const toasts = page.locator('#toasts');
  let id;

  await step('the create dialog makes a Bedrock server from the links service\'s version', async () => {
    await click(page.locator('#btn-new'), 'the new-server button');
    await click(page.locator('.type-card[data-type="bedrock"]'), 'the Bedrock type card');
    const version = await visible(page.locator('#create-version'), 'the version list');
    await until(async () => (await version.locator('option[value="1.21.50.07"]').count()) > 0,
      'version 1.21.50.07 in #create-version');
    await (await visible(page.locator('#create-name'), 'the name box')).fill(NAME);
    await page.locator('#create-motd').fill('우리 베드락');
    await page.locator('#create-eula').check();
    await shot(page, 'bedrock-create');
    await click(page.locator('.modal').getByRole('button', { name: '서버 만들기', exact: true }), 'the button "서버 만들기"');
    await hasText(toasts, '서버를 만들었습니다', 'the success toast');
    id = await until(async () => (await api('/api/state')).servers.find((s) => s.name === NAME)?.id,
      `a server named ${NAME} in the state`);
    await hasText(pill, '꺼짐', 'the status pill after installing', 30_000);
    await setPort(id, config.gamePort);
  });

  await step('the world in its folder, then "시작" runs the server', async () => {
    const { summary } = await api(`/api/servers/${encodeURIComponent(id)}`);
    const world = path.join(summary.dir, 'worlds', 'Bedrock level');
    fs.mkdirSync(path.join(world, 'db'), { recursive: true });
    fs.writeFileSync(path.join(world, 'level.dat'), levelDat('Bedrock level'));
    fs.writeFileSync(path.join(world, 'levelname.txt'), '우리 마을');
    fs.writeFileSync(path.join(world, 'db', 'CURRENT'), 'MANIFEST-000002\n');
    await click(page.locator('.server-head').getByRole('button', { name: '시작', exact: true }), 'the button "시작"');
    await hasText(pill, '실행 중', 'the status pill while running', 30_000);
  });

  await step('the players tab shows the joined player, the allow list and the notes', async () => {
    await command(id, 'fakejoin Steve 2535412345678901');
    await click(page.locator('.tab[data-tab="players"]'), 'the players tab');
    const card = page.locator('.player-card[data-name="Steve"]');
    await visible(card, "Steve's card");
    await hasText(page.locator('[data-list="whitelist"] h3'), '허용 목록', 'the allow list card');
    await hasText(page.locator('.players-tab'), '공식 베드락 서버에는 차단 기능이 없습니다', 'the no-ban note');
    await hasText(page.locator('.players-tab'), '치트가 꺼져 있어', 'the cheats note');
    if (await card.locator('button', { hasText: '차단' }).count()) throw new Error('a ban button on a Bedrock card');
    await click(card.locator('button', { hasText: 'OP 주기' }), 'OP for Steve');
    await hasText(toasts, '명령을 보냈습니다: op "Steve"', 'the sent command');
    await hasText(page.locator('[data-list="ops"]'), 'Steve', 'Steve in the operator list from permissions.json');
    await hasText(card.locator('.badge'), 'OP', 'the OP badge');
    await page.locator('.by-name input[name="player-name"]').fill('Alex');
    await click(page.locator('.by-name button', { hasText: '허용 목록에 추가' }), 'add Alex to the allow list');
    await hasText(page.locator('[data-list="whitelist"]'), 'Alex', 'Alex in the allow list from allowlist.json');
    await shot(page, 'bedrock-players');
  });

  await step('the worlds tab lists the world by its level name', async () => {
    await click(page.locator('.tab[data-tab="worlds"]'), 'the worlds tab');
    const row = page.locator('.world-row[data-folder="Bedrock level"]');
    await hasText(row.locator('.world-title'), '우리 마을', 'the level name from levelname.txt');
    await hasText(row.locator('.world-title'), '사용 중', 'the active badge');
    await hasText(row.locator('.world-facts'), '1.21.50', 'the game version from level.dat');
    await hasText(page.locator('.worlds-tab'), '이 PC의 베드락 월드 가져오기', 'the Bedrock saves button');
    await hasText(page.locator('.worlds-tab'), '.zip, .mcworld 파일을', 'the drop zone naming .mcworld');
    await shot(page, 'bedrock-worlds');
  });

  await step('"중지" stops the server', async () => {
    await click(page.locator('.server-head').getByRole('button', { name: '중지', exact: true }), 'the button "중지"');
    await hasText(pill, '꺼짐', 'the status pill after stopping', 30_000);
  });
});
