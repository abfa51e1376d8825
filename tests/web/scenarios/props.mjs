// The game settings tab: the basic settings of a server without a settings
// file, settings saved through the save bar and read back by the JDK's
// java.util.Properties, the message of the day edited in the game's colours
// (every edit read back from the file), undo and redo, the restart strip and
// the server icon.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { promisify } from 'node:util';
import { click, fail, hasText, open, run, shot, sleep, step, until, visible } from '../lib/browser.mjs';
import { action, createPaper, summary, waitStatus } from '../lib/servers.mjs';

const PEER = path.resolve('../server/PropsPeer.java');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-props-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// What the JDK reads from a properties file.
async function readByJava(file) {
  const pairs = path.join(scratch, 'pairs.txt');
  await promisify(execFile)('java', [PEER, 'load', file, pairs], { timeout: 30_000 });
  const unhex = (text) => Buffer.from(text, 'hex').toString('utf8');
  return Object.fromEntries(fs.readFileSync(pairs, 'ascii').split('\n').filter(Boolean)
    .map((line) => line.split('=').map(unhex)));
}

// A PNG of width×height whose left half is red and right half blue.
function halvesPng(width, height) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 4);
    for (let x = 0; x < width; x++) row.set(x < width / 2 ? [255, 0, 0, 255] : [0, 0, 255, 255], 1 + x * 4);
    rows.push(row);
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(zlib.crc32(body), 8 + data.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0); head.writeUInt32BE(height, 4); head[8] = 8; head[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

run('props', async () => {
  const id = await createPaper('설정 서버');
  const dir = (await summary(id)).dir;
  const file = path.join(dir, 'server.properties');
  fs.rmSync(file, { force: true });
  const { page } = await open();
  const row = (key) => page.locator(`.props-row[data-key="${key}"]`);
  const line = (i) => page.locator(`.motd-line[data-line="${i}"]`);
  const bar = page.locator('.props-bar');
  const openTab = async () => {
    await click(page.locator('.tab[data-tab="console"]'), 'the console tab');
    await click(page.locator('.tab[data-tab="props"]'), 'the game settings tab');
    await visible(page.locator('.props-group'), 'the settings groups');
  };
  // Saves through the save bar and waits for the tab to be drawn again.
  const save = async () => {
    await click(page.locator('#props-save'), 'the button "저장"');
    await until(async () => (await page.locator('#props-save').count()) === 1 && await bar.isHidden(), 'the save bar gone after saving');
  };

  await step('without a settings file only the basic keys show, with "(기본값)"', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await openTab();
    await hasText(page.locator('.props-missing'), '처음 실행한 뒤에 나타납니다', 'the note about the missing file');
    const firstChoice = await row('gamemode').locator('select option').first().textContent();
    if (firstChoice !== '(기본값)') fail(`the gamemode select starts with ${JSON.stringify(firstChoice)}`);
    const placeholder = await row('max-players').locator('input').getAttribute('placeholder');
    if (placeholder !== '(기본값)') fail(`max-players placeholder ${JSON.stringify(placeholder)}`);
    for (const key of ['sync-chunk-writes', 'level-type', 'enable-rcon']) {
      if (await row(key).count()) fail(`${key} is shown though it is not a basic key and the file is missing`);
    }
    if (!(await bar.isHidden())) fail('the save bar shows before any change');
    await shot(page, 'props-missing');
  });

  await step('settings changed in the tab are written to server.properties', async () => {
    await row('max-players').locator('input').fill('37');
    await row('pvp').locator('.switch').click();
    await row('gamemode').locator('select').selectOption('creative');
    await hasText(bar, '바뀐 설정 3개', 'the save bar counting three changes');
    await save();
    const read = await readByJava(file);
    for (const [key, want] of [['max-players', '37'], ['pvp', 'false'], ['gamemode', 'creative']]) {
      if (read[key] !== want) fail(`${key} read back as ${JSON.stringify(read[key])}, expected ${want}`);
    }
  });

  await step('old numeric values map to choices and unknown keys are listed apart', async () => {
    fs.writeFileSync(file, '#Minecraft server properties\ngamemode=1\ndifficulty=3\nmax-players=37\nmotd=Hi\naccepts-transfers=false\nbug-report-link=\n');
    await openTab();
    const shown = async (key) => row(key).locator('select').inputValue();
    if ((await shown('gamemode')) !== 'creative' || (await shown('difficulty')) !== 'hard') {
      fail(`gamemode 1 / difficulty 3 show as ${await shown('gamemode')} / ${await shown('difficulty')}`);
    }
    await hasText(page.locator('.props-others h3'), '그 밖의 설정 2개', 'the heading of the unknown keys');
    if (!(await bar.isHidden())) fail('mapping old values marked a change');
    if (await row('pvp').count()) fail('pvp is shown though the file has no such key');
  });

  await step('the filter box matches key, label or hint', async () => {
    const visibleKeys = async () => page.locator('.props-row:visible').evaluateAll((rows) => rows.map((r) => r.dataset.key));
    const cases = [['인원', ['max-players']], ['DIFFICULTY', ['difficulty']], ['transfers', ['accepts-transfers']],
      ['몬스터의 세기', ['difficulty']], ['없는설정', []]];
    for (const [words, want] of cases) {
      await page.locator('#props-filter').fill(words);
      const got = await visibleKeys();
      if (JSON.stringify(got) !== JSON.stringify(want)) fail(`filter ${words}: rows ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
    }
    await visible(page.locator('.props-none'), 'the note that nothing matches');
    await page.locator('#props-filter').fill('');
  });

  // Puts the selection over [start, end) of a line with the keyboard.
  const select = async (i, start, end) => {
    await line(i).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Home');
    for (let k = 0; k < start; k++) await page.keyboard.press('ArrowRight');
    for (let k = start; k < end; k++) await page.keyboard.press('Shift+ArrowRight');
  };
  const swatch = (code) => click(page.locator(`.motd-swatch[data-code="${code}"]`), `the colour ${code}`);
  const flag = (f) => click(page.locator(`.motd-flag[data-flag="${f}"]`), `the flag ${f}`);
  const toolBtn = (name) => click(page.locator(`.motd-tools [data-tool="${name}"]`), `the tool ${name}`);
  const type = (text) => page.keyboard.type(text);
  const clearLines = async () => {
    for (const i of [1, 0]) {
      await line(i).click();
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Backspace');
    }
  };
  const paste = (text) => line(0).evaluate((el, t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);

  await step('edited messages are saved as the exact section-sign text', async () => {
    const cases = [
      ['a colour change writes the colour and the flags again', async () => {
        await type('abcd');
        await select(0, 0, 2); await swatch('c'); await flag('l');
        await select(0, 2, 4); await swatch('9'); await flag('l');
      }, '§c§lab§9§lcd'],
      ['a dropped flag writes the colour and the remaining flags', async () => {
        await type('abc');
        await select(0, 0, 3); await swatch('a'); await flag('l'); await flag('o');
        await select(0, 2, 3); await flag('l');
      }, '§a§l§oab§a§oc'],
      ['a flag added under the same colour is written alone', async () => {
        await type('abc');
        await select(0, 0, 3); await swatch('6');
        await select(0, 1, 3); await flag('n');
      }, '§6a§nbc'],
      ['no colour after a flag is §r (Ctrl+B)', async () => {
        await type('ab');
        await select(0, 0, 1); await page.keyboard.press('Control+B');
      }, '§la§rb'],
      ['tools at the caret style the text typed next', async () => {
        await type('ab'); await flag('l'); await type('c'); await swatch('e'); await type('d');
      }, 'ab§lc§e§ld'],
      ['Enter moves to the second line, which starts from the first line\'s colour', async () => {
        await type('one'); await select(0, 0, 3); await swatch('c');
        await page.keyboard.press('End'); await page.keyboard.press('Enter'); await type('two');
      }, '§cone\n§rtwo'],
      ['rainbow over a selection with a blank', async () => {
        await type('xab cdy'); await select(0, 1, 6); await toolBtn('rainbow');
      }, 'x§ca§6b §ec§ad§ry', 'props-motd'],
      ['pasted codes apply and line breaks become blanks', async () => {
        await type('[]'); await page.keyboard.press('ArrowLeft'); await paste('§cRed\r\n§lBold');
      }, '[§cRed §lBold§r]'],
      ['the raw view takes codes', async () => {
        await type('hi');
        if (!(await page.locator('.motd-raw').evaluate((d) => d.open))) await page.locator('.motd-raw summary').click();
        await page.locator('.motd-raw-input[data-line="1"]').fill('§b§nlink');
      }, 'hi\n§b§nlink'],
    ];
    for (const [name, edit, want, shotName] of cases) {
      await step(name, async () => {
        await clearLines();
        await edit();
        if (shotName) await shot(page, shotName);
        await save();
        const got = (await readByJava(file)).motd;
        if (got !== want) fail(`motd read back as ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
      });
    }
    await step('"색 모두 지우기" clears both lines', async () => {
      await toolBtn('clear');
      await save();
      const got = (await readByJava(file)).motd;
      if (got !== 'hi\nlink') fail(`motd read back as ${JSON.stringify(got)}`);
    });
  });

  await step('going back to the stored text unmarks the message; long lines get a note', async () => {
    await line(0).click();
    await page.keyboard.press('End');
    await type('x'.repeat(43));
    if (!(await page.locator('.motd-note').isHidden())) fail('the long-line note shows at 45 characters');
    await hasText(bar, '바뀐 설정 1개', 'motd marked changed');
    await type('x');
    await hasText(page.locator('.motd-note'), '한 줄이 길면 게임에서 잘릴 수 있습니다.', 'the long-line note at 46 characters');
    for (let k = 0; k < 44; k++) await page.keyboard.press('Backspace');
    await until(() => bar.isHidden(), 'the save bar gone once the stored text is back');
    if (!(await page.locator('.motd-note').isHidden())) fail('the long-line note stays after shortening');
  });

  await step('undo and redo: typing within 800 ms is one step, at most 100 steps', async () => {
    const raw = () => page.locator('.motd-raw-input[data-line="0"]').inputValue();
    const expectRaw = async (want, what) => {
      const got = await raw();
      if (got !== want) fail(`${what}: line reads ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
    };
    await clearLines();
    await sleep(900);
    await page.keyboard.type('abc', { delay: 80 });
    await sleep(900);
    await page.keyboard.type('de', { delay: 80 });
    await page.keyboard.press('Control+Z');
    await expectRaw('abc', 'one undo');
    await page.keyboard.press('Control+Z');
    await expectRaw('', 'two undos');
    await page.keyboard.press('Control+Y');
    await expectRaw('abc', 'Ctrl+Y');
    await page.keyboard.press('Control+Shift+Z');
    await expectRaw('abcde', 'Ctrl+Shift+Z');
    await page.keyboard.press('Control+Shift+Z');
    await expectRaw('abcde', 'redo with nothing left');
    await page.keyboard.press('Control+A');
    await flag('l');
    await expectRaw('§labcde', 'bold');
    await page.keyboard.press('Control+Z');
    await expectRaw('abcde', 'undoing the bold');
    await page.keyboard.press('Control+A');
    // 105 toggles; only the last 100 states can be undone, so the end is the
    // state after the fifth toggle: bold.
    await page.locator('.motd-flag[data-flag="l"]').evaluate((b) => { for (let k = 0; k < 105; k++) b.click(); });
    await expectRaw('§labcde', '105 toggles');
    for (let k = 0; k < 110; k++) await page.keyboard.press('Control+Z');
    await expectRaw('§labcde', '110 undos after 105 toggles');
    await click(page.locator('#props-revert'), 'the button "되돌리기"');
    await until(() => bar.isHidden(), 'the save bar gone after reverting');
    await expectRaw('hi', 'after reverting');
  });

  await step('a change saved while the server runs offers "지금 재시작"', async () => {
    await action(id, 'start');
    await waitStatus(id, 'running');
    await openTab();
    await row('max-players').locator('input').fill('12');
    await save();
    await hasText(page.locator('.props-restart'), '서버를 다시 시작하면 적용됩니다', 'the restart strip');
    await visible(page.locator('.props-restart button', { hasText: '지금 재시작' }), 'the restart button');
    if ((await readByJava(file))['max-players'] !== '12') fail('max-players was not saved');
  });

  await step('an icon set from the card shows in the preview, and goes again when deleted', async () => {
    await visible(page.locator('.mc-icon-none'), 'the placeholder of a server without an icon');
    if (!(await page.locator('#icon-delete').isDisabled())) fail('"아이콘 지우기" is enabled without an icon');
    await page.locator('input[name="icon-file"]').setInputFiles({ name: 'wide.png', mimeType: 'image/png', buffer: halvesPng(128, 96) });
    await hasText(page.locator('#toasts'), '아이콘을 바꿨습니다. 서버를 다시 시작하면 적용됩니다', 'the toast of the changed icon');
    await visible(page.locator('.mc-icon-img'), 'the new icon');
    const pixels = await page.locator('.mc-icon-img').evaluate((img) => {
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const g = canvas.getContext('2d');
      g.drawImage(img, 0, 0);
      return { w: img.naturalWidth, h: img.naturalHeight, left: [...g.getImageData(2, 30, 1, 1).data], right: [...g.getImageData(61, 30, 1, 1).data] };
    });
    const want = { w: 64, h: 64, left: [255, 0, 0, 255], right: [0, 0, 255, 255] };
    if (JSON.stringify(pixels) !== JSON.stringify(want)) fail(`the icon reads ${JSON.stringify(pixels)}, expected ${JSON.stringify(want)}`);
    if (!fs.existsSync(path.join(dir, 'server-icon.png'))) fail('server-icon.png was not written');
    await shot(page, 'props-running');
    await click(page.locator('#icon-delete'), 'the button "아이콘 지우기"');
    await visible(page.locator('.mc-icon-none'), 'the placeholder after deleting');
    await until(() => page.locator('#icon-delete').isDisabled(), '"아이콘 지우기" disabled after deleting');
    if (fs.existsSync(path.join(dir, 'server-icon.png'))) fail('server-icon.png is still there');
  });

  await step('"지금 재시작" sends the restart and clears the strip', async () => {
    await click(page.locator('.props-restart button'), 'the button "지금 재시작"');
    await until(async () => (await page.locator('.props-restart').count()) === 0, 'the strip gone');
    await waitStatus(id, 'running', 30_000);
    await action(id, 'stop');
    await waitStatus(id, 'stopped');
  });
});
