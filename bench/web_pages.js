// The page-level pieces of the browser benchmarks, on top of web_common.js: a page signed
// in through a standalone access link with a reader on the same session for the API
// baselines, an API client of its own for seeding, navigation, timing and the table of
// medians.
'use strict';

const fs = require('node:fs');

const { support, median } = require('./web_common');
const { startStandalone, tempDataDir, SERVER_BIN } = support('server');
const { launchBrowser, newContext } = support('browser');

async function timed(fn) {
  const start = performance.now();
  await fn();
  return performance.now() - start;
}

async function openNav(page, key) {
  const button = page.locator(`#nav button[data-key="${key}"]`);
  if (!(await button.isVisible())) {
    await page.locator(`#nav [data-group-toggle="${await button.getAttribute('data-group')}"]`).click();
  }
  await button.click();
}

// Opens the server's access link in a new context of `browser` until the first page shows:
// { context, page, read, get }. `read(path)` sends a GET on the page's own session and
// answers the response with its body read; `get(path)` also requires success and answers
// the parsed body.
async function signedInPage(browser, server) {
  const context = await newContext(browser);
  const page = await context.newPage();
  await page.goto(server.link);
  // A standalone start on a database with data offers to set a local password first.
  const heading = page.locator('section.page h2').first();
  const skip = page.locator('.login-card [data-role="skip"]');
  await Promise.race([heading.waitFor(), skip.waitFor()]);
  if (await skip.count()) await skip.click();
  await heading.waitFor();
  const cookies = (await context.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
  const read = async (p) => {
    const response = await fetch(`${server.origin}${p}`, { headers: { 'X-API-Version': '1', Cookie: cookies } });
    response.bodyText = await response.text();
    return response;
  };
  const get = async (p) => {
    const response = await read(p);
    if (!response.ok) throw new Error(`GET ${p}: ${response.status}`);
    return response.bodyText ? JSON.parse(response.bodyText) : null;
  };
  return { context, page, read, get };
}

// An API client holding a session made from the access link's token.
async function apiClient(origin, token) {
  const answer = await fetch(`${origin}/api/session`, {
    method: 'POST', headers: { 'X-API-Version': '1', 'Content-Type': 'application/json' }, body: JSON.stringify({ token }),
  });
  if (!answer.ok) throw new Error(`session: ${answer.status} ${await answer.text()}`);
  const cookie = answer.headers.getSetCookie().map((c) => c.split(';')[0]).join('; ');
  const { csrf } = await answer.json();
  return async (method, p, body) => {
    const headers = { 'X-API-Version': '1', Cookie: cookie };
    if (method !== 'GET') headers['X-CSRF-Token'] = csrf;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await fetch(`${origin}${p}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${p}: ${response.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
}

// Closes the browser, stops the server and removes its data directory.
async function endRun(browser, server, dataDir) {
  await browser.close();
  await server.stop();
  fs.rmSync(dataDir, { recursive: true, force: true });
}

// Prints the server used and the medians of each step, browser beside API baseline, as a
// Markdown table: steps are [name, browser times, API times].
function printRatioTable(rounds, steps) {
  console.log(`server: ${SERVER_BIN}`);
  console.log(`rounds: ${rounds}; medians in ms`);
  console.log('| step | browser | API round-trips | ratio |');
  console.log('|---|---|---|---|');
  for (const [name, browserTimes, apiTimes] of steps) {
    const b = median(browserTimes);
    const a = median(apiTimes);
    console.log(`| ${name} | ${b.toFixed(1)} | ${a.toFixed(1)} | ${(b / a).toFixed(2)} |`);
  }
}

module.exports = {
  startStandalone, tempDataDir, SERVER_BIN, launchBrowser, median, timed, openNav, signedInPage, endRun, printRatioTable,
  apiClient,
};
