// Sales orders through the browser: entered and confirmed, converted in part into a
// sales issue that moves stock, and closed.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');

describe('sales orders', () => {
  let session;
  let page;
  let seed;
  const converts = [];

  const api = (method, path, body) => session.api(method, path, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);
  const orderRow = (docNo) => page.locator('section.page tr[data-id]', { hasText: docNo });

  async function stockOf(item) {
    const balances = await api('GET', '/api/stock/balances');
    return balances.filter((b) => b.item_id === item.id).map((b) => b.qty);
  }

  async function confirmDialog(expected) {
    const dialog = page.locator('.confirm-box');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.confirm-text').textContent(), expected);
    await dialog.locator('button.primary').click();
  }

  before(async () => {
    session = await signedInStandalone('orders', (watched) => {
      watched.on('request', (request) => {
        if (/\/api\/documents\/\d+\/convert$/.test(new URL(request.url()).pathname)) converts.push(JSON.parse(request.postData()));
      });
    });
    page = session.page;
    seed = await basics(api);
    await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 10, 500)]);
  });

  after(async () => {
    await session?.close();
  });

  test('an order line needs a quantity above zero; a fresh row shows no amount', async () => {
    await openPage(page, 'sales-orders', '销售订单');
    const row = control('lines').locator('tr').first();
    assert.equal(await row.locator('[data-role="amount"]').inputValue(), '—');
    await row.locator('[data-role="qty"]').fill('0');
    await control('save-confirm').click();
    assert.equal(await noticeText(page, 'error'), '请检查明细行的商品与数量');
  });

  test('an order of 3 is confirmed, converted for 1.5 at its own price and closed', async () => {
    await control('partner').selectOption({ label: 'C001 华联超市' });
    const row = control('lines').locator('tr').first();
    await row.locator('[data-role="qty"]').fill('3');
    await row.locator('[data-role="price"]').fill('9.99');
    assert.equal(await row.locator('[data-role="amount"]').inputValue(), '29.97');
    await control('save-confirm').click();
    const saved = await noticeText(page, 'ok');
    assert.match(saved, /^订单已确认：\S+$/);
    const docNo = saved.slice('订单已确认：'.length);
    await orderRow(docNo).locator('td', { hasText: '已确认' }).waitFor();

    await orderRow(docNo).locator('[data-act="convert"]').click();
    await control('convert').waitFor();
    assert.equal(await control('convert-source').textContent(), `${docNo} · 华联超市`);
    const qty = control('convert-lines').locator('[data-role="convert-qty"]');
    assert.equal(await qty.inputValue(), '3');
    assert.equal(await control('convert-lines').locator('[data-role="convert-price"]').inputValue(), '9.99');
    await qty.fill('0');
    await control('convert-submit').click();
    assert.equal(await noticeText(page, 'error'), '请填写要下推的数量');
    assert.equal(converts.length, 0);

    await qty.fill('1.5');
    await control('convert-submit').click();
    assert.match(await noticeText(page, 'ok'), /^已生成销售出库单：XSCK\d{8}-\d{4}$/);
    assert.equal(converts.length, 1);
    assert.deepEqual(converts[0].lines.map((l) => [l.qty, 'price_cents' in l]), [['1.5', false]]);
    assert.equal(await control('convert').isHidden(), true);
    await orderRow(docNo).locator('td', { hasText: '部分转出' }).waitFor();
    assert.deepEqual(await stockOf(seed.item), ['8.5']);

    await orderRow(docNo).locator('[data-act="close"]').click();
    await confirmDialog('关闭后订单不能再转出库，确认？');
    await page.locator('#notice.ok', { hasText: '订单已关闭' }).waitFor();
    await orderRow(docNo).locator('td', { hasText: '已关闭' }).waitFor();
    assert.equal(await orderRow(docNo).locator('[data-act="convert"]').count(), 0);
  });

  test('an order left unsaved comes back from its local draft with its quantity, a quantity left empty still asked for', async () => {
    const row = control('lines').locator('tr').first();
    await row.locator('[data-role="qty"]').fill('2.5');
    await row.locator('[data-role="price"]').fill('1');
    await control('add-line').click();
    await openPage(page, 'sales', '销售出库');
    await openPage(page, 'sales-orders', '销售订单');
    const dialog = page.locator('.confirm-box');
    await dialog.waitFor();
    assert.match(await dialog.locator('.confirm-text').textContent(),
      /^发现「销售订单」未提交的本地草稿（保存于 \d{2}-\d{2} \d{2}:\d{2}），是否恢复？$/);
    await dialog.locator('button', { hasText: '恢复' }).click();
    assert.equal(await noticeText(page, 'ok'), '已恢复本地草稿，可继续填写');
    const restored = control('lines').locator('tr');
    assert.equal(await restored.count(), 2);
    assert.equal(await restored.first().locator('[data-role="qty"]').inputValue(), '2.5');
    assert.equal(await restored.first().locator('[data-role="amount"]').inputValue(), '2.50');
    assert.equal(await restored.nth(1).locator('[data-role="qty"]').inputValue(), '');
    await control('save-confirm').click();
    assert.equal(await noticeText(page, 'error'), '请填写第 2 行的数量');
  });
});
