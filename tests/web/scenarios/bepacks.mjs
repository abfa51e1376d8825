// The Bedrock add-ons tab: a .mcaddon holding two behaviour packs and a
// resource pack uploaded through the drop zone's file input, then the
// behaviour packs reordered, one switched off, resource packs made required
// and a pack deleted; the world's pack lists are read after each step.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { api, click, config, equals, hasText, open, run, shot, step } from '../lib/browser.mjs';
import { waitStatus } from '../lib/servers.mjs';

const BP1 = '1a2b3c4d-0000-4000-8000-0000000000b1';
const BP2 = '5e6f7a8b-0000-4000-8000-0000000000b2';
const RP = '9c0d1e2f-0000-4000-8000-0000000000c1';

const manifest = (uuid, name, description, module) => JSON.stringify({
  format_version: 2,
  header: { name, description, uuid, version: [1, 4, 2] },
  modules: [{ type: module, uuid: `${uuid}-m`, version: [1, 4, 2] }],
});

// An archive written by Python's zipfile (tests/fakes/make_zip.py).
function makeZip(spec) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bepacks-'));
  const out = path.join(dir, 'made.zip');
  execFileSync('python3', ['../fakes/make_zip.py', out, JSON.stringify(spec)]);
  const bytes = fs.readFileSync(out);
  fs.rmSync(dir, { recursive: true, force: true });
  return bytes;
}

run('bepacks', async () => {
  const created = await api('/api/servers', { body: { name: '베드락 애드온', type: 'bedrock', mcVersion: '1.21.50.07', eula: true, port: config.gamePort } });
  const id = created.id;
  const done = await waitStatus(id, ['stopped', 'install_failed']);
  if (done.status !== 'stopped') throw new Error(`installing failed: ${done.lastError}`);
  const world = path.join(done.dir, 'worlds', 'Bedrock level');
  const worldList = (file) => {
    try { return JSON.parse(fs.readFileSync(path.join(world, file), 'utf8')).map((e) => e.pack_id); } catch { return null; }
  };
  const packs = () => api(`/api/servers/${encodeURIComponent(id)}/bepacks`);
  const { page } = await open();
  const row = (uuid) => page.locator(`.bepack-row[data-uuid="${uuid}"]`);

  await step('the add-ons tab starts empty', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.locator('.tab[data-tab="bepacks"]'), 'the add-ons tab');
    await hasText(page.locator('.bepacks-card[data-type="behavior"]'), '아직 넣은 행동 팩이 없습니다.', 'the empty behaviour list');
    await shot(page, 'bepacks-empty');
  });

  await step('a .mcaddon upload lists its packs by type', async () => {
    const addon = makeZip({
      'Mob Pack BP.mcpack': { 'manifest.json': manifest(BP1, '§2Mob Pack', '새로운 몹 세 가지를 더합니다', 'data') },
      'Tree Pack.mcpack': { 'manifest.json': manifest(BP2, 'Tree Pack', '나무가 더 크게 자랍니다', 'script'), 'scripts/main.js': '//' },
      'Mob Pack RP.mcpack': { 'manifest.json': manifest(RP, 'Mob Pack RP', '몹의 텍스처', 'resources'), 'textures/a.png': 'png' },
    });
    await page.locator('input[name="bepack-files"]').setInputFiles({ name: 'mobs.mcaddon', mimeType: 'application/octet-stream', buffer: addon });
    await hasText(page.locator('.toast'), '넣었습니다: Mob Pack, Tree Pack, Mob Pack RP', 'the saved toast');
    await hasText(row(RP), 'Mob Pack RP', 'the resource pack row');
    await hasText(row(BP1), '1.4.2', 'the version joined by dots');
    await hasText(page.locator('.bepacks-card[data-type="resource"] .badge'), '리소스 팩', 'the type badge');
    await equals(async () => worldList('world_behavior_packs.json'), [BP2, BP1], 'behaviour packs listed in the world');
    await equals(async () => worldList('world_resource_packs.json'), [RP], 'resource pack listed in the world');
    await shot(page, 'bepacks-uploaded');
  });

  await step('moving a pack down sends the whole new order', async () => {
    await click(row(BP2).locator('.bepack-down'), 'Tree Pack down');
    await equals(async () => worldList('world_behavior_packs.json'), [BP1, BP2], 'the new order in the world');
    await equals(async () => page.locator('.bepacks-card[data-type="behavior"] .bepack-row').evaluateAll((rows) => rows.map((r) => r.dataset.uuid)),
      [BP1, BP2], 'the rows in the new order');
    await equals(async () => row(BP1).locator('.bepack-up').isDisabled(), true, 'the top pack cannot move up');
  });

  await step('switching a pack off takes it out of the world', async () => {
    await click(row(BP1).locator('.addon-switch'), 'Mob Pack switch');
    await equals(async () => worldList('world_behavior_packs.json'), [BP2], 'only Tree Pack left in the world');
    await equals(async () => row(BP1).evaluate((el) => el.classList.contains('off')), true, 'the row drawn as off');
  });

  await step('resource packs can be made required', async () => {
    await click(page.locator('.bepacks-required .switch'), 'the required switch');
    await equals(async () => (await packs()).required, true, 'texturepack-required set');
    await equals(async () => fs.readFileSync(path.join(done.dir, 'server.properties'), 'utf8').includes('texturepack-required=true'), true, 'server.properties');
  });

  await step('opening a pack folder answers through a toast', async () => {
    await click(page.locator('.bepacks-card[data-type="resource"] .addons-head .btn'), 'open the resource pack folder');
    // The test machine has no desktop to show the folder on: the toast says so and names it.
    await hasText(page.locator('.toast').last(), /데스크톱이 없어 열 수 없습니다. 직접 열어 주세요: .*\/resource_packs$/,
      'the toast naming the folder');
  });

  await step('deleting a pack asks first and removes it from the world', async () => {
    await click(row(RP).locator('.bepack-delete'), 'delete the resource pack');
    await hasText(page.locator('.modal'), '지울까요?', 'the delete confirmation');
    await shot(page, 'bepacks-delete-confirm');
    await click(page.locator('.modal .btn-ok'), 'confirm the delete');
    await equals(async () => row(RP).count(), 0, 'the row is gone');
    await equals(async () => worldList('world_resource_packs.json'), [], 'the world no longer lists it');
    await hasText(page.locator('.bepacks-card[data-type="resource"]'), '아직 넣은 리소스 팩이 없습니다.', 'the empty resource list');
    await shot(page, 'bepacks-final');
  });
});
