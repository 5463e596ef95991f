// What a customer owes is settled on the receipts and payments page whatever became of its
// record: one that still owes is kept from deletion and, disabled, is still offered (marked)
// and its sale settled; an advance saved with nothing ticked is set against a later sale
// from its row in the records list, after which the statement, the open entries and the
// aging agree that nothing is owed.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, openPage, keepPosted } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { clearNotice } = require('../support/documents');
const { create, sellingBasics, line, document } = require('../support/seed');

describe('what a customer owes is settled whatever became of its record', () => {
  let session;
  let page;
  let seed;
  const posted = [];

  const api = (method, path, body) => session.api(method, path, body);
  const dialog = () => page.locator('.confirm-box');
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  // The customer's statement closes at `owed`, its open entries add up to it, and the aging
  // lists it owing that much (no row when nothing).
  async function expectOwed(customer, owed) {
    const key = `C:${customer.id}`;
    const statement = await api('GET', `/api/reports/statement?partner_key=${encodeURIComponent(key)}&direction=1`);
    assert.equal(statement.closing_cents, owed, 'statement');
    const entries = await api('GET', `/api/ar-ap?direction=1&partner_key=${encodeURIComponent(key)}`);
    assert.equal(entries.reduce((sum, e) => sum + e.outstanding_cents, 0) - await advance(customer), owed, 'open entries');
    const aging = (await api('GET', '/api/reports/ar-ap-aging?direction=1&as_of=9999-12-31'))
      .filter((row) => row.partner_key === `P:${customer.id}`);
    assert.deepEqual(aging.map((row) => row.total_cents), owed === 0 ? [] : [owed], 'aging');
  }

  async function advance(customer) {
    const records = await api('GET', `/api/settlements?direction=1&partner_key=${encodeURIComponent(`C:${customer.id}`)}`);
    return records.reduce((sum, r) => sum + r.unallocated_cents, 0);
  }

  async function closeAlert(text) {
    await dialog().waitFor();
    assert.equal(await dialog().locator('.confirm-text').textContent(), text);
    await dialog().locator('button', { hasText: '知道了' }).click();
  }

  before(async () => {
    session = await signedInStandalone('balances', keepPosted('/api/settlements', posted));
    page = session.page;
    ({ seed } = await sellingBasics(api));
  });

  after(async () => {
    await session?.close();
  });

  test('a customer who still owes is kept from deletion and, disabled, is offered marked and settled', async () => {
    const customer = await create(api, '/api/customers', { code: 'C101', name: '停用客户', credit_limit_cents: 0, status: true });
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 1, 5000)]);
    await assert.rejects(api('DELETE', `/api/customers/${customer.id}`),
      /OPEN_BALANCE.*该客户仍有未结清的应收或预收款（余额 50\.00 元），不能删除，可以停用；停用后仍可在「收付款」中核销/);
    await api('PUT', `/api/customers/${customer.id}`, { code: 'C101', name: '停用客户', credit_limit_cents: 0, status: false });

    await openPage(page, 'ar-ap', '收付款');
    await control('partner').selectOption({ label: 'C101 停用客户（停用）' });
    await control('entries').locator('tr', { hasText: '50.00' }).locator('[data-role="settle-one"]').click();
    await dialog().waitFor();
    const answered = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/settlements');
    await dialog().locator('button', { hasText: '确定' }).click();
    assert.equal((await answered).status(), 200);
    assert.equal(posted.at(-1).amount_cents, 5000);
    await expectOwed(customer, 0);
    await api('DELETE', `/api/customers/${customer.id}`);
  });

  test('an advance is set against a later sale from its row in the records list', async () => {
    const customer = await create(api, '/api/customers', { code: 'C102', name: '预付客户', credit_limit_cents: 0, status: true });
    await control('refresh').click();
    await control('partner').selectOption({ label: 'C102 预付客户' });
    await control('allocations').locator('td', { hasText: '该往来单位暂无未核销单据，可直接保存为预收/预付' }).waitFor();
    await clearNotice(page);
    await control('amount').fill('100');
    await control('save').click();
    assert.equal(await noticeText(page, 'ok'), '收付款单已保存');
    assert.deepEqual(posted.at(-1).allocations, []);
    await expectOwed(customer, -10000);

    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 1, 10000)]);
    await expectOwed(customer, 0);
    await control('refresh').click();
    const record = control('records').locator('tbody tr', { hasText: '预付客户' });
    await record.locator('td', { hasText: '100.00' }).nth(1).waitFor();
    // Nothing ticked: the page says how.
    await record.locator('[data-role="apply"]').click();
    await closeAlert('请先在上方「往来单位」中选择 预付客户，在分摊明细中勾选要冲抵的单据并填写本次分摊，再点「冲抵单据」');

    await control('allocations').locator('tr', { hasText: '100.00' }).locator('[data-role="pick"]').check();
    await clearNotice(page);
    await record.locator('[data-role="apply"]').click();
    assert.match(await noticeText(page, 'ok'), /^已用 SK\d{8}-\d{4} 冲抵所选单据$/);
    await control('allocations').locator('td', { hasText: '该往来单位暂无未核销单据' }).waitFor();
    assert.equal(await record.locator('[data-role="apply"]').count(), 0);
    const entries = await api('GET', `/api/ar-ap?direction=1&partner_key=${encodeURIComponent(`C:${customer.id}`)}`);
    assert.deepEqual(entries.map((e) => e.status), ['SETTLED']);
    await expectOwed(customer, 0);
  });
});
