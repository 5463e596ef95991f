// Debian's Chromium driven by playwright-core (which downloads no browser), and the
// helpers the journeys share: contexts in zh-CN / Asia/Shanghai with window.print
// stubbed (headless printing never fires "afterprint"), and API calls made with a
// context's own cookies and CSRF token for seeding.
'use strict';

const { chromium } = require('playwright-core');

const CHROMIUM = process.env.VANTRI_CHROMIUM || '/usr/bin/chromium';

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
}

async function newContext(browser) {
  const context = await browser.newContext({ locale: 'zh-CN', timezoneId: 'Asia/Shanghai' });
  await context.addInitScript(() => {
    window.print = () => {};
  });
  context.on('page', pageWork);
  return context;
}

// Calls the API with the context's session; non-GET requests carry the session's CSRF
// token. Throws on an error answer.
async function apiCall(context, origin, method, path, body) {
  const headers = { 'X-API-Version': '1' };
  if (method !== 'GET') {
    const me = await context.request.get(`${origin}/api/me`, { headers });
    headers['X-CSRF-Token'] = (await me.json()).csrf;
  }
  const response = await context.request.fetch(`${origin}${path}`, { method, headers, data: body });
  const text = await response.text();
  const payload = text ? JSON.parse(text) : null;
  if (!response.ok()) throw new Error(`${method} ${path}: ${response.status()} ${text}`);
  return payload;
}

// The notice line's text once it shows `kind` ("error", "ok").
async function noticeText(page, kind) {
  const notice = page.locator(`#notice.${kind}`);
  await notice.waitFor({ state: 'visible' });
  return notice.textContent();
}

// A wait is given up only when the page has stopped working: each STALL_MS without a
// request of the page on its way or answered ends it, however long the page works before.
const STALL_MS = 30000;
const workOf = new WeakMap();

// The page's requests: how many are on their way, and how many have started or ended.
function pageWork(page) {
  if (!workOf.has(page)) {
    const work = { open: 0, moves: 0 };
    page.on('request', () => { work.open += 1; work.moves += 1; });
    const ended = () => { work.open -= 1; work.moves += 1; };
    page.on('requestfinished', ended);
    page.on('requestfailed', ended);
    workOf.set(page, work);
  }
  return workOf.get(page);
}

// Waits until `locator` is in `state` (default visible) while `page` works towards it.
async function whileWorking(page, locator, state = 'visible') {
  const work = pageWork(page);
  for (;;) {
    const moves = work.moves;
    try {
      await locator.waitFor({ state, timeout: STALL_MS });
      return;
    } catch (error) {
      if (error.name !== 'TimeoutError' || (work.open <= 0 && work.moves === moves)) throw error;
    }
  }
}

// Opens a page through the navigation (its group first when closed) and waits for its
// heading.
async function openPage(page, key, title) {
  const button = page.locator(`#nav button[data-key="${key}"]`);
  if (!(await button.isVisible())) {
    await page.locator(`#nav [data-group-toggle="${await button.getAttribute('data-group')}"]`).click();
  }
  await button.click();
  await page.locator('section.page h2', { hasText: title }).waitFor();
}

// Opens a page anew: choosing the page already shown mounts nothing, so another page
// (计量单位) is opened first.
async function reopenPage(page, key, title) {
  await openPage(page, 'unit', '计量单位');
  await openPage(page, key, title);
}

// The cell texts of the first row `locator` finds, once there is one.
async function rowTexts(locator) {
  await locator.first().waitFor();
  return locator.first().locator('td').allTextContents();
}

// A watcher for a page (signedInStandalone's `watch`) that keeps the JSON body of every
// POST to `pathname` in `bodies`, in the order sent.
function keepPosted(pathname, bodies) {
  return (page) => page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === pathname) {
      bodies.push(JSON.parse(request.postData()));
    }
  });
}

module.exports = { launchBrowser, newContext, apiCall, noticeText, openPage, reopenPage, rowTexts, keepPosted, pageWork, whileWorking };
