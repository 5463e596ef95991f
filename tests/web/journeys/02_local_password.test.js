// The local password of a standalone server: offered once data exists, set through the
// set-up screen, then asked for by the gate at every start.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStandalone, tempDataDir } = require('../support/server');
const { launchBrowser, newContext, apiCall, noticeText } = require('../support/browser');

describe('local password', () => {
  const dataDir = tempDataDir('local-password');
  let server;
  let browser;

  async function openLink() {
    const context = await newContext(browser);
    const page = await context.newPage();
    await page.goto(server.link);
    return { context, page };
  }

  async function restart() {
    await server.stop();
    server = await startStandalone(dataDir);
  }

  before(async () => {
    browser = await launchBrowser();
    server = await startStandalone(dataDir);
    const { context, page } = await openLink();
    await page.locator('section.page').waitFor();
    await apiCall(context, server.origin, 'POST', '/api/items', { code: 'A001', name: '样品', unit_id: 1, status: true });
    await context.close();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('with data on record the set-up screen comes first and then enters', async () => {
    await restart();
    const { context, page } = await openLink();
    const card = page.locator('.login-card');
    await card.locator('h2', { hasText: '设置本机口令' }).waitFor();
    assert.equal(await page.locator('#mode-label').textContent(), '单机版');
    await card.locator('input[name="password"]').fill('local-pass-1');
    await card.locator('input[name="confirm"]').fill('local-pass-2');
    await card.locator('button[type="submit"]').click();
    assert.equal(await noticeText(page, 'error'), '两次输入的口令不一致');
    await card.locator('input[name="confirm"]').fill('local-pass-1');
    await card.locator('button[type="submit"]').click();
    await page.locator('section.page h2', { hasText: '商品' }).waitFor();
    assert.ok(!page.url().includes('#t='));
    assert.equal(await page.locator('#mode-label').textContent(), '单机版');
    await context.close();
  });

  test('after a restart the gate asks for the password and refuses a wrong one', async () => {
    await restart();
    const { context, page } = await openLink();
    const card = page.locator('.login-card');
    await card.waitFor();
    assert.equal(await card.locator('[data-role="hint"]').textContent(), '请输入本机口令');
    assert.ok(!page.url().includes('#t='));
    await card.locator('input[name="password"]').fill('not-the-password');
    await card.locator('button[type="submit"]').click();
    assert.equal(await noticeText(page, 'error'), '用户名或口令错误');
    assert.equal(await card.locator('input[name="password"]').inputValue(), 'not-the-password');
    await card.locator('input[name="password"]').fill('local-pass-1');
    await card.locator('button[type="submit"]').click();
    await page.locator('section.page h2', { hasText: '商品' }).waitFor();
    await page.locator('tbody tr', { hasText: 'A001' }).waitFor();
    await context.close();
  });
});
