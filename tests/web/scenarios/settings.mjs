// The run settings tab: the memory slider's range, edits saved through the
// save bar into the server record and the command line, the crossplay
// button while Geyser's download service cannot be reached, reinstalling at another version through the
// version panel, and deleting the server once its exact name is typed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { api, click, config, fail, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { createPaper, summary } from '../lib/servers.mjs';

function expectTable(name, rows) {
  const wrong = rows.filter((r) => JSON.stringify(r.got) !== JSON.stringify(r.want));
  if (wrong.length) fail(`${name}: ${wrong.map((r) => `${JSON.stringify(r.input)} gave ${JSON.stringify(r.got)}, expected ${JSON.stringify(r.want)}`).join('; ')}`);
}

// Sets a range input the way a drag does: its value, then an input event.
async function slide(locator, value) {
  await locator.evaluate((el, v) => {
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

run('settings', async () => {
  const id = await createPaper('설정 서버');
  const { page } = await open();
  const tab = page.locator('.run-settings');
  const command = page.locator('#set-command');
  const detail = () => api(`/api/servers/${id}`);

  await step('the memory slider reaches from 1 GB to what leaves 1 GB to the system', async () => {
    const cases = [[8192, 7168], [16384, 15360], [2048, 2048], [3000, 2048], [3584, 2560], [131072, 65536], [0, 7168], [undefined, 7168]];
    const got = await page.evaluate(async (totals) => {
      const { memoryBounds } = await import('/forms.js');
      return totals.map((t) => memoryBounds(t));
    }, cases.map((c) => c[0]));
    const warnings = await page.evaluate(async () => {
      const { reinstallWarning } = await import('/version_panel.js');
      return [['1.21.4', '1.21.4'], ['1.21.4', '1.21.3'], ['1.21.4', '1.21.10'], ['1.21', '1.21.0']].map(([a, b]) => reinstallWarning(a, b));
    });
    expectTable('reinstallWarning', [
      { input: 'same', got: warnings[0].startsWith('같은 버전'), want: true },
      { input: 'lower', got: warnings[1].includes('깨질 수 있으니'), want: true },
      { input: 'higher (numbers, not text)', got: warnings[2].includes('되돌릴 수 없으니'), want: true },
      { input: '1.21 and 1.21.0', got: warnings[3].startsWith('같은 버전'), want: true },
    ]);
    expectTable('memoryBounds', cases.map(([total, max], i) => ({ input: total ?? null, got: [got[i].min, got[i].max, got[i].step], want: [1024, max, 512] })));
  });

  await step('the tab shows the saved settings and the command line', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.getByRole('tab', { name: '실행 설정' }), 'the tab "실행 설정"');
    await visible(tab.locator('#set-maxRam'), 'the memory slider (#set-maxRam)');
    const { totalRam } = (await api('/api/state')).app;
    const want = Math.max(2048, Math.min(totalRam - 1024, 65536));
    const slider = await tab.locator('#set-maxRam').evaluate((el) => [el.min, el.max, el.step, el.value]);
    expectTable('the slider', [{ input: totalRam, got: slider, want: ['1024', String(want), '512', '1024'] }]);
    if ((await tab.locator('#set-name').inputValue()) !== '설정 서버') fail('the name input does not hold the server name');
    await tab.locator('summary', { hasText: '고급 설정' }).click();
    await hasText(command, /^java -Xms\d+M -Xmx1024M .* -jar \S+\.jar nogui$/, 'the command line with the saved memory');
    if (!(await page.locator('#settings-save').isDisabled())) fail('"저장" is enabled before anything changed');
  });

  await step('memory and a switch are saved as the changed keys only', async () => {
    const before = (await detail()).config;
    await slide(tab.locator('#set-maxRam'), 2048);
    await hasText(tab.locator('.range-value'), '2.0 GB', 'the slider label');
    await tab.locator('label.switch-row', { hasText: 'Kestrel 최적화 플래그 사용 (Paper 권장)' }).click();
    await tab.locator('label.switch-row', { hasText: '비정상 종료 뒤 자동으로 다시 시작' }).click();
    await hasText(tab.locator('.save-bar'), '바뀐 설정 3개', 'the count of changes in the save bar');
    await shot(page, 'settings-edited');
    const sent = page.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith(`/api/servers/${id}/config`));
    await click(page.locator('#settings-save'), 'the button "저장"');
    const body = JSON.parse((await sent).postData());
    expectTable('the PUT body', [{ input: 'keys', got: Object.keys(body).sort(), want: ['autoRestart', 'kestrelFlags', 'maxRam'] }]);
    await hasText(command, '-Xmx2048M', 'the command line with the new memory');
    const tuned = (await command.innerText()).includes('-XX:+UseG1GC');
    if (tuned === !!before.kestrelFlags) fail(`the command line still ${tuned ? 'has' : 'lacks'} the tuned flags after switching them`);
    const after = (await detail()).config;
    expectTable('the saved config', [{
      input: 'maxRam, kestrelFlags, autoRestart',
      got: [after.maxRam, !!after.kestrelFlags, after.autoRestart],
      want: [2048, !before.kestrelFlags, !before.autoRestart],
    }]);
    await hasText(tab.locator('.save-bar'), '바뀐 설정이 없습니다', 'the save bar emptied after saving');
  });

  await step('a change is undone by "되돌리기" and a bad port is refused', async () => {
    await tab.locator('#set-port').fill('70000');
    await click(page.locator('#settings-save'), 'the button "저장"');
    await hasText(page.locator('#toasts .toast.error'), '포트는 1부터 65535 사이의 숫자로 적어 주세요', 'the toast about the port');
    await click(page.locator('#settings-revert'), 'the button "되돌리기"');
    if ((await tab.locator('#set-port').inputValue()) !== String(config.gamePort)) fail('"되돌리기" did not bring back the saved port');
    if ((await summary(id)).port !== config.gamePort) fail('the refused port reached the server');
  });

  await step('the crossplay button shows the program\'s answer, not a success', async () => {
    const answer = await fetch(`${config.origin}/api/servers/${id}/crossplay`, {
      method: 'POST', headers: { 'X-Token': config.token, 'Content-Type': 'application/json' }, body: '{"enable":true}',
    });
    const { error } = await answer.json();
    if (answer.status !== 400 || !error) fail(`crossplay answered ${answer.status}; the scenario expects the refusal of an unreachable download`);
    await click(tab.getByRole('button', { name: '베드락 동시 접속 켜기' }), 'the button "베드락 동시 접속 켜기"');
    await hasText(page.locator('#toasts .toast.error'), error, 'the error toast with the program\'s message');
    await shot(page, 'settings-crossplay-refused');
    if ((await summary(id)).crossplay) fail('crossplay reads on after a refused request');
  });

  await step('reinstalling at 1.21.3 warns about worlds and installs that version', async () => {
    const select = tab.locator('#version-select');
    await until(async () => (await select.locator('option[value="1.21.3"]').count()) > 0, 'version 1.21.3 in #version-select');
    await select.selectOption('1.21.3');
    await click(page.locator('#version-reinstall'), 'the button "이 버전으로 다시 설치"');
    await hasText(page.locator('.modal'), '깨질 수 있으니', 'the warning about older versions');
    await shot(page, 'settings-reinstall-confirm');
    await click(page.locator('.modal').getByRole('button', { name: '다시 설치' }), 'the confirm button "다시 설치"');
    await until(async () => (await page.locator('.tab-body').getAttribute('data-tab')) === 'console', 'the console tab after reinstalling');
    // Build 5 is the one the fake serves for 1.21.3 (1.21.4 has build 7).
    const done = await until(async () => {
      const now = await summary(id);
      return now.status === 'install_failed' || (now.status === 'stopped' && now.loaderVersion === '5') ? now : false;
    }, 'the installation of Paper 1.21.3 ending', 60_000);
    if (done.status !== 'stopped' || done.mcVersion !== '1.21.3') fail(`reinstalling ended ${done.status} at ${done.mcVersion}: ${done.lastError}`);
  });

  await step('deleting needs the exact name, then the server and its folder are gone', async () => {
    const dir = (await summary(id)).dir;
    if (!dir || !fs.existsSync(dir)) fail(`the server folder ${dir} is missing before deleting`);
    await click(page.getByRole('tab', { name: '실행 설정' }), 'the tab "실행 설정"');
    await click(tab.locator('#delete-server'), 'the button "이 서버 삭제"');
    const confirm = page.locator('.modal').getByRole('button', { name: '삭제', exact: true });
    await visible(confirm, 'the confirm button "삭제"');
    for (const typed of ['', '설정', '설정 서버 ', '설정서버']) {
      await page.locator('#delete-name').fill(typed);
      if (!(await confirm.isDisabled())) fail(`"삭제" is enabled with the name typed as ${JSON.stringify(typed)}`);
    }
    await page.locator('#delete-name').fill('설정 서버');
    await shot(page, 'settings-delete-confirm');
    if (await confirm.isDisabled()) fail('"삭제" stays disabled with the exact name typed');
    await confirm.click();
    await until(async () => (await page.locator(`#server-list .server-item[data-id="${id}"]`).count()) === 0, 'the server gone from the sidebar');
    await until(async () => !(await api('/api/state')).servers.some((s) => s.id === id), 'the server gone from the state');
    await until(() => !fs.existsSync(dir), `the server folder ${dir} removed`);
  });

  await step('a custom server edits its launch jar and loader, and deleting keeps its folder', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-settings-'));
    fs.writeFileSync(path.join(folder, 'server.jar'), 'not run by this test');
    const custom = await api('/api/servers', {
      body: { name: '직접 서버', type: 'custom', importDir: folder, mcVersion: '1.21.4', eula: true, port: 0, maxRam: 2048 },
    });
    await click(page.locator(`#server-list .server-item[data-id="${custom.id}"]`), 'the custom server in the sidebar');
    await click(page.getByRole('tab', { name: '실행 설정' }), 'the tab "실행 설정"');
    const jar = await visible(tab.locator('#set-launchJar'), 'the launch jar input (#set-launchJar)');
    if ((await jar.inputValue()) !== 'server.jar') fail(`the launch jar reads ${await jar.inputValue()}`);
    if (await tab.locator('#version-select').count()) fail('a custom server shows the version panel');
    await jar.fill('other.jar');
    await tab.locator('#set-modLoader').selectOption('fabric');
    await click(page.locator('#settings-save'), 'the button "저장"');
    await tab.locator('summary', { hasText: '고급 설정' }).click();
    await hasText(command, /-jar other\.jar nogui$/, 'the command line with the new jar');
    const c = (await api(`/api/servers/${custom.id}`)).config;
    expectTable('the custom config', [{ input: 'launch, modLoader', got: [c.launch, c.modLoader], want: [['-jar', 'other.jar'], 'fabric'] }]);
    await shot(page, 'settings-custom');
    await click(tab.locator('#delete-server'), 'the button "이 서버 삭제"');
    await hasText(page.locator('.modal'), '파일은 지우지 않습니다', 'the note that only the list entry goes');
    await page.locator('#delete-name').fill('직접 서버');
    await click(page.locator('.modal').getByRole('button', { name: '삭제', exact: true }), 'the confirm button "삭제"');
    await until(async () => !(await api('/api/state')).servers.some((s) => s.id === custom.id), 'the custom server gone from the state');
    if (!fs.existsSync(path.join(folder, 'server.jar'))) fail('deleting a custom server removed its files');
    fs.rmSync(folder, { recursive: true, force: true });
  });
}, { timeoutMs: 150_000 });
