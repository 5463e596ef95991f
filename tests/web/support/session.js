// A standalone server with a browser signed in through its access link: what most
// journeys start from. `watch(page)` runs before the link is opened.
'use strict';

const { startStandalone, startNetwork, tempDataDir } = require('./server');
const { launchBrowser, newContext, apiCall, whileWorking } = require('./browser');

async function signedInStandalone(tag, watch) {
  const server = await startStandalone(tempDataDir(tag));
  const browser = await launchBrowser();
  const context = await newContext(browser);
  const page = await context.newPage();
  if (watch) watch(page);
  await page.goto(server.link);
  await page.locator('section.page h2').first().waitFor();
  return {
    server,
    browser,
    context,
    page,
    api: (method, path, body) => apiCall(context, server.origin, method, path, body),
    close: async () => {
      await browser.close();
      await server.stop();
    },
  };
}

// Network mode: the login screen, the forced password change, and a user signed in
// through both in a context of its own.
async function signIn(page, origin, username, password) {
  await page.goto(`${origin}/`);
  const card = page.locator('.login-card');
  await card.locator('input[name="username"]').fill(username);
  await card.locator('input[name="password"]').fill(password);
  await card.locator('button[type="submit"]').click();
}

// Signs `username` in again on the login screen a page shows once its sign-in ended.
async function signInAgain(page, username, password) {
  const card = page.locator('.login-card');
  await card.locator('[data-role="hint"]', { hasText: '登录已过期，请重新登录' }).waitFor();
  await card.locator('input[name="username"]').fill(username);
  await card.locator('input[name="password"]').fill(password);
  await card.locator('button[type="submit"]').click();
}

async function changePassword(page, oldPassword, newPassword) {
  const card = page.locator('.login-card');
  await card.locator('h2', { hasText: '修改口令' }).waitFor();
  await card.locator('input[name="old"]').fill(oldPassword);
  await card.locator('input[name="password"]').fill(newPassword);
  await card.locator('input[name="confirm"]').fill(newPassword);
  await card.locator('button[type="submit"]').click();
}

// After a sign-in: goes through the password change when the server asks for one (the new
// password is `password` + "-2"), waits for the first page and returns the password now
// in force.
async function throughPasswordChange(page, password) {
  const first = page.locator('section.page h2').first();
  const changing = page.locator('.login-card h2', { hasText: '修改口令' });
  await whileWorking(page, first.or(changing));
  let current = password;
  if (await changing.count()) {
    current = `${password}-2`;
    await changePassword(page, password, current);
  }
  await whileWorking(page, first);
  return current;
}

// Network mode with the administrator signed in, through the first password change, in a
// browser of its own: { dataDir, server, browser, context, page, password }.
async function signedInNetwork(tag) {
  const dataDir = tempDataDir(tag);
  const server = await startNetwork(dataDir, 'Admin-pass-1');
  const browser = await launchBrowser();
  const context = await newContext(browser);
  const page = await context.newPage();
  await signIn(page, server.origin, 'admin', 'Admin-pass-1');
  const password = await throughPasswordChange(page, 'Admin-pass-1');
  return { dataDir, server, browser, context, page, password };
}

// Signs `username` in with a request made by `page`: the browser's cookie is then theirs,
// for every tab. Answers the status.
function signInFrom(page, username, password) {
  return page.evaluate(async ([name, secret]) => {
    const answer = await fetch('/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json', 'X-API-Version': '1' },
      body: JSON.stringify({ username: name, password: secret }),
    });
    return answer.status;
  }, [username, password]);
}

// Signs a newly created user in, in a context of its own, through the password change
// when the server asks for one.
async function signInNewUser(browser, origin, username, password) {
  const context = await newContext(browser);
  const page = await context.newPage();
  await signIn(page, origin, username, password);
  return { context, page, password: await throughPasswordChange(page, password) };
}

// A page in a context of its own that shares the session's cookie; `prepare(context)`
// runs before the page opens (routes, clocks). Close it with `own.context.close()`.
async function sessionPage(session, prepare) {
  const context = await newContext(session.browser);
  await context.addCookies(await session.context.cookies());
  if (prepare) await prepare(context);
  return { context, page: await context.newPage() };
}

// A route handler for /api/me that answers the real session with only `permissions`, to
// see a page as a user holding less; the server still checks every request itself.
function onlyPermissions(permissions) {
  return async (route) => {
    const response = await route.fetch();
    const me = await response.json();
    await route.fulfill({ response, json: { ...me, permissions } });
  };
}

module.exports = {
  signedInStandalone, signedInNetwork, signInFrom, sessionPage, onlyPermissions, signIn, signInAgain, changePassword,
  throughPasswordChange, signInNewUser,
};
