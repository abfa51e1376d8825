// A Paper server made through the create dialog, installed, started, given
// a console command and stopped, all from the page.
import { api, click, config, hasText, open, run, shot, step, textOf, until, visible } from '../lib/browser.mjs';
import { setPort } from '../lib/servers.mjs';

const NAME = '브라우저 서버';

run('create_run', async () => {
  const { page } = await open();
  const head = page.locator('.server-head');
  const pill = head.locator('.status-pill');
  const headButton = (label) => head.getByRole('button', { name: label, exact: true });
  let id;

  await step('the create dialog lists the server types', async () => {
    await click(page.locator('#btn-new'), 'the new-server button (#btn-new)');
    await hasText(page.locator('.modal .modal-title'), '새 서버 만들기', 'the create dialog\'s title');
    await visible(page.locator('.type-card[data-type="paper"]'), 'the Paper type card');
    await shot(page, 'create-dialog');
  });
  await step('Paper 1.21.4 is created through the form', async () => {
    await click(page.locator('.type-card[data-type="paper"]'), 'the Paper type card');
    const version = await visible(page.locator('#create-version'), 'the version list (#create-version)');
    await until(async () => (await version.locator('option[value="1.21.4"]').count()) > 0,
      'version 1.21.4 in #create-version');
    await version.selectOption('1.21.4');
    await (await visible(page.locator('#create-name'), 'the name box (#create-name)')).fill(NAME);
    // The least memory the slider allows: the fake server needs none, and the
    // heap is touched in full at start.
    const ram = await visible(page.locator('#create-ram'), 'the memory slider (#create-ram)');
    await ram.fill(await ram.evaluate((slider) => slider.min));
    await (await visible(page.locator('#create-eula'), 'the EULA box (#create-eula)')).check();
    await click(page.locator('.modal').getByRole('button', { name: '서버 만들기', exact: true }),
      'the button "서버 만들기"');
    await hasText(page.locator('#toasts'), '서버를 만들었습니다', 'the success toast');
    id = await until(async () => (await api('/api/state')).servers.find((s) => s.name === NAME)?.id,
      `a server named ${NAME} in the state`);
    // The form asks for the default port; the test takes a free one.
    await setPort(id, config.gamePort);
  });
  await step('the installation shows, then the server is stopped', async () => {
    await until(async () => (await textOf(pill)) === '설치 중' || (await page.locator('.server-head .progress').isVisible()),
      'the status "설치 중" or the progress bar while installing');
    await shot(page, 'installing');
    await hasText(pill, '꺼짐', 'the status pill after installing', 30_000);
  });
  await step('"시작" starts the server and its console fills', async () => {
    await click(headButton('시작'), 'the button "시작"');
    await visible(page.locator('#console-view .line'), 'console lines (#console-view .line)', 15_000);
    await hasText(pill, '실행 중', 'the status pill while running', 30_000);
  });
  await step('a command typed in the console reaches the server', async () => {
    const input = await visible(page.locator('#console-input'), 'the command box (#console-input)');
    await until(() => input.isEnabled(), 'the command box enabled while running');
    await input.fill('say 안녕');
    await input.press('Enter');
    await visible(page.locator('#console-view .line', { hasText: '[Server] 안녕' }), 'the console line "[Server] 안녕"');
    await shot(page, 'running-console');
  });
  await step('"중지" stops the server', async () => {
    await click(headButton('중지'), 'the button "중지"');
    await hasText(pill, '꺼짐', 'the status pill after stopping', 30_000);
  });
});
