// The page's own rules, checked on its modules inside the browser: console
// colouring, command suggestions, the keep-inventory rule, addresses,
// number formats, the header of an installing server, and modules that
// import each other in no circle.
import { config, fail, open, run, step, visible } from '../lib/browser.mjs';

function expectTable(name, rows) {
  const wrong = rows.filter((r) => JSON.stringify(r.got) !== JSON.stringify(r.want));
  if (wrong.length) throw new Error(`${name}: ${wrong.map((r) => `${JSON.stringify(r.input)} gave ${JSON.stringify(r.got)}, expected ${JSON.stringify(r.want)}`).join('; ')}`);
}

run('page_rules', async () => {
  const { page } = await open();
  await visible(page.locator('.welcome'), 'the welcome card');

  await step('console lines are coloured by kind and text', async () => {
    const cases = [
      [{ k: 'cmd', s: '> list' }, 'cmd'],
      [{ k: 'sys', s: '서버를 시작합니다' }, 'sys'],
      [{ k: 'out', s: '[12:00:00 ERROR]: Could not load plugin' }, 'err'],
      [{ k: 'out', s: 'java.lang.NullPointerException: boom' }, 'err'],
      [{ k: 'out', s: '\tat net.minecraft.server.Main.main(Main.java:10)' }, 'err'],
      [{ k: 'out', s: 'Caused by: something' }, 'err'],
      [{ k: 'out', s: '[12:00:00 WARN]: Can\'t keep up!' }, 'warn'],
      [{ k: 'out', s: '[12:00:00 INFO]: <Steve> 안녕하세요' }, 'chat'],
      [{ k: 'out', s: '[12:00:00 INFO]: Steve joined the game' }, 'join'],
      [{ k: 'out', s: '[12:00:00 INFO]: Steve left the game' }, 'join'],
      [{ k: 'out', s: '[INFO] Player connected: Steve, xuid: 1' }, 'join'],
      [{ k: 'out', s: '[12:00:00 INFO]: Done (1.2s)!' }, ''],
    ];
    const got = await page.evaluate(async (lines) => {
      const { lineClass } = await import('/console.js');
      return lines.map((l) => lineClass(l));
    }, cases.map((c) => c[0]));
    expectTable('lineClass', cases.map((c, i) => ({ input: c[0].s, got: got[i], want: c[1] })));
  });

  await step('the command box suggests commands and online players', async () => {
    const players = ['Steve', 'Alex', 'steve2', 'Bob'];
    const cases = [
      ['whitelist a', false, ['whitelist add ']],
      ['op St', false, ['op Steve ', 'op steve2 ']],
      ['op ', true, players.map((n) => `op "${n}" `)],
      ['allowlist add A', true, ['allowlist add "Alex" ']],
      ['stop', false, []],
      ['', false, []],
      ['g', false, ['gamemode survival ', 'gamemode creative ', 'gamemode adventure ', 'gamemode spectator ', 'give ', 'gamerule']],
    ];
    const got = await page.evaluate(async ({ cases, players }) => {
      const { suggest, JAVA_COMMANDS, BEDROCK_COMMANDS } = await import('/commands.js');
      const many = Array.from({ length: 15 }, (_, i) => `p${i}`);
      return {
        rows: cases.map(([text, bedrock]) => suggest(text, { bedrock, players }).map((s) => s.value)),
        capped: suggest('kick ', { players: many }).length,
        sizes: [JAVA_COMMANDS.length, BEDROCK_COMMANDS.length],
        ends: [JAVA_COMMANDS[0].c, JAVA_COMMANDS.at(-1).c, BEDROCK_COMMANDS[0].c, BEDROCK_COMMANDS.at(-1).c],
      };
    }, { cases, players });
    expectTable('suggest', cases.map((c, i) => ({ input: c[0], got: got.rows[i], want: c[2] })));
    expectTable('command lists', [
      { input: 'at most 10', got: got.capped, want: 10 },
      { input: 'sizes', got: got.sizes, want: [40, 37] },
      { input: 'first and last', got: got.ends, want: ['list', 'stop', 'list', 'stop'] },
    ]);
  });

  await step('keep-inventory rule names, addresses and formats', async () => {
    const got = await page.evaluate(async () => {
      const { keepInventoryRule } = await import('/commands.js');
      const { cmpVer, fmtSize, fmtMem, fmtUptime, fmtCount } = await import('/format.js');
      const { localAddress, hostPort, bedrockAddress } = await import('/address.js');
      return {
        rules: [keepInventoryRule(true, '1.21.50', cmpVer), keepInventoryRule(false, '1.21.11', cmpVer),
          keepInventoryRule(false, '1.21.9', cmpVer), keepInventoryRule(false, '26.1', cmpVer)],
        local: [localAddress({ edition: 'java', port: 25565 }), localAddress({ edition: 'java', port: 25570 }),
          localAddress({ edition: 'bedrock', port: 19132 }), localAddress({ edition: 'bedrock', port: 19140 })],
        hosts: [hostPort('2001:db8::1', 25570, 25565), hostPort('1.2.3.4', 25565, 25565), bedrockAddress('1.2.3.4', 19133)],
        sizes: [fmtSize(512), fmtSize(1536), fmtSize(5 * 1024 * 1024 + 1), fmtSize(3 * 1024 ** 3)],
        mem: [fmtMem(1024), fmtMem(1536), fmtMem(512)],
        uptime: [fmtUptime(59), fmtUptime(125 * 60), fmtUptime(26 * 3600)],
        counts: [fmtCount(999), fmtCount(1500), fmtCount(2_300_000)],
      };
    });
    expectTable('rules and formats', [
      { input: 'keep-inventory', got: got.rules, want: ['keepinventory', 'keep_inventory', 'keepInventory', 'keep_inventory'] },
      { input: 'local address', got: got.local, want: ['localhost', 'localhost:25570', '127.0.0.1', '127.0.0.1 (포트 19140)'] },
      { input: 'host and port', got: got.hosts, want: ['[2001:db8::1]:25570', '1.2.3.4', '1.2.3.4 (포트 19133)'] },
      { input: 'sizes', got: got.sizes, want: ['512 B', '2 KB', '5.0 MB', '3.0 GB'] },
      { input: 'memory', got: got.mem, want: ['1024 MB', '1.5 GB', '512 MB'] },
      { input: 'uptime', got: got.uptime, want: ['0분', '2시간 5분', '1일 2시간'] },
      { input: 'counts', got: got.counts, want: ['999', '1.5K', '2.3M'] },
    ]);
  });

  await step('an installing server with unknown progress shows a moving bar and the default text', async () => {
    const got = await page.evaluate(async () => {
      const { store } = await import('/store.js');
      const { renderHeader } = await import('/header.js');
      const summary = { id: 'rules-x', name: '설치 시험', type: 'paper', edition: 'java', status: 'installing',
        progress: -1, progressText: '', port: 25565, players: [], installed: false, busy: '', lastError: '' };
      const el = document.createElement('header');
      const before = store.sel;
      store.sel = summary.id;
      renderHeader(el, summary);
      store.sel = before;
      const bar = el.querySelector('.progress');
      return { bar: !!bar, moving: !!bar && bar.classList.contains('indeterminate'),
        text: el.querySelector('.progress-text')?.textContent, pill: el.querySelector('.status-pill')?.textContent };
    });
    expectTable('installing header', [
      { input: 'bar', got: [got.bar, got.moving], want: [true, true] },
      { input: 'text', got: got.text, want: '설치 중… 진행 상황은 콘솔에서 볼 수 있습니다' },
      { input: 'pill', got: got.pill, want: '설치 중' },
    ]);
  });

  await step('the modules the program serves import each other in no circle', async () => {
    const imports = {};
    const load = async (name) => {
      if (name in imports) return;
      const response = await fetch(`${config.origin}/${name}`);
      if (!response.ok) fail(`/${name} answered ${response.status}`);
      const text = await response.text();
      imports[name] = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)['"]\.\/([\w.-]+\.js)['"]/g)].map((m) => m[1]);
      for (const next of imports[name]) await load(next);
    };
    await load('app.js');
    if (!imports['app.js'].includes('view.js') || !imports['view.js']?.includes('header.js')) {
      fail(`the import reader missed imports: ${JSON.stringify(imports)}`);
    }
    const circles = [];
    const finished = new Set();
    const walk = (name, path) => {
      if (path.includes(name)) return circles.push([...path.slice(path.indexOf(name)), name].join(' → '));
      if (finished.has(name)) return;
      for (const next of imports[name] || []) walk(next, [...path, name]);
      finished.add(name);
    };
    walk('app.js', []);
    if (circles.length) fail(`modules import each other in a circle: ${[...new Set(circles)].join('; ')}`);
  });
});
