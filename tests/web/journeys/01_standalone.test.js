// Standalone entry through the access link, the frame around the pages, and the rules of
// the request layer that every page stands on.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { newContext, apiCall, noticeText, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');

describe('standalone access link', () => {
  let session;
  let server;
  let browser;
  let context;
  let page;
  const requests = [];

  before(async () => {
    session = await signedInStandalone('standalone', (watched) => {
      watched.on('request', (request) => {
        if (new URL(request.url()).pathname.startsWith('/api/')) requests.push(request);
      });
    });
    ({ server, browser, context, page } = session);
  });

  after(async () => {
    await session?.close();
  });

  test('the link signs in, leaves the address and shows the mode and version', async () => {
    assert.ok(!page.url().includes('#t='), page.url());
    assert.match(page.url(), /#\/item$/);
    assert.equal(await page.locator('#mode-label').textContent(), '单机版');
    assert.equal(await page.locator('#health').textContent(), 'v1.0.2 · schema v53');
    assert.equal(await page.locator('section.page h2').textContent(), '商品');
  });

  test('the top level and the finance group read in their order', async () => {
    const top = await page.locator('#nav > .nav-top, #nav > .nav-group > .nav-group-title > span:first-child').allTextContents();
    assert.deepEqual(top, ['采购', '销售', '库存', '财务', '经营看板', '销售报表', '报表', '基础资料', '系统']);
    const finance = await page.locator('#nav .nav-group[data-group="finance"] .nav-group-items button').allTextContents();
    assert.deepEqual(finance, ['资金账户', '成本调整', '收付款', '对账单']);
  });

  test('group titles open one group at a time and close on a second click', async () => {
    const title = (key) => page.locator(`#nav [data-group-toggle="${key}"]`);
    await title('purchase').click();
    assert.equal(await title('purchase').getAttribute('aria-expanded'), 'true');
    assert.equal(await title('master').getAttribute('aria-expanded'), 'false');
    await title('purchase').click();
    assert.equal(await page.locator('#nav .nav-group.open').count(), 0);
  });

  test('reload keeps the page', async () => {
    await openPage(page, 'statement', '对账单');
    await page.reload();
    await page.locator('section.page h2', { hasText: '对账单' }).waitFor();
    await page.locator('section.page [data-role="partner"]').waitFor({ state: 'attached' });
    assert.match(page.url(), /#\/statement$/);
  });

  test('every API request carries the version; only writes carry the session CSRF token', async () => {
    const me = await apiCall(context, server.origin, 'GET', '/api/me');
    requests.length = 0;
    await openPage(page, 'unit', '计量单位');
    await page.locator('[data-role="add"]').click();
    await page.locator('[data-field="code"]').fill('HE');
    await page.locator('[data-field="name"]').fill('盒');
    await page.locator('[data-role="save"]').click();
    await page.locator('tbody tr', { hasText: '盒' }).waitFor();
    assert.ok(requests.some((r) => r.method() === 'POST'));
    assert.ok(requests.some((r) => r.method() === 'GET'));
    for (const request of requests) {
      const headers = await request.allHeaders();
      assert.equal(headers['x-api-version'], '1', request.url());
      if (request.method() === 'GET') assert.equal(headers['x-csrf-token'], undefined, request.url());
      else assert.equal(headers['x-csrf-token'], me.csrf, request.url());
    }
  });

  test('names from the server are shown as text, never as markup', async () => {
    const name = '<img src=x onerror=alert(1)>';
    await apiCall(context, server.origin, 'POST', '/api/warehouses', { code: 'XSS', name, is_default: false, status: true });
    const dialogs = [];
    page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss(); });
    await page.locator('#nav button[data-key="warehouse"]').click();
    const row = page.locator('tbody tr', { hasText: 'XSS' });
    await row.waitFor();
    assert.equal(await row.locator('td').nth(1).textContent(), name);
    assert.equal(await page.locator('section.page img').count(), 0);
    await row.locator('[data-role="edit"]').click();
    assert.equal(await page.locator('[data-field="name"]').inputValue(), name);
    await page.locator('[data-role="cancel"]').click();
    assert.deepEqual(dialogs, []);
  });

  test('offline shows the banner until the browser is back online', async () => {
    const banner = page.locator('#network-warning');
    await context.setOffline(true);
    await banner.waitFor({ state: 'visible' });
    assert.equal(await banner.textContent(), '网络已断开，操作可能失败');
    await context.setOffline(false);
    await banner.waitFor({ state: 'hidden' });
  });

  test('a failed first read still shows the page, names the refresh button and opens no dialog', async () => {
    await page.route('**/api/employees', (route) => route.abort());
    await page.locator('#nav button[data-key="employee"]').click();
    const text = await noticeText(page, 'error');
    assert.ok(text.endsWith('（可点「刷新」重试）'), text);
    assert.equal(await page.locator('section.page h2').textContent(), '职员');
    assert.equal(await page.locator('.confirm-mask').count(), 0);
    await page.unroute('**/api/employees');
  });

  test('of two quick menu clicks the second wins, and the first page never shows late', async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/api/suppliers', async (route) => {
      await held;
      await route.continue();
    });
    const late = page.waitForResponse('**/api/suppliers');
    await page.locator('#nav button[data-key="supplier"]').click();
    await page.locator('#nav button[data-key="customer"]').click();
    await page.locator('section.page h2', { hasText: '客户' }).waitFor();
    release();
    await late;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    assert.equal(await page.locator('section.page h2').textContent(), '客户');
    assert.match(page.url(), /#\/customer$/);
    await page.unroute('**/api/suppliers');
  });

  test('the same link in a new context asks for user name and password', async () => {
    const other = await newContext(browser);
    const fresh = await other.newPage();
    await fresh.goto(server.link);
    const card = fresh.locator('.login-card');
    await card.waitFor();
    assert.equal(await card.locator('[data-role="hint"]').textContent(), '请使用用户名与口令登录');
    assert.equal(await card.locator('h2').textContent(), '登录 岚跃进销存');
    assert.ok(fresh.url().includes('#t='), 'a refused token stays in the address');
    await other.close();
  });

  test('an api parameter in the address sends nothing elsewhere', async () => {
    let hits = 0;
    const decoy = http.createServer((req, res) => { hits += 1; res.end('{}'); });
    await new Promise((resolve) => decoy.listen(0, '127.0.0.1', resolve));
    const other = await newContext(browser);
    try {
      const fresh = await other.newPage();
      await fresh.goto(`${server.origin}/?api=http://127.0.0.1:${decoy.address().port}`);
      await fresh.locator('.login-card').waitFor();
      await fresh.locator('input[name="username"]').fill('admin');
      await fresh.locator('input[name="password"]').fill('wrong-password');
      await fresh.locator('.login-card button[type="submit"]').click();
      await noticeText(fresh, 'error');
      assert.equal(hits, 0);
    } finally {
      await other.close();
      decoy.close();
    }
  });
});
