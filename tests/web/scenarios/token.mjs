// The token arrives once in the address: the page keeps it in session
// storage, takes it out of the address bar and still works after a reload.
import { api, config, equals, hasText, open, run, shot, step, visible } from '../lib/browser.mjs';

const NAME = '누리솔 서버 매니저';

run('token', async () => {
  const { version } = (await api('/api/state')).app;
  const { page } = await open();

  // The version comes only from the state, so it proves the state loaded.
  const loaded = async () => {
    await hasText(page.locator('#brand'), NAME, 'the program name in the sidebar (#brand)');
    await hasText(page.locator('#brand'), `v${version}`, 'the version from the state in the sidebar (#brand)');
    await visible(page.getByText('첫 마인크래프트 서버를 만들어 볼까요?'), 'the welcome card');
  };

  await step('the token moves into session storage', async () => {
    await equals(() => page.evaluate(() => sessionStorage.getItem('rovo-token')), config.token,
      'the token in session storage "rovo-token"');
  });
  await step('the address bar shows the bare path', async () => {
    await equals(() => page.url(), `${config.origin}/`, 'the address bar');
  });
  await step('the state loads', loaded);
  await step('a reload without the query still loads the state', async () => {
    await page.reload({ waitUntil: 'domcontentloaded' });
    if (page.url() !== `${config.origin}/`) throw new Error(`reloaded ${page.url()}, not the bare path`);
    await loaded();
  });
  await shot(page, 'welcome');
});
