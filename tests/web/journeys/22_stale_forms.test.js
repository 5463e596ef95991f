// Master-data forms opened before another user's save: the page saves only what its user
// changed, so the other user's change stays; a field both changed is refused in the
// server's words and the list then shows the record as it is, to be opened again. Texts
// the user did not touch are sent as stored, blanks at their ends and line breaks included;
// a text that holds a line break is shown whole, in a box of several lines. An item's
// barcode list is saved with the item, against the list its form showed.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { noticeText, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create } = require('../support/seed');

describe('stale forms', () => {
  let session;
  let page;

  const api = (method, path, body) => session.api(method, path, body);
  const form = () => page.locator('section.page [data-role="form"]');
  const formCard = () => page.locator('section.page [data-role="form-card"]');
  const listedRow = (code) => page.locator('section.page tbody tr', { hasText: code });

  // Another user's save through the API: the record as stored with `changes` over it.
  async function theirSave(path, record, changes) {
    const { id, ...fields } = record;
    await api('PUT', `${path}/${id}`, { ...fields, ...changes });
  }

  async function openForm(code) {
    await listedRow(code).locator('[data-role="edit"]').click();
    await formCard().waitFor();
  }

  async function saveForm(changes) {
    for (const [field, value] of Object.entries(changes)) await form().locator(`[data-field="${field}"]`).fill(value);
    await page.locator('section.page [data-role="save"]').click();
  }

  before(async () => {
    session = await signedInStandalone('stale-forms');
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('a fund-account form keeps the name and opening another user saved and refuses a bank both changed', async () => {
    const account = await create(api, '/api/fund-accounts', { code: 'F01', name: '基本户', kind: 'BANK', bank_name: '工商银行' });
    const stored = async () => (await api('GET', '/api/fund-accounts')).find((a) => a.id === account.id);
    await openPage(page, 'fund_account', '资金账户');

    await openForm('F01');
    await theirSave('/api/fund-accounts', account, { name: '基本户（新）', opening_cents: 123456 });
    await saveForm({ account_no: '6222' });
    await formCard().waitFor({ state: 'hidden' });
    let now = await stored();
    assert.equal(now.name, '基本户（新）');
    assert.equal(now.opening_cents, 123456);
    assert.equal(now.account_no, '6222');

    await openForm('F01');
    await theirSave('/api/fund-accounts', now, { bank_name: '建设银行' });
    await saveForm({ bank_name: '农业银行', sort_order: '3' });
    assert.equal(await noticeText(page, 'error'), '「F01」在表单打开后已被修改，请重新打开该记录后再保存');
    now = await stored();
    assert.equal(now.bank_name, '建设银行');
    assert.equal(now.sort_order, 0);

    await openForm('F01');
    assert.equal(await form().locator('[data-field="bank_name"]').inputValue(), '建设银行');
    await saveForm({ bank_name: '农业银行' });
    await formCard().waitFor({ state: 'hidden' });
    assert.equal((await stored()).bank_name, '农业银行');
  });

  test('an item form keeps a barcode another user added at the till and refuses a list both changed', async () => {
    const item = await create(api, '/api/items', { code: 'I01', name: '可乐', unit_id: 1 });
    const stored = async () => (await api('GET', '/api/items')).find((i) => i.id === item.id);
    const till = (barcodes) => api('PUT', `/api/items/${item.id}/barcodes`, { barcodes });
    await till(['690001']);
    await openPage(page, 'item', '商品');

    await openForm('I01');
    await till(['690001', '690002']);
    await saveForm({ name: '可乐 330ml' });
    await formCard().waitFor({ state: 'hidden' });
    let now = await stored();
    assert.equal(now.name, '可乐 330ml');
    assert.deepEqual(now.barcodes, ['690001', '690002']);
    assert.equal(now.barcode, '690001');
    await listedRow('I01').filter({ hasText: '可乐 330ml' }).waitFor();

    await openForm('I01');
    await till(['690003', '690001', '690002']);
    await formCard().locator('[data-role="add-barcode"]').click();
    await formCard().locator('[data-role="barcode"]').last().fill('690004');
    await saveForm({ name: '可乐 500ml' });
    assert.equal(await noticeText(page, 'error'), '「I01」的条码在表单打开后已被修改，请重新打开该记录后再保存');
    now = await stored();
    assert.equal(now.name, '可乐 330ml');
    assert.deepEqual(now.barcodes, ['690003', '690001', '690002']);
    await listedRow('I01').filter({ hasText: '690003' }).waitFor();

    await openForm('I01');
    assert.deepEqual(await formCard().locator('[data-role="barcode"]').evaluateAll((boxes) => boxes.map((b) => b.value)),
      ['690003', '690001', '690002']);
    await formCard().locator('[data-role="add-barcode"]').click();
    await formCard().locator('[data-role="barcode"]').last().fill('690004');
    await saveForm({ name: '可乐 500ml' });
    await formCard().waitFor({ state: 'hidden' });
    now = await stored();
    assert.equal(now.name, '可乐 500ml');
    assert.deepEqual(now.barcodes, ['690003', '690001', '690002', '690004']);
  });

  test('a supplier form shows an address with a line break whole and keeps it when its user changes the phone', async () => {
    const address = '新街 2 号\n3 楼 301';
    const supplier = await create(api, '/api/suppliers', { code: 'S01', name: '五金', address });
    const stored = async () => (await api('GET', '/api/suppliers')).find((s) => s.id === supplier.id);
    await openPage(page, 'supplier', '供应商');

    await openForm('S01');
    const box = form().locator('[data-field="address"]');
    assert.equal(await box.evaluate((el) => el.tagName), 'TEXTAREA');
    assert.equal(await box.inputValue(), address);
    await theirSave('/api/suppliers', supplier, { name: '五金批发', address });
    await saveForm({ phone: '555' });
    await formCard().waitFor({ state: 'hidden' });
    let now = await stored();
    assert.equal(now.name, '五金批发');
    assert.equal(now.phone, '555');
    assert.equal(now.address, address);
    await listedRow('S01').filter({ hasText: '555' }).waitFor();

    // Another user's new address is kept by a form that left the address alone, and one
    // the user edits is written whole, line break included.
    await openForm('S01');
    await theirSave('/api/suppliers', now, { address: '老街 1 号\n2 楼' });
    await saveForm({ phone: '666' });
    await formCard().waitFor({ state: 'hidden' });
    now = await stored();
    assert.equal(now.address, '老街 1 号\n2 楼');
    assert.equal(now.phone, '666');
    await listedRow('S01').filter({ hasText: '666' }).waitFor();

    await openForm('S01');
    await saveForm({ address: '东街 9 号\n1 楼' });
    await formCard().waitFor({ state: 'hidden' });
    assert.equal((await stored()).address, '东街 9 号\n1 楼');
  });

  test('a customer form keeps another user\'s rename and the blanks of texts its user left alone', async () => {
    const created = await create(api, '/api/customers', { code: 'C01', name: '华联' });
    // Texts stored before the entry rules refused blanks at their ends.
    const write = spawnSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30)
c.execute("UPDATE customer SET contact = ' 王经理  ', address = '  老街 1 号' WHERE id = ?", (int(sys.argv[2]),))
c.commit()`, path.join(session.server.dataDir, 'app.db'), String(created.id)], { encoding: 'utf8' });
    assert.equal(write.status, 0, write.stderr);
    const stored = async () => (await api('GET', '/api/customers')).find((c) => c.id === created.id);
    const customer = await stored();
    assert.equal(customer.contact, ' 王经理  ');
    await openPage(page, 'customer', '客户');

    await openForm('C01');
    await theirSave('/api/customers', customer, { name: '华联超市', status: false });
    await saveForm({ phone: '555' });
    await formCard().waitFor({ state: 'hidden' });
    const now = await stored();
    assert.equal(now.name, '华联超市');
    assert.equal(now.status, false);
    assert.equal(now.phone, '555');
    assert.equal(now.contact, ' 王经理  ');
    assert.equal(now.address, '  老街 1 号');

    await openForm('C01');
    await theirSave('/api/customers', now, { phone: '666' });
    await saveForm({ phone: '777', address: '新街 2 号' });
    assert.equal(await noticeText(page, 'error'), '「C01」在表单打开后已被修改，请重新打开该记录后再保存');
    await listedRow('C01').filter({ hasText: '666' }).waitFor();
    assert.equal((await stored()).address, '  老街 1 号');
  });
});
