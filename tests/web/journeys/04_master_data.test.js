// The generated master-data pages and the category tree, kept through the browser:
// conversions between shown and stored units, the form's checks, barcodes, choices that
// were switched off, the three levels of categories, and stock that keeps its item and
// warehouse from being deleted.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, openPage, reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, document, line } = require('../support/seed');
const { notice } = require('../support/documents');

describe('master data', () => {
  let session;
  let page;

  const api = (method, path, body) => session.api(method, path, body);

  const open = (key, title) => openPage(page, key, title);

  async function fill(values) {
    for (const [key, value] of Object.entries(values)) {
      await page.locator(`[data-field="${key}"]`).fill(String(value));
    }
  }

  async function saveExpectingError() {
    await page.locator('[data-role="save"]').click();
    return noticeText(page, 'error');
  }

  const row = (text) => page.locator('section.page tbody tr', { hasText: text });

  before(async () => {
    session = await signedInStandalone('master');
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('a unit is checked against its decimal places and saved', async () => {
    await open('unit', '计量单位');
    await page.locator('[data-role="add"]').click();
    await fill({ code: 'TAO', name: '套', qty_decimals: 5 });
    assert.equal(await saveExpectingError(), '数量小数位应在 0–4 之间');
    await fill({ qty_decimals: 2 });
    await page.locator('[data-role="save"]').click();
    await row('TAO').waitFor();
    assert.deepEqual(await row('TAO').locator('td').allTextContents(), ['TAO', '套', '2', '是', '编辑 删除']);
  });

  test('a customer credit limit is entered in yuan and stored in cents', async () => {
    await open('customer', '客户');
    await page.locator('[data-role="add"]').click();
    await fill({ code: 'C001', name: '华联超市', credit_limit_cents: -1 });
    assert.equal(await saveExpectingError(), '信用额度（元）应为整数');
    await fill({ credit_limit_cents: '12.5' });
    await page.locator('[data-role="save"]').click();
    await row('C001').waitFor();
    assert.equal(await row('C001').locator('td').nth(5).textContent(), '12.50');
    const [customer] = (await api('GET', '/api/customers')).filter((c) => c.code === 'C001');
    assert.equal(customer.credit_limit_cents, 1250);
  });

  test('a fund account needs its kind', async () => {
    await open('fund_account', '资金账户');
    await page.locator('[data-role="add"]').click();
    await fill({ code: 'F001', name: '现金', kind: '' });
    assert.equal(await saveExpectingError(), '类型（CASH/BANK/WECHAT/ALIPAY/OTHER）不能为空');
    await page.locator('[data-role="cancel"]').click();
  });

  test('an item takes its tax rate in percent and several barcodes with a chosen primary', async () => {
    await open('item', '商品');
    await page.locator('[data-role="add"]').click();
    await fill({ code: 'I001', name: '螺丝', tax_rate_bp: 101 });
    const units = page.locator('[data-field="unit_id"]');
    await units.selectOption({ label: 'TAO 套' });
    assert.equal(await saveExpectingError(), '税率（%）应在 0–10000 之间');
    await fill({ tax_rate_bp: 13 });

    await page.locator('[data-role="add-barcode"]').click();
    await page.locator('[data-role="add-barcode"]').click();
    const codes = page.locator('[data-role="barcode"]');
    await codes.nth(0).fill('6901');
    await codes.nth(1).fill('6901');
    await codes.nth(2).fill('6903');
    assert.equal(await saveExpectingError(), '条码重复：6901');
    await codes.nth(1).fill('6902');
    await page.locator('[data-role="primary"]').nth(1).check();
    await page.locator('[data-role="save"]').click();
    await row('I001').waitFor();

    const [item] = (await api('GET', '/api/items')).filter((i) => i.code === 'I001');
    assert.equal(item.tax_rate_bp, 1300);
    assert.deepEqual(item.barcodes, ['6902', '6901', '6903']);
    assert.equal(item.barcode, '6902');
    assert.equal(item.unit, '套');
    const cells = await row('I001').locator('td').allTextContents();
    assert.equal(cells[4], '6902');
    assert.equal(cells[6], '13.00%');
  });

  test('editing an item whose unit was switched off keeps the unit', async () => {
    const [unit] = (await api('GET', '/api/units')).filter((u) => u.code === 'TAO');
    await api('PUT', `/api/units/${unit.id}`, { code: 'TAO', name: '套', qty_decimals: 2, status: false });
    await open('unit', '计量单位');
    await open('item', '商品');
    await row('I001').locator('[data-role="edit"]').click();
    const units = page.locator('[data-field="unit_id"]');
    assert.equal(await units.inputValue(), String(unit.id));
    assert.equal(await units.locator('option:checked').textContent(), 'TAO 套（停用）');
    await fill({ name: '十字螺丝' });
    await page.locator('[data-role="save"]').click();
    await row('十字螺丝').waitFor();
    const [item] = (await api('GET', '/api/items')).filter((i) => i.code === 'I001');
    assert.equal(item.unit_id, unit.id);
    assert.equal(item.unit, '套');
    assert.deepEqual(item.barcodes, ['6902', '6901', '6903']);
  });

  test('the item filters send their query and reset drops it', async () => {
    await open('item', '商品');
    const listed = (query) => page.waitForRequest((r) => r.method() === 'GET' && r.url().endsWith(`/api/items${query}`));
    let request = listed('?category_id=0');
    await page.locator('[data-filter="category_id"]').selectOption({ label: '未分类' });
    await request;
    await row('I001').waitFor();
    request = listed('?category_id=0&q=6903');
    await page.locator('[data-filter="q"]').fill('6903');
    await page.locator('[data-filter="q"]').press('Enter');
    await request;
    request = listed('');
    await page.locator('[data-role="reset"]').click();
    await request;
    assert.equal(await page.locator('[data-filter="q"]').inputValue(), '');
  });

  test('removing every barcode row leaves one empty row and clears the codes', async () => {
    await row('I001').locator('[data-role="edit"]').click();
    const remove = page.locator('[data-role="remove-barcode"]');
    assert.equal(await remove.count(), 3);
    for (let left = 3; left > 0; left -= 1) await remove.first().click();
    assert.equal(await page.locator('[data-role="barcode"]').count(), 1);
    assert.equal(await page.locator('[data-role="barcode"]').inputValue(), '');
    const sent = page.waitForRequest((r) => r.method() === 'PUT' && /\/api\/items\/\d+$/.test(r.url()));
    await page.locator('[data-role="save"]').click();
    const body = JSON.parse((await sent).postData());
    assert.deepEqual(body.barcodes, []);
    assert.deepEqual(body.base.barcodes, ['6902', '6901', '6903']);
    await page.locator('[data-role="form-card"]').waitFor({ state: 'hidden' });
    const [item] = (await api('GET', '/api/items')).filter((i) => i.code === 'I001');
    assert.deepEqual(item.barcodes, []);
    assert.equal(item.barcode, '');
  });

  test('deleting a record asks first', async () => {
    await open('customer', '客户');
    await row('C001').locator('[data-role="delete"]').click();
    const dialog = page.locator('.confirm-box');
    assert.equal(await dialog.locator('.confirm-text').textContent(), '确认删除这条记录？');
    await dialog.locator('button', { hasText: '取消' }).click();
    assert.equal(await row('C001').count(), 1);
    await row('C001').locator('[data-role="delete"]').click();
    await dialog.locator('button', { hasText: '确定' }).click();
    await page.locator('td.empty', { hasText: '暂无数据，点击「新增」开始' }).waitFor();
  });

  test('the category tree is built three levels deep and keeps deeper parents', async () => {
    await open('item-categories', '商品分类');
    const form = page.locator('[data-role="form-card"]');
    async function add(name, parentRow) {
      if (parentRow) await row(parentRow).locator('[data-role="add-child"]').click();
      else await page.locator('[data-role="add"]').click();
      await form.locator('[data-role="name"]').fill(name);
      await form.locator('[data-role="save"]').click();
      await row(name).waitFor();
    }
    await add('五金');
    await add('紧固件', '五金');
    await add('螺钉', '紧固件');
    await add('工具');
    assert.equal(await row('紧固件').locator('[data-role="add-child"]').count(), 1);
    assert.equal(await row('螺钉').locator('[data-role="add-child"]').count(), 0);
    assert.equal(await row('紧固件').locator('td').first().textContent(), '\u3000紧固件');

    await row('五金').locator('[data-role="edit"]').click();
    const parents = await form.locator('[data-role="parent"] option').allTextContents();
    assert.deepEqual(parents, ['一级分类', '工具']);
    await form.locator('[data-role="cancel"]').click();

    const categories = await api('GET', '/api/item-categories');
    const screw = categories.find((c) => c.name === '螺钉');
    const deep = await api('POST', '/api/item-categories', { parent_id: screw.id, name: '十字槽', sort_order: 0, status: true });
    await page.locator('[data-role="refresh"]').click();
    await row('十字槽').locator('[data-role="edit"]').click();
    const parent = form.locator('[data-role="parent"]');
    assert.equal(await parent.inputValue(), String(screw.id));
    assert.equal(await parent.locator('option:checked').textContent(), '当前上级');
    await form.locator('[data-role="save"]').click();
    await form.waitFor({ state: 'hidden' });
    const saved = (await api('GET', '/api/item-categories')).find((c) => c.id === (deep.id ?? deep.category?.id));
    assert.equal(saved.parent_id, screw.id);
    assert.equal(saved.depth, 4);
  });

  test('an item or a warehouse with stock on hand is not deleted; with none left the item is', async () => {
    const unit = (await api('GET', '/api/units')).find((u) => u.code === 'JIAN');
    const store = await create(api, '/api/warehouses', { code: 'W-STOCK', name: '北库', is_default: false, status: true });
    const item = await create(api, '/api/items', { code: 'A001', name: '存货', unit_id: unit.id, tax_rate_bp: 0, status: true });
    const supplier = await create(api, '/api/suppliers', { code: 'S-STOCK', name: '进货商', status: true });
    await document(api, 'PUR_IN', store, supplier, [line(item, 10, 460)]);

    async function refused(key, title, code, message) {
      await reopenPage(page, key, title);
      await row(code).locator('[data-role="delete"]').click();
      await page.locator('.confirm-box button', { hasText: '确定' }).click();
      await notice(page, 'error', message);
      assert.equal(await row(code).count(), 1);
    }
    await refused('item', '商品', 'A001', '该商品仍有库存，不能删除，可以停用');
    await refused('warehouse', '仓库', 'W-STOCK', '该仓库仍有库存，不能删除，可以停用');
    const balances = (await api('GET', '/api/stock/balances')).filter((b) => b.item_code === 'A001');
    assert.deepEqual(balances.map((b) => [b.warehouse_code, b.qty, b.amount_cents]), [['W-STOCK', '10', 4600]]);

    await document(api, 'OTH_OUT', store, null, [line(item, 10, 0)]);
    await reopenPage(page, 'item', '商品');
    await row('A001').locator('[data-role="delete"]').click();
    await page.locator('.confirm-box button', { hasText: '确定' }).click();
    await row('A001').waitFor({ state: 'detached' });
  });
});
