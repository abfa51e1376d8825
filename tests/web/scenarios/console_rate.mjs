// A server that floods its console: the page must keep responding, keep at
// most 3,000 lines and still show the last one. The figures go out on one
// line starting with PERF.
import { click, fail, open, run, step, until, visible } from '../lib/browser.mjs';
import { action, command, createPaper, waitStatus } from '../lib/servers.mjs';

const COUNT = 20_000;
const PER_SECOND = 5_000;
const MAX_LINES = 3_000;
// The page's own tasks must stay short; the gap between timer ticks also
// counts the time the machine gave to other processes, so it gets more room.
const MAX_TASK_MS = 500;
const MAX_STALL_MS = 1000;

run('console_rate', async () => {
  const id = await createPaper('도배 서버');
  await action(id, 'start');
  await waitStatus(id, 'running');
  const { page } = await open();

  await step('the running server\'s console shows', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await visible(page.locator('#console-view .line', { hasText: 'Done (' }), 'the ready line in the console');
  });

  // A 50 ms timer measures how long the event loop stalls; long-task entries
  // say how long the page's own work ran; animation frames count what the
  // user would see; the line count is sampled with them.
  await page.evaluate(() => {
    const probe = { maxGap: 0, maxTask: 0, frames: 0, maxLines: 0, started: performance.now(), stopped: false };
    probe.tasks = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) probe.maxTask = Math.max(probe.maxTask, entry.duration);
    });
    probe.tasks.observe({ type: 'longtask' });
    const lines = document.getElementById('console-view').getElementsByClassName('line');
    let last = performance.now();
    probe.timer = setInterval(() => {
      const now = performance.now();
      probe.maxGap = Math.max(probe.maxGap, now - last);
      probe.maxLines = Math.max(probe.maxLines, lines.length);
      last = now;
    }, 50);
    const frame = () => {
      if (probe.stopped) return;
      probe.frames += 1;
      probe.maxLines = Math.max(probe.maxLines, lines.length);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    window.__consoleProbe = probe;
  });

  const flood = await step(`the server prints ${COUNT} lines at ${PER_SECOND} per second`, async () => {
    const sent = Date.now();
    await command(id, `spam ${COUNT} ${PER_SECOND}`);
    const lastLine = `spam line ${COUNT}`;
    await until(() => page.evaluate((text) => {
      const lines = document.getElementById('console-view').getElementsByClassName('line');
      return lines.length > 0 && lines[lines.length - 1].textContent.includes(text);
    }, lastLine), `the last line "${lastLine}" at the bottom of the console`, 30_000, 200);
    return { lastLineAfterMs: Date.now() - sent };
  });

  const figures = await page.evaluate(() => {
    const probe = window.__consoleProbe;
    probe.stopped = true;
    clearInterval(probe.timer);
    probe.tasks.disconnect();
    const seconds = (performance.now() - probe.started) / 1000;
    const mark = (name) => performance.getEntriesByName(name, 'mark')[0]?.startTime;
    const arrived = mark('state-arrived');
    const painted = mark('main-painted');
    return {
      maxGap: Math.round(probe.maxGap),
      maxTask: Math.round(probe.maxTask),
      fps: Math.round(probe.frames / seconds),
      maxLines: probe.maxLines,
      lines: document.getElementById('console-view').getElementsByClassName('line').length,
      statePaint: arrived === undefined || painted === undefined ? null : Math.round(painted - arrived),
    };
  });
  const statePaint = figures.statePaint === null ? 'n/a(marks state-arrived/main-painted missing)' : `${figures.statePaint}ms`;
  console.log(`PERF console_rate: lines=${COUNT} rate=${PER_SECOND}/s last_line_after=${flood.lastLineAfterMs}ms ` +
    `stall_max=${figures.maxGap}ms longest_task=${figures.maxTask}ms fps=${figures.fps} dom_lines_max=${figures.maxLines} dom_lines_end=${figures.lines} ` +
    `state_to_main_paint=${statePaint}`);

  await step('the page kept up', async () => {
    if (figures.maxTask > MAX_TASK_MS) fail(`the page ran one task for ${figures.maxTask} ms (at most ${MAX_TASK_MS} ms allowed)`);
    if (figures.maxGap > MAX_STALL_MS) fail(`the page stalled for ${figures.maxGap} ms (at most ${MAX_STALL_MS} ms allowed)`);
    const most = Math.max(figures.maxLines, figures.lines);
    if (most > MAX_LINES) fail(`the console held ${most} lines (at most ${MAX_LINES} allowed)`);
  });

  await step('a view scrolled up stays put while lines arrive, until "맨 아래로"', async () => {
    const view = page.locator('#console-view');
    await view.evaluate((el) => { el.scrollTop = 0; });
    const toBottom = await visible(page.getByRole('button', { name: '맨 아래로' }), 'the button "맨 아래로"');
    await command(id, 'spam 200 1000');
    await until(() => page.evaluate(() => document.getElementById('console-view').lastElementChild.textContent.includes('spam line 200')),
      'the new lines appended', 10_000, 100);
    const distance = () => view.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    if (await distance() < 1000) fail('the console jumped to the bottom while the user was reading older lines');
    await toBottom.click();
    await until(async () => (await distance()) <= 1, 'the console at the bottom after "맨 아래로"');
    await until(async () => !(await toBottom.isVisible()), 'the button "맨 아래로" hidden at the bottom');
  });
});
