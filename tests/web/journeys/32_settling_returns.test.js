// Returns settled on the receipts and payments page by money going the right way: 核销 on a
// sales return's row pays the customer back, a receipt nets the sale against its return, a
// refund chosen in the form pays back a later return, and 核销 on a purchase return's row
// takes the supplier's refund in. A receipt against the return alone is refused in the
// server's words. After each, the cash account, the partner's statement and the open
// entries agree.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, openPage, keepPosted } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { clearNotice } = require('../support/documents');
const { create, basics, line, document } = require('../support/seed');

describe('returns settled by money going the right way', () => {
  let session;
  let page;
  let seed;
  let customer;
  let cashAtStart;
  const posted = [];

  const api = (method, path, body) => session.api(method, path, body);
  const dialog = () => page.locator('.confirm-box');
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  async function cash() {
    const accounts = await api('GET', '/api/reports/fund-balances');
    return accounts.find((a) => a.code === 'CASH').balance_cents;
  }

  // The entry of a document of `docType` for `amountCents`.
  async function entryOf(direction, docType, amountCents) {
    const entries = await api('GET', `/api/ar-ap?direction=${direction}`);
    return entries.find((e) => e.doc_type === docType && e.amount_cents === amountCents);
  }

  // The statement of the partner named by `key` closes at `owed`, its open entries add up
  // to it, and the cash account has moved by `moved` since the start.
  async function expectAgreement(direction, key, owed, moved) {
    const statement = await api('GET', `/api/reports/statement?partner_key=${encodeURIComponent(key)}&direction=${direction}`);
    assert.equal(statement.closing_cents, owed, 'statement');
    const entries = await api('GET', `/api/ar-ap?direction=${direction}&partner_key=${encodeURIComponent(key)}`);
    assert.equal(entries.reduce((sum, e) => sum + e.outstanding_cents, 0), owed, 'open entries');
    assert.equal((await cash()) - cashAtStart, moved, 'cash');
  }

  // 核销 on the entries' row showing `amount`, answering the prompt with its default; once
  // the server has answered.
  async function settleRow(amount, question) {
    await control('entries').locator('tr', { hasText: amount }).locator('[data-role="settle-one"]').click();
    await dialog().waitFor();
    assert.equal(await dialog().locator('.confirm-text').textContent(), question);
    assert.equal(await dialog().locator('input').inputValue(), amount.replace('-', ''));
    const answered = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/settlements');
    await dialog().locator('button', { hasText: '确定' }).click();
    assert.equal((await answered).status(), 200);
  }

  async function pick(amount) {
    await control('allocations').locator('tr', { hasText: amount }).locator('[data-role="pick"]').check();
  }

  before(async () => {
    session = await signedInStandalone('returns', keepPosted('/api/settlements', posted));
    page = session.page;
    seed = await basics(api);
    customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 10, 1000)]);
    await document(api, 'PUR_RET', seed.warehouse, seed.supplier, [line(seed.item, 3, 1000)]);
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 1, 10000)]);
    await document(api, 'SAL_RET', seed.warehouse, customer, [line(seed.item, 1, 3000)]);
    cashAtStart = await cash();
  });

  after(async () => {
    await session?.close();
  });

  test('核销 on a sales return\'s row pays the customer back, and its reversal takes that back', async () => {
    const ret = await entryOf(1, 'SAL_RET', -3000);
    await openPage(page, 'ar-ap', '收付款');
    await control('partner').selectOption({ label: 'C001 华联超市' });
    await settleRow('-30.00', '本次退款金额（元，付给客户）');
    assert.equal(posted.at(-1).direction, -1);
    assert.equal(posted.at(-1).amount_cents, 3000);
    assert.deepEqual(posted.at(-1).allocations, [{ entry_id: ret.id, amount_cents: -3000 }]);
    await expectAgreement(1, ret.partner_key, 10000, -3000);

    const refund = control('records').locator('tbody tr', { hasText: '付款（退款）' });
    await refund.locator('[data-role="reverse"]').click();
    await dialog().locator('button', { hasText: '确定' }).click();
    await control('records').locator('tbody tr', { hasText: '-30.00' }).waitFor();
    await expectAgreement(1, ret.partner_key, 7000, 0);
  });

  test('a receipt against the return alone is refused; one of 70.00 nets the sale and the return', async () => {
    const ret = await entryOf(1, 'SAL_RET', -3000);
    await control('amount').fill('30');
    await pick('-30.00');
    const before = posted.length;
    await control('save').click();
    await dialog().waitFor();
    assert.equal(await dialog().locator('.confirm-text').textContent(),
      '收款的分摊合计不能为负（本次 -30.00 元）：退还客户的退货款请用付款退款，或同时勾选销售单据冲抵');
    await dialog().locator('button', { hasText: '知道了' }).click();
    assert.equal(posted.length, before + 1);
    await expectAgreement(1, ret.partner_key, 7000, 0);

    await clearNotice(page);
    await control('amount').fill('70.00');
    await pick('100.00');
    await control('save').click();
    assert.equal(await noticeText(page, 'ok'), '收付款单已保存');
    // The settled entries leave the allocation lines once the page has read them again.
    await control('allocations').locator('tr', { hasText: '100.00' }).waitFor({ state: 'detached' });
    const body = posted.at(-1);
    assert.equal(body.direction, 1);
    assert.equal(body.amount_cents, 7000);
    assert.deepEqual(body.allocations.map((a) => a.amount_cents).sort((a, b) => a - b), [-3000, 10000]);
    await expectAgreement(1, ret.partner_key, 0, 7000);
  });

  test('a refund chosen in the form pays back a later return', async () => {
    await document(api, 'SAL_RET', seed.warehouse, customer, [line(seed.item, 1, 2000)]);
    const ret = await entryOf(1, 'SAL_RET', -2000);
    await control('refresh').click();
    await control('allocations').locator('tr', { hasText: '-20.00' }).waitFor();
    await control('kind').selectOption({ label: '退款给客户（付款）' });
    await control('amount').fill('20');
    await control('save').click();
    await dialog().waitFor();
    assert.equal(await dialog().locator('.confirm-text').textContent(), '退款请勾选要退还的退货单据');
    await dialog().locator('button', { hasText: '知道了' }).click();

    await clearNotice(page);
    await pick('-20.00');
    await control('save').click();
    assert.equal(await noticeText(page, 'ok'), '收付款单已保存');
    const body = posted.at(-1);
    assert.equal(body.direction, -1);
    assert.equal(body.partner_key, `C:${customer.id}`);
    assert.equal(body.amount_cents, 2000);
    assert.deepEqual(body.allocations, [{ entry_id: ret.id, amount_cents: -2000 }]);
    await expectAgreement(1, ret.partner_key, 0, 5000);
    await control('records').locator('tbody tr', { hasText: '付款（退款）' }).filter({ hasText: '20.00' }).first().waitFor();
  });

  test('核销 on a purchase return\'s row takes the supplier\'s refund in', async () => {
    const ret = await entryOf(-1, 'PUR_RET', -3000);
    await control('direction').selectOption('-1');
    await control('partner').locator('option', { hasText: 'S001 五金批发' }).waitFor({ state: 'attached' });
    assert.equal(await control('kind').inputValue(), '');
    await control('partner').selectOption({ label: 'S001 五金批发' });
    await settleRow('-30.00', '本次退款金额（元，供应商退回）');
    const body = posted.at(-1);
    assert.equal(body.direction, 1);
    assert.equal(body.amount_cents, 3000);
    assert.deepEqual(body.allocations, [{ entry_id: ret.id, amount_cents: -3000 }]);
    await expectAgreement(-1, ret.partner_key, 10000, 8000);
    await control('records').locator('tbody tr', { hasText: '收款（退款）' }).waitFor();
  });
});
