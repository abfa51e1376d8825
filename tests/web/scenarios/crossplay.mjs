// Crossplay from the page: the run settings card turns Geyser and Floodgate
// on against the fake download service and shows the Bedrock port and the
// stopped-only buttons; the Bedrock box of the network dialog's playit page
// takes a pasted tunnel token into Geyser's file, keeps the old file and
// goes back to direct connections.
import fs from 'node:fs';
import path from 'node:path';
import { click, config, fail, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { action, createPaper, summary, waitStatus } from '../lib/servers.mjs';

// The playit page is built apart from this box; until it shows the box, the
// box is mounted into that page the way the page will: with the dialog's
// context, and again after every redraw of the dialog.
async function mountBoxIfAbsent(page, id) {
  await page.evaluate(async (serverId) => {
    const { bedrockTunnelBox } = await import('/net_bedrock_tunnel.js');
    const { store, subscribe } = await import('/store.js');
    const mount = () => {
      const host = document.querySelector('.net-page[data-page="playit"]');
      if (!host || host.querySelector('.bedrock-tunnel')) return;
      const box = bedrockTunnelBox({ server: store.servers[serverId], redraw: () => { host.querySelector('.bedrock-tunnel')?.remove(); mount(); }, goTo: () => {}, isOpen: () => true });
      if (box) host.append(box);
    };
    if (!window.__bedrockBoxMounted) {
      window.__bedrockBoxMounted = true;
      subscribe('servers', () => setTimeout(mount, 0));
    }
    mount();
  }, id);
}

run('crossplay', async () => {
  const id = await createPaper('크로스플레이 서버');
  const { page } = await open();
  const card = page.locator('.crossplay-card');

  await step('the card offers crossplay and explains the plug-ins', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.getByRole('tab', { name: '실행 설정' }), 'the tab "실행 설정"');
    await hasText(card, 'Geyser', 'the explanation of Geyser');
    await hasText(card, '1.20.5 이상', 'the note about the game version');
  });
  await step('turning it on installs the plug-ins and shows the Bedrock port', async () => {
    await click(page.locator('#crossplay-on'), 'the button "베드락 동시 접속 켜기"');
    await hasText(page.locator('#toasts'), '베드락 동시 접속을 켰습니다', 'the toast of the installed plug-ins');
    await until(async () => (await card.getAttribute('data-state')) === 'on', 'the card in its "on" state');
    await hasText(page.locator('#crossplay-port'), '19132', 'the Bedrock port');
    await hasText(card, 'TCP와 UDP', 'both protocols named');
    if (!(await summary(id)).crossplay) fail('the summary does not say crossplay after the card turned it on');
    await shot(page, 'crossplay-card-on');
  });
  await step('the update and off buttons wait for a stopped server', async () => {
    await action(id, 'start');
    await waitStatus(id, 'running');
    await until(async () => await page.locator('#crossplay-off').isDisabled(), 'the off button disabled while running');
    await hasText(card, '서버를 끈 뒤에 바꿀 수 있습니다', 'the note to stop the server first');
    if (!(await page.locator('#crossplay-update').isDisabled())) fail('the update button is enabled while the server runs');
    await action(id, 'stop');
    await waitStatus(id, 'stopped');
    await until(async () => !(await page.locator('#crossplay-off').isDisabled()), 'the off button enabled once stopped');
  });

  // Geyser writes its file on its first start; the fake game server does not, so it is put in place here.
  const dir = (await summary(id)).dir;
  const configPath = path.join(dir, 'plugins', 'Geyser-Spigot', 'config.yml');
  const original = fs.readFileSync(path.join('..', 'data', 'geyser', 'geyser-spigot-config.yml'), 'utf8');
  fs.mkdirSync(path.dirname(configPath), { recursive: true });
  fs.writeFileSync(configPath, original);

  await step('the Bedrock box of the playit page takes a tunnel token', async () => {
    await click(card.getByRole('link', { name: '외부 접속 → playit.gg' }), 'the link to the playit page');
    await visible(page.locator('.network-dialog .net-page[data-page="playit"]'), 'the playit page of the network dialog');
    await mountBoxIfAbsent(page, id);
    const box = page.locator('.network-dialog .bedrock-tunnel');
    await visible(box, 'the Bedrock tunnel box');
    await hasText(box, 'config.yml.before-playit', 'the name of the backup file');
    await hasText(box, '비밀 토큰', 'the warning about the secret token');
    await page.locator('#bedrock-tunnel-text').fill('  "playit-tunnel-token-0123456789"  ');
    await click(page.locator('#bedrock-tunnel-apply'), 'the button "Geyser에 적용"');
    await hasText(page.locator('#toasts'), 'playit.gg 터널용으로 바꿨습니다', 'the toast of the applied token');
    await hasText(page.locator('#bedrock-signaling'), 'playit.gg 터널', 'the mode now shown');
    if (fs.readFileSync(configPath + '.before-playit', 'utf8') !== original) fail('the backup is not the file as it was');
    const edited = fs.readFileSync(configPath, 'utf8');
    if (!edited.includes("      token: 'playit-tunnel-token-0123456789'")) fail(`the token is not in Geyser's file:\n${edited}`);
    await shot(page, 'crossplay-bedrock-box');
  });
  await step('a WaterdogPE snippet is refused with its message', async () => {
    await page.locator('#bedrock-tunnel-text').fill('listener:\n  host: 0.0.0.0:19132\nservers:\n  lobby: {}');
    await click(page.locator('#bedrock-tunnel-apply'), 'the button "Geyser에 적용"');
    await hasText(page.locator('#toasts .toast.error'), 'WaterdogPE용 설정입니다', 'the WaterdogPE refusal');
  });
  await step('back to direct connections and a saved Bedrock address', async () => {
    await click(page.locator('#bedrock-tunnel-direct'), 'the button "직접 접속으로 되돌리기"');
    await hasText(page.locator('#bedrock-signaling'), '이 컴퓨터로 직접 접속', 'the mode shown after going back');
    await page.locator('#bedrock-tunnel-address').fill('friends.example.gg (포트 12345)');
    await click(page.locator('#bedrock-tunnel-save'), 'the button "저장" of the Bedrock address');
    await until(async () => (await summary(id)).tunnelBedrock === 'friends.example.gg (포트 12345)', 'tunnelBedrock saved');
    await shot(page, 'crossplay-bedrock-direct');
  });
  await step('turning it off asks first and removes the plug-ins', async () => {
    await page.keyboard.press('Escape');
    await click(page.locator('#crossplay-off'), 'the button "동시 접속 끄기"');
    await click(page.locator('.modal').getByRole('button', { name: '끄기', exact: true }), 'the confirm button "끄기"');
    await hasText(page.locator('#toasts'), '베드락 동시 접속을 껐습니다', 'the toast of the removed plug-ins');
    await until(async () => (await card.getAttribute('data-state')) === 'off', 'the card in its "off" state');
    if (fs.existsSync(path.join(dir, 'plugins', 'Geyser-Spigot.jar'))) fail('the Geyser jar is still there');
    const { crossplay } = await summary(id);
    if (crossplay) fail('the summary still says crossplay');
  });
});
