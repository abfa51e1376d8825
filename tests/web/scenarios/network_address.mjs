// The network dialog's first page against the fake status services (which
// answer "offline"), the echo (127.0.0.1) and an active fake ufw without a
// rule for the server: the addresses, a check run from the page with its
// numbered advice, the firewall button, and the shortcut to the UPnP page.
import { api, click, config, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { action, createPaper, waitStatus } from '../lib/servers.mjs';

run('network_address', async () => {
  const id = await createPaper('주소 서버');
  const { page } = await open();
  const dialog = page.locator('.network-dialog');
  const check = dialog.getByRole('button', { name: '포트포워딩 확인' });
  const address = `127.0.0.1:${config.gamePort}`;

  await step('the header shows the address for friends from the address route', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await hasText(page.locator('.address-line'), address, 'the public address with the port in the header');
  });
  await step('the dialog lists the addresses, and the check waits for a running server', async () => {
    await click(page.locator('.address-line').getByRole('button', { name: '접속 확인' }), 'the header button "접속 확인"');
    await visible(dialog.locator('.net-address'), 'the addresses page');
    await hasText(dialog.locator('[data-row="public"]'), address, 'the row for friends on the internet');
    await hasText(dialog.locator('[data-row="public"]'), 'TCP', 'the protocol to forward');
    await hasText(dialog.locator('[data-row="local"]'), `localhost:${config.gamePort}`, "this PC's own address");
    await until(async () => await check.isDisabled(), 'the check button disabled while the server is stopped');
    await hasText(dialog.locator('.net-reach'), '서버가 켜져 있을 때 확인할 수 있습니다', 'why the check cannot run');
  });
  await step('a check from the page shows the numbered advice and the firewall button', async () => {
    await action(id, 'start');
    await waitStatus(id, ['running']);
    await until(async () => !(await check.isDisabled()), 'the check button enabled once the server runs');
    await click(check, 'the button "포트포워딩 확인"');
    await hasText(dialog.locator('.net-result'), '바깥에서 접속되지 않습니다', 'the failed outside check');
    const hints = dialog.locator('.net-hints li');
    await until(async () => (await hints.count()) === 3, 'three numbered hints');
    await hasText(hints.nth(0), '이 컴퓨터 안에서도 서버 포트에 연결되지 않습니다', 'the local probe hint first');
    await hasText(hints.nth(1), `외부 포트 ${config.gamePort} → 내부 IP 이 컴퓨터의 IP`, 'the port forwarding hint');
    await hasText(hints.nth(2), "'방화벽 허용 추가'를 눌러 주세요", 'the firewall hint');
    await visible(dialog.getByRole('button', { name: '방화벽 허용 추가' }), 'the button "방화벽 허용 추가"');
    await shot(page, 'network-address-check');
  });
  await step('the same answer comes from the route the page called', async () => {
    const r = await api(`/api/servers/${id}/reach-check`, { body: { kind: 'public' } });
    if (r.firewall !== 'missing' || r.online || r.via !== 'mcstatus') throw new Error(`unexpected result ${JSON.stringify(r)}`);
  });
  await step('the shortcut opens the UPnP page', async () => {
    await click(dialog.getByRole('button', { name: '공유기 자동 포트 열기' }), 'the shortcut "공유기 자동 포트 열기"');
    await visible(dialog.locator('.net-page[data-page="upnp"]'), 'the UPnP page');
  });
});
