// The Java dialog: a downloaded runtime is listed with the server that
// uses it and can be deleted; Spigot build leftovers are listed and deleted.
import fs from 'node:fs';
import path from 'node:path';
import { api, click, hasText, open, run, shot, step, until } from '../lib/browser.mjs';
import { createPaper } from '../lib/servers.mjs';

run('java_dialog', async () => {
  const id = await createPaper('자바 서버');
  await api(`/api/servers/${id}/config`, { method: 'PUT', body: { javaMajor: 17 } });
  const { base } = (await api('/api/state')).app;
  // A downloaded runtime as the program would have unpacked it.
  const runtime = path.join(base, 'runtime', 'java-17');
  fs.mkdirSync(path.join(runtime, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(runtime, 'bin', 'java'), Buffer.alloc(200 * 1024, 1), { mode: 0o755 });
  // What a Spigot build leaves: a development kit in the runtime folder.
  const jdk = path.join(base, 'runtime', 'jdk-17');
  fs.mkdirSync(path.join(jdk, 'lib'), { recursive: true });
  fs.writeFileSync(path.join(jdk, 'lib', 'modules'), Buffer.alloc(300 * 1024, 7));

  const { page } = await open();
  const dialog = page.locator('.java-dialog');
  const row = dialog.locator('.java-row[data-major="17"]');

  await step('the dialog lists Java 17 with its server and the build tools', async () => {
    await click(page.locator('#btn-java'), 'the sidebar button "Java 관리"');
    await hasText(row, '쓰는 서버: 자바 서버', 'the server that uses Java 17');
    await hasText(dialog.locator('.spigot-tools'), 'Spigot 빌드 도구', 'the build tools section');
    await hasText(dialog.locator('.spigot-tools'), 'jdk-17', 'the kit left by a build');
    await hasText(dialog.locator('.spigot-tools'), '남은 Spigot 서버가 없으니', 'the advice for no Spigot server');
    await shot(page, 'java-dialog');
  });
  await step('deleting Java 17 asks first and empties the list', async () => {
    await click(row.getByRole('button', { name: '삭제' }), 'the delete button of Java 17');
    await hasText(page.locator('.modal').last(), '다음에 켤 때 다시 내려받습니다', 'the confirmation naming the server');
    await click(page.locator('.modal').last().getByRole('button', { name: '지우기' }), 'the confirm button "지우기"');
    await hasText(page.locator('#toasts'), 'Java 17를 지웠습니다', 'the toast of the deletion');
    await hasText(dialog, '아직 내려받은 Java가 없습니다', 'the empty list');
    await until(async () => !fs.existsSync(runtime), 'the runtime folder gone');
  });
  await step('deleting the build tools removes the kit', async () => {
    await click(dialog.locator('#spigot-tools-delete'), 'the button "빌드 도구 지우기"');
    await click(page.locator('.modal').last().getByRole('button', { name: '지우기' }), 'the confirm button "지우기"');
    await until(async () => (await dialog.locator('.spigot-tools').count()) === 0, 'the build tools section gone');
    await until(async () => !fs.existsSync(jdk), 'the kit folder gone');
    await shot(page, 'java-dialog-empty');
  });
});
