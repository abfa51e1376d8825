// What every browser scenario shares: Debian's Chromium driven through
// playwright-core, the program's address and token from the environment
// (tests/web/browser_test.cpp sets them), screenshots, direct API calls,
// named steps and a runner with an overall time limit.
//
// Scenarios must fail with a message that says what was missing, never hang:
// every wait here has a short limit and names what it waited for.
import { chromium, errors } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];
const WAIT_MS = 10_000;

export const config = {
  token: process.env.BV_TOKEN ?? '',
  origin: process.env.BV_ORIGIN ?? '',  // http://127.0.0.1:<port>
  pid: Number(process.env.BV_PID ?? 0),
  shots: process.env.BV_SHOTS ?? '',
  gamePort: Number(process.env.BV_GAME_PORT ?? 0),
};

const browsers = new Set();
const watched = new WeakSet();
let lastPage = null;
const consoleErrors = [];
const pageErrors = [];
let currentStep = null;
const started = performance.now();

function log(text) {
  const seconds = ((performance.now() - started) / 1000).toFixed(1).padStart(5);
  console.log(`[${seconds}s] ${text}`);
}

function watch(page) {
  if (watched.has(page)) return;
  watched.add(page);
  lastPage = page;
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => pageErrors.push(error));
}

// The page's address as the program hands it out: with a fresh one-time code.
export async function codeAddress() {
  const { code } = await api('/api/session/code', { method: 'POST' });
  return `${config.origin}/?c=${code}`;
}

// A fresh browser (Playwright gives each launch a new temporary profile and
// removes it on close) with one page opened at `url`, by default the page's
// address with a fresh code.
export async function open(url) {
  url ??= await codeAddress();
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  browsers.add(browser);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'ko-KR' });
  context.setDefaultTimeout(WAIT_MS);
  // Tests reach nothing but this machine: a player's head picture, say, is refused.
  await context.route((url) => url.hostname !== '127.0.0.1', (route) => route.abort('blockedbyclient'));
  context.on('page', watch);
  const page = await context.newPage();
  watch(page);
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  return { browser, page };
}

export async function shot(page, name) {
  const file = path.join(config.shots, `${name}.png`);
  // Finished fades and slides are shown at their end, not half-way.
  await page.screenshot({ path: file, animations: 'disabled' });
  log(`screenshot ${file}`);
  return file;
}

