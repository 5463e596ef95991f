// A server that stops answering is told apart from an empty shop: the banner says the
// server cannot be reached, the document list claims no count and no "no documents", and
// the banner goes once the server answers again.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');

const UNREACHABLE = '无法连接服务器，请确认服务仍在运行';

describe('server gone', () => {
  let session;
  let page;
  const banner = () => page.locator('#network-warning');
  const listText = () => page.locator('section.page [data-role="list-table"]').textContent();
  const summary = () => page.locator('section.page [data-role="list-summary"]').textContent();

  before(async () => {
    session = await signedInStandalone('server-gone');
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('refused requests show the banner and no empty list; the next answer hides the banner', async () => {
    await openPage(page, 'purchase', '采购入库');
    await page.locator('section.page [data-role="list-summary"]', { hasText: '共 0 张' }).waitFor();
    assert.equal(await banner().isHidden(), true);

    await page.route('**/api/**', (route) => route.abort('connectionrefused'));
    await page.locator('section.page [data-role="list-filter"] button[type="submit"]').click();
    await page.locator('#network-warning', { hasText: UNREACHABLE }).waitFor();
    await page.locator('section.page [data-role="list-table"]', { hasText: '未能加载' }).waitFor();
    assert.equal(await summary(), '');
    assert.doesNotMatch(await listText(), /还没有/);

    await page.unroute('**/api/**');
    await page.locator('section.page [data-role="list-filter"] button[type="submit"]').click();
    await page.locator('section.page [data-role="list-summary"]', { hasText: '共 0 张' }).waitFor();
    await banner().waitFor({ state: 'hidden' });
    assert.match(await listText(), /还没有入库单/);
  });

  test('a stopped server: the next page says the server is not reachable and shows no empty list', async () => {
    await session.server.stop();
    await openPage(page, 'sales', '销售出库');
    await page.locator('#network-warning', { hasText: UNREACHABLE }).waitFor();
    assert.equal(await banner().textContent(), UNREACHABLE);
    const list = page.locator('section.page [data-role="list-table"]');
    if (await list.count()) {
      assert.doesNotMatch(await listText(), /还没有/);
      assert.doesNotMatch(await summary(), /共 0 张/);
    }
  });
});
