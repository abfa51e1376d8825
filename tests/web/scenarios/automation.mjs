// The automation tab: a schedule added from the page shows when it runs
// next, editing keeps it one schedule, a bad time is refused with the
// program's message, idle-stop minutes are saved, and deleting asks first.
import { api, click, hasText, open, run, shot, step, until, visible } from '../lib/browser.mjs';
import { createPaper } from '../lib/servers.mjs';

run('automation', async () => {
  const id = await createPaper('자동화 서버');
  const { page } = await open();
  const rows = page.locator('.automation-tab .auto-row');
  const dialog = page.locator('.modal.automation-dialog');

  await step('the tab starts with no schedules', async () => {
    await click(page.locator(`#server-list .server-item[data-id="${id}"]`), 'the server in the sidebar');
    await click(page.getByRole('tab', { name: '자동화' }), 'the tab "자동화"');
    await hasText(page.locator('.automation-tab'), '아직 예약 작업이 없습니다', 'the empty list note');
  });
  await step('a daily restart is added and shows its next run', async () => {
    await click(page.locator('#schedule-add'), 'the button "예약 작업 추가"');
    await visible(dialog, 'the schedule dialog');
    await page.locator('#schedule-time').fill('05:30');
    await dialog.locator('.auto-day', { hasText: '토' }).locator('input').uncheck();
    await dialog.locator('.auto-day', { hasText: '일' }).locator('input').uncheck();
    await click(page.locator('#schedule-save'), 'the button "저장"');
    await hasText(page.locator('#toasts'), '예약 작업을 추가했습니다', 'the toast of the added schedule');
    await until(async () => (await rows.count()) === 1, 'one schedule row');
    await hasText(rows.first().locator('.auto-when'), '월·화·수·목·금 05:30', 'the days and time');
    await hasText(rows.first().locator('.auto-next'), '다음 실행', 'the next run time');
    const stored = (await api(`/api/servers/${id}/schedules`)).schedules;
    if (stored.length !== 1 || stored[0].time !== '05:30' || stored[0].weekdays.length !== 5) throw new Error(`stored: ${JSON.stringify(stored)}`);
  });
  await step('a command every 6 hours is added beside it', async () => {
    await click(page.locator('#schedule-add'), 'the button "예약 작업 추가"');
    await page.locator('#schedule-action').selectOption('command');
    await page.locator('#schedule-command').fill('say 안녕하세요');
    await page.locator('#schedule-kind').selectOption('hours');
    await page.locator('#schedule-hours').fill('6');
    await click(page.locator('#schedule-save'), 'the button "저장"');
    await until(async () => (await rows.count()) === 2, 'two schedule rows');
    await hasText(rows.nth(1), '6시간마다', 'the every-6-hours timing');
    await hasText(rows.nth(1), 'say 안녕하세요', 'the command');
  });
  await step('a time with no weekday is refused with the program\'s message', async () => {
    await click(rows.first().getByRole('button', { name: '수정' }), 'the button "수정"');
    for (const day of ['월', '화', '수', '목', '금']) await dialog.locator('.auto-day', { hasText: day }).locator('input').uncheck();
    await click(page.locator('#schedule-save'), 'the button "저장"');
    await hasText(page.locator('#toasts'), '실행할 요일을 하나 이상 골라 주세요', 'the refusal toast');
    await dialog.locator('.auto-day', { hasText: '일' }).locator('input').check();
    await click(page.locator('#schedule-save'), 'the button "저장"');
    await hasText(page.locator('#toasts'), '예약 작업을 고쳤습니다', 'the toast of the edit');
    await until(async () => (await rows.count()) === 2, 'still two schedule rows');
    await hasText(rows.first().locator('.auto-when'), '일 05:30', 'the edited days');
  });
  await step('idle-stop minutes are saved', async () => {
    await page.locator('#idle-stop-minutes').fill('15');
    await click(page.locator('#idle-stop-save'), 'the idle-stop button "저장"');
    await hasText(page.locator('#toasts'), '플레이어가 15분 동안 없으면 서버를 끕니다', 'the toast of the idle stop');
    await until(async () => (await api(`/api/servers/${id}/schedules`)).idleStopMinutes === 15, 'the stored minutes');
    await shot(page, 'automation-tab');
  });
  await step('deleting asks first', async () => {
    await click(rows.nth(1).getByRole('button', { name: '삭제' }), 'the button "삭제"');
    await click(page.locator('.modal').getByRole('button', { name: '삭제', exact: true }), 'the confirm button "삭제"');
    await until(async () => (await rows.count()) === 1, 'one schedule row left');
  });
});
