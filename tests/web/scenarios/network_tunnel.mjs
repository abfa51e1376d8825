// The network dialog's playit.gg and UPnP pages: the agent (a fake of ours
// from a fake release service) is downloaded, runs with its claim link shown
// as a link in the page's small console, and stops; the tunnel address is
// saved; the router's ports (the HTTP side of a fake router) are opened and
// one mapping is closed from the list.
import { api, click, config, equals, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { createPaper, summary } from '../lib/servers.mjs';

const CLAIM = 'https://playit.gg/claim/4f2a9c';

async function routerMappings() {
  const res = await fetch(process.env.BV_ROUTER_MAPPINGS);
  return (await res.json()).sort();
}

run('network_tunnel', async () => {
  const id = await createPaper('터널 서버');
  const { page } = await open();
  const dialog = page.locator('.network-dialog');
  const port = config.gamePort;

  await step('the playit page starts the agent and shows its claim link', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.locator('#btn-network'), 'the button "외부 접속"');
    await click(dialog.getByRole('tab', { name: 'playit.gg (포트포워딩 없이)' }), 'the page tab "playit.gg"');
    await hasText(dialog.locator('#playit-state'), '아직 설치 안 됨', 'the state before any download');
    await hasText(dialog.locator('.playit-tip'), '친구가 접속이 안 되면', 'the tip');
    await hasText(dialog.locator('.playit-steps'), `로컬 포트(Local Port)에 ${port}`, 'the step naming the local port');
    await click(dialog.locator('#playit-start'), 'the button "playit 내려받고 켜기"');
    await hasText(dialog.locator('#playit-state'), '내려받는 중…', 'the downloading state');
    await until(async () => await dialog.locator('#playit-start').isDisabled(), 'the start button disabled while downloading');
    await hasText(dialog.locator('#playit-state'), '실행 중', 'the running state', 20_000);
    await visible(dialog.locator(`#playit-console a[href="${CLAIM}"]`), 'the claim link in the console');
    await hasText(dialog.locator('#playit-console'), 'playit agent 0.15.0', 'the agent output without colour codes');
    const raw = await dialog.locator('#playit-console').textContent();
    if (raw.includes('\u001b')) throw new Error(`terminal codes reached the page: ${JSON.stringify(raw)}`);
    await shot(page, 'network-playit-running');
  });

  await step('stopping it leaves it installed', async () => {
    await click(dialog.locator('#playit-stop'), 'the button "playit 끄기"');
    await hasText(dialog.locator('#playit-state'), '꺼짐', 'the state after stopping');
    await hasText(dialog.locator('#playit-start'), 'playit 켜기', 'the start button label once installed');
  });

  await step('the tunnel address is saved in the server settings', async () => {
    await dialog.locator('#playit-tunnelAddress').fill('sunny-lake.gl.joinmc.link');
    await click(dialog.locator('#save-tunnelAddress'), 'the button "저장" of the tunnel address');
    await equals(async () => (await summary(id)).tunnelAddress, 'sunny-lake.gl.joinmc.link', 'the saved tunnel address');
  });

  await step('the UPnP page opens the server port on the router', async () => {
    await click(dialog.getByRole('tab', { name: '공유기 자동 포트 열기' }), 'the page tab "공유기 자동 포트 열기"');
    await click(dialog.locator('#upnp-open'), `the button "포트 열기 (${port} TCP)"`);
    await hasText(dialog.locator('#upnp-result'), `45.83.17.9:${port}`, 'the outside address with the port');
    await hasText(dialog.locator('#upnp-maps'), `TCP ${port}`, 'the mapping in the list');
    await equals(routerMappings, [`TCP ${port}`], 'the mapping on the router');
    await shot(page, 'network-upnp-open');
  });

  await step('closing the mapping removes it from the router and the list', async () => {
    await click(dialog.locator(`#upnp-maps li[data-port="${port}"] button`), 'the button "닫기" of the mapping');
    await visible(dialog.locator('#upnp-maps-empty'), 'the empty list');
    await equals(routerMappings, [], 'no mapping left on the router');
    const tunnel = await api('/api/tunnel');
    if (tunnel.upnpMaps.length) throw new Error(`mappings left in the status: ${JSON.stringify(tunnel.upnpMaps)}`);
  });
});