// Calls the program directly, as the page would, with the run's token.
// Answers the parsed body; a non-2xx answer throws with the body's text.
export async function api(route, { method, body } = {}) {
  method ??= body === undefined ? 'GET' : 'POST';
  const sendsBody = method !== 'GET' && method !== 'DELETE';
  const response = await fetch(config.origin + route, {
    method,
    headers: { 'X-Token': config.token, ...(sendsBody ? { 'Content-Type': 'application/json' } : {}) },
    body: sendsBody ? JSON.stringify(body ?? {}) : undefined,
    signal: AbortSignal.timeout(WAIT_MS),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${route} answered ${response.status}: ${text}`);
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Runs one named part of a scenario; a failure names the innermost step.
export async function step(name, fn) {
  const outer = currentStep;
  currentStep = name;
  const t0 = performance.now();
  log(`step: ${name}`);
  try {
    const value = await fn();
    log(`  done in ${Math.round(performance.now() - t0)} ms`);
    return value;
  } catch (error) {
    if (error && typeof error === 'object') error.step ??= name;
    throw error;
  } finally {
    currentStep = outer;
  }
}

// Polls `probe` until it answers something truthy and returns that; else
// fails naming `what` and the last thing the probe saw or threw.
export async function until(probe, what, timeout = WAIT_MS, interval = 100) {
  const deadline = performance.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error?.message ?? error;
    }
    if (performance.now() >= deadline) {
      throw new Error(`${what}: not seen within ${timeout / 1000} s (last seen: ${describe(last)})`);
    }
    await sleep(interval);
  }
}

// Polls `probe` until its answer equals `want` (compared as JSON).
export async function equals(probe, want, what, timeout = WAIT_MS) {
  const expected = JSON.stringify(want);
  let seen;
  try {
    await until(async () => (seen = JSON.stringify(await probe())) === expected, what, timeout);
  } catch {
    throw new Error(`${what}: expected ${expected} within ${timeout / 1000} s, last seen ${seen}`);
  }
}

function describe(value) {
  if (typeof value === 'string') return JSON.stringify(value.length > 300 ? `${value.slice(0, 300)}…` : value);
  return String(value);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for the first element of `locator` to be visible.
export async function visible(locator, what, timeout = WAIT_MS) {
  try {
    await locator.first().waitFor({ state: 'visible', timeout });
    return locator.first();
  } catch (error) {
    if (!(error instanceof errors.TimeoutError)) throw error;
    const count = await locator.count().catch(() => 0);
    const state = count === 0 ? 'no such element on the page' : `${count} found but none visible`;
    throw new Error(`${what} did not show within ${timeout / 1000} s: ${state} (${locator})`);
  }
}

export async function click(locator, what, timeout = WAIT_MS) {
  const target = await visible(locator, what, timeout);
  await target.click({ timeout });
}

// The visible text of the first element, or null when there is none.
export async function textOf(locator) {
  if ((await locator.count()) === 0) return null;
  return (await locator.first().innerText({ timeout: 1000 })).trim();
}

// Waits until the text of `locator` contains `expected` (a string or RegExp).
export async function hasText(locator, expected, what, timeout = WAIT_MS) {
  const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text.includes(expected));
  let last = null;
  try {
    return await until(async () => {
      last = await textOf(locator);
      return last !== null && matches(last) ? last : false;
    }, what, timeout);
  } catch {
    const seen = last === null ? `no element ${locator}` : `text ${describe(last)}`;
    throw new Error(`${what}: expected ${describe(String(expected))} within ${timeout / 1000} s, found ${seen}`);
  }
}

export function fail(message) {
  throw new Error(message);
}

// The scenario's body runs under an overall time limit. Whatever happens,
// the browsers are closed and the process ends: 0 on success, 1 on failure
// (an uncaught error on the page is a failure too).
export function run(scenario, body, { timeoutMs = 120_000 } = {}) {
  let finished = false;
  const finish = async (error) => {
    if (finished) return;
    finished = true;
    clearTimeout(timer);
    if (!error && pageErrors.length > 0) error = runnerError('the page threw an uncaught error (see "page error" above)');
    if (error && lastPage && !lastPage.isClosed()) {
      await bounded(shot(lastPage, `${scenario}-failure`), 5000).catch(() => {});
    }
    await bounded(Promise.all([...browsers].map((b) => b.close())), 10_000).catch(() => {});
    report(scenario, error);
    process.exit(error ? 1 : 0);
  };
  const timer = setTimeout(() => {
    const where = currentStep ? ` during step "${currentStep}"` : '';
    finish(runnerError(`the scenario ran out of its ${timeoutMs / 1000} s${where}`));
  }, timeoutMs);
  (async () => {
    const missing = ['token', 'origin', 'shots'].filter((key) => !config[key]);
    if (missing.length) fail(`set BV_${missing.map((k) => k.toUpperCase()).join(', BV_')} (tests/web/browser_test.cpp does)`);
    fs.mkdirSync(config.shots, { recursive: true });
    log(`scenario ${scenario}: ${config.origin}`);
    await body();
  })().then(() => finish(null), (error) => finish(error ?? new Error('failed without an error')));
}

// A failure found by the runner itself: its stack would say nothing.
function runnerError(message) {
  const error = new Error(message);
  error.stack = '';
  return error;
}

function bounded(promise, ms) {
  return Promise.race([promise, sleep(ms).then(() => { throw new Error(`no answer within ${ms} ms`); })]);
}

function report(scenario, error) {
  for (const e of pageErrors) console.log(`page error: ${e.stack ?? e}`);
  for (const text of consoleErrors) console.log(`console error: ${text}`);
  if (!error) {
    log(`PASS ${scenario}`);
    return;
  }
  const where = error.step ? ` in step "${error.step}"` : '';
  log(`FAIL ${scenario}${where}: ${error.message ?? error}`);
  if (error.stack) console.log(error.stack.split('\n').slice(1, 6).join('\n'));
}
