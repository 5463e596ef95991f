// Network mode: user-name sign-in, the forced password change, navigation limited by
// permission, and the session running out under a mounted page.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startNetwork, tempDataDir } = require('../support/server');
const { launchBrowser, newContext, apiCall, noticeText, openPage } = require('../support/browser');
const { signIn, changePassword, signInNewUser } = require('../support/session');

describe('network mode', () => {
  let server;
  let browser;
  let admin;

  before(async () => {
    server = await startNetwork(tempDataDir('network'), 'Reset-pass-1');
    browser = await launchBrowser();
    admin = await newContext(browser);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('the first login leads through the password change into the frame', async () => {
    const page = await admin.newPage();
    await signIn(page, server.origin, 'admin', 'Reset-pass-1');
    const card = page.locator('.login-card');
    await card.locator('h2', { hasText: '修改口令' }).waitFor();
    assert.equal(await card.locator('[data-role="hint"]').textContent(), '管理员已重置口令，请设置新口令');
    assert.equal(await page.locator('#mode-label').textContent(), '请修改口令');
    await card.locator('input[name="old"]').fill('Reset-pass-1');
    await card.locator('input[name="password"]').fill('Admin-pass-2');
    await card.locator('input[name="confirm"]').fill('Admin-pass-3');
    await card.locator('button[type="submit"]').click();
    assert.equal(await noticeText(page, 'error'), '两次输入的新口令不一致');
    await changePassword(page, 'Reset-pass-1', 'Admin-pass-2');
    await page.locator('section.page h2').waitFor();
    assert.equal(await page.locator('#mode-label').textContent(), '网络版');
    assert.ok(await page.locator('#nav button[data-key="users"]').count() === 1);
  });

  test('an operator sees no user or audit pages and a typed address falls back', async () => {
    await apiCall(admin, server.origin, 'POST', '/api/users',
      { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
    const { context, page, password } = await signInNewUser(browser, server.origin, 'clerk', 'Clerk-pass-1');
    assert.equal(await page.locator('#nav button[data-key="users"]').count(), 0);
    assert.equal(await page.locator('#nav button[data-key="audit"]').count(), 0);

    // The first permitted page is the first generated one, the item page.
    await openPage(page, 'item-categories', '商品分类');
    await page.evaluate(() => { window.location.hash = '#/users'; });
    await page.waitForFunction(() => window.location.hash === '#/item');
    await page.locator('section.page h2', { hasText: '商品' }).waitFor();
    assert.equal(await page.locator('#nav button.active').getAttribute('data-key'), 'item');

    await context.clearCookies();
    await page.locator('#nav button[data-key="unit"]').click();
    const card = page.locator('.login-card');
    await card.waitFor();
    assert.equal(await card.locator('[data-role="hint"]').textContent(), '登录已过期，请重新登录');
    assert.equal(await page.locator('section.page').count(), 0);

    // Signed in again in the same window, a group title still opens and closes on one click.
    await card.locator('input[name="username"]').fill('clerk');
    await card.locator('input[name="password"]').fill(password);
    await card.locator('button[type="submit"]').click();
    await page.locator('section.page h2', { hasText: '计量单位' }).waitFor();
    const stock = page.locator('#nav [data-group-toggle="stock"]');
    await stock.click();
    assert.equal(await stock.getAttribute('aria-expanded'), 'true');
    await stock.click();
    assert.equal(await stock.getAttribute('aria-expanded'), 'false');
    await context.close();
  });

  test('a read-only user sees the category tree without ways to change it', async () => {
    await apiCall(admin, server.origin, 'POST', '/api/item-categories', { parent_id: 0, name: '饮料', sort_order: 0, status: true });
    await apiCall(admin, server.origin, 'POST', '/api/users',
      { username: 'reader', display_name: '查看', role: 'viewer', active: true, password: 'Reader-pass-1' });
    const { context, page } = await signInNewUser(browser, server.origin, 'reader', 'Reader-pass-1');
    await openPage(page, 'item-categories', '商品分类');
    await page.locator('section.page tbody tr', { hasText: '饮料' }).waitFor();
    assert.deepEqual(await page.locator('section.page .page-actions button').allTextContents(), ['刷新']);
    assert.equal(await page.locator('[data-role="form-card"]').count(), 0);
    assert.equal(await page.locator('section.page tbody button').count(), 0);

    await context.close();
  });
});
