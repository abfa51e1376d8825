// The page's address carries a one-time code, never the token: the page
// trades it for the token, keeps the token in session storage, takes the code
// out of the address bar and still works after a reload. The same address a
// second time opens nothing.
import { api, codeAddress, config, equals, hasText, open, run, shot, step, visible } from '../lib/browser.mjs';

const NAME = '누리솔 서버 매니저';

run('token', async () => {
  const { version } = (await api('/api/state')).app;
  const address = await codeAddress();
  if (address.includes(config.token)) throw new Error(`the address ${address} holds the token`);
  const { page } = await open(address);

  // The version comes only from the state, so it proves the state loaded.
  const loaded = async () => {
    await hasText(page.locator('#brand'), NAME, 'the program name in the sidebar (#brand)');
    await hasText(page.locator('#brand'), `v${version}`, 'the version from the state in the sidebar (#brand)');
    await visible(page.getByText('첫 마인크래프트 서버를 만들어 볼까요?'), 'the welcome card');
  };

  await step('the code is traded for the token in session storage', async () => {
    await equals(() => page.evaluate(() => sessionStorage.getItem('rovo-token')), config.token,
      'the token in session storage "rovo-token"');
  });
  await step('the address bar shows the bare path', async () => {
    await equals(() => page.url(), `${config.origin}/`, 'the address bar');
  });
  await step('the state loads', loaded);
  await step('a reload without the code still loads the state', async () => {
    await page.reload({ waitUntil: 'domcontentloaded' });
    if (page.url() !== `${config.origin}/`) throw new Error(`reloaded ${page.url()}, not the bare path`);
    await loaded();
  });
  await shot(page, 'welcome');

  await step('the used address opens nothing in another browser', async () => {
    const { page: again } = await open(address);
    await hasText(again.locator('.start-failed'), '이 주소는 이미 쓰였거나 만료되었습니다',
      'the start failure naming the used address');
    await equals(() => again.evaluate(() => sessionStorage.getItem('rovo-token')), null,
      'no token in the second browser');
    await shot(again, 'used-code');
  });
});
