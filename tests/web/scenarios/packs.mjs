// The datapacks and resource pack tab on a Paper server: datapack zips
// uploaded (a resource pack among them refused), switched off and on, the
// reload sent to the running game from the strip, and the server resource
// pack set from a link that the program downloads from a loopback server
// started here, made required, and removed.
import crypto from 'node:crypto';
import http from 'node:http';
import { api, click, config, hasText, open, run, shot, step, until } from '../lib/browser.mjs';
import { createPaper, waitStatus } from '../lib/servers.mjs';
import { storedZip } from '../lib/zip.mjs';

const json = (value) => Buffer.from(JSON.stringify(value));

// Serves one file on 127.0.0.1; answers its address.
function serveFile(path, body) {
  const server = http.createServer((req, res) => {
    if (req.url !== path) { res.writeHead(404); return res.end(); }
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': body.length });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}${path}` })));
}

// The console's backlog as the event stream first sends it.
async function consoleText(id) {
  const res = await fetch(`${config.origin}/api/servers/${encodeURIComponent(id)}/console?t=${encodeURIComponent(config.token)}`);
  const reader = res.body.getReader();
  let text = '';
  while (!text.includes('event: backlog') || !text.includes('\n\n')) {
    const { value, done } = await reader.read();
    if (done) break;
    text += Buffer.from(value).toString();
  }
  await reader.cancel();
  return text;
}

run('packs', async () => {
  const id = await createPaper('데이터팩 서버');
  const path = (rest) => `/api/servers/${encodeURIComponent(id)}${rest}`;
  const { page } = await open();
  const packRow = (file) => page.locator(`.datapack-row[data-file="${file}"]`);
  const datapack = storedZip([
    ['MyPack/pack.mcmeta', json({ pack: { pack_format: 61, description: [{ text: '§6황금 ' }, '사과를 더 자주 얻습니다'] } })],
    ['MyPack/data/apples/loot_table/apple.json', json({ pools: [] })]]);
  const resourcePack = storedZip([['pack.mcmeta', json({ pack: { pack_format: 46, description: '돌 질감' } })],
    ['assets/minecraft/textures/block/stone.png', Buffer.from('png')]]);

  await step('an uploaded datapack is listed with its description; a resource pack is refused', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.locator('.tab[data-tab="packs"]'), 'the datapacks tab');
    await hasText(page.locator('.packs-tab .addons-empty'), '아직 넣은 데이터팩이 없습니다', 'the empty list');
    await hasText(page.locator('.packs-rp-none'), '정해진 리소스팩이 없습니다', 'no resource pack yet');
    await page.locator('input[name="datapack-files"]').setInputFiles([
      { name: 'golden-apples.zip', mimeType: 'application/zip', buffer: datapack },
      { name: 'stone.zip', mimeType: 'application/zip', buffer: resourcePack }]);
    await hasText(page.locator('#toasts'), 'stone.zip: 데이터팩이 아니라 리소스팩입니다', 'the refusal of the resource pack');
    await hasText(packRow('MyPack'), '황금 사과를 더 자주 얻습니다', 'the description without its colour code');
    await hasText(page.locator('.packs-world'), '월드: world', 'the active world named');
    await shot(page, 'packs-list');
  });

  await step('the switch moves the datapack out and back', async () => {
    const enabled = async () => (await api(path('/datapacks'))).packs.map((p) => p.enabled);
    await click(packRow('MyPack').locator('.addon-switch'), 'the switch of MyPack');
    await until(async () => JSON.stringify(await enabled()) === '[false]', 'MyPack switched off');
    await until(async () => (await page.locator('.datapack-row.off').count()) === 1, 'the row drawn switched off');
    await click(packRow('MyPack').locator('.addon-switch'), 'the switch of MyPack again');
    await until(async () => JSON.stringify(await enabled()) === '[true]', 'MyPack switched on');
  });

  await step('on a running server "지금 적용" sends the reload the list names', async () => {
    await api(path('/action/start'), { method: 'POST' });
    await waitStatus(id, 'running');
    await click(packRow('MyPack').locator('.addon-switch'), 'the switch of MyPack');
    await hasText(page.locator('.packs-reload'), '지금 적용', 'the reload strip');
    await shot(page, 'packs-running');
    await click(page.locator('.packs-reload .btn'), 'the button "지금 적용"');
    await hasText(page.locator('#toasts'), 'minecraft:reload', 'the toast naming the command');
    await until(async () => (await consoleText(id)).includes('INFO]: minecraft:reload'), 'the game given "minecraft:reload"');
    await until(async () => (await page.locator('.packs-reload').count()) === 0, 'the strip gone');
    await api(path('/action/stop'), { method: 'POST' });
    await waitStatus(id, 'stopped');
  });

  await step('a resource pack link is downloaded, hashed and offered to players', async () => {
    const { server, url } = await serveFile('/stone.zip', resourcePack);
    try {
      await page.locator('input[name="resourcepack-url"]').fill(url);
      await click(page.locator('.packs-link-apply'), 'the button "주소로 넣기"');
      await hasText(page.locator('.packs-current'), '주소로 넣은 리소스팩', 'the pack set from the link');
      await hasText(page.locator('.packs-url'), url, 'its address');
    } finally {
      server.close();
    }
    const { pack } = await api(path('/resourcepack'));
    const sha1 = crypto.createHash('sha1').update(resourcePack).digest('hex');
    if (pack.url !== url || pack.sha1 !== sha1 || pack.size !== resourcePack.length) throw new Error(`resource pack state ${JSON.stringify(pack)}`);
    await click(page.locator('.packs-required .addon-switch'), 'the switch "필수"');
    await until(async () => (await api(path('/resourcepack'))).pack.required === true, 'the pack required');
    // The card is drawn again once the change is answered: scroll to whichever copy stays.
    await until(() => page.locator('.packs-rp').scrollIntoViewIfNeeded({ timeout: 1000 }).then(() => true, () => false),
      'the resource pack card in view');
    await shot(page, 'packs-resourcepack');
  });

  await step('removing the resource pack asks first', async () => {
    await click(page.locator('.packs-rp-remove'), 'the button "빼기"');
    await click(page.locator('.modal .btn-ok'), 'confirm');
    await hasText(page.locator('.packs-rp-none'), '정해진 리소스팩이 없습니다', 'no resource pack any more');
    const { pack } = await api(path('/resourcepack'));
    if (pack.url !== '' || pack.required) throw new Error(`resource pack after removal ${JSON.stringify(pack)}`);
  });
});
