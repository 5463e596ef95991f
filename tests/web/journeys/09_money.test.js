// Receipts and payments through the browser: allocations checked before sending, a
// partial settlement, one entry settled in a step, and reversal by a negative record.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, openPage, keepPosted } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');

describe('receipts and payments', () => {
  let session;
  let page;
  let customer;
  let seed;
  const posted = [];

  const api = (method, path, body) => session.api(method, path, body);
  const dialog = () => page.locator('.confirm-box');
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  async function alertText() {
    await dialog().waitFor();
    const text = await dialog().locator('.confirm-text').textContent();
    await dialog().locator('button', { hasText: '知道了' }).click();
    return text;
  }

  before(async () => {
    session = await signedInStandalone('money', keepPosted('/api/settlements', posted));
    page = session.page;
    seed = await basics(api);
    customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 10, 1000)]);
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 1, 6000)]);
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 1, 6000)]);
  });

  after(async () => {
    await session?.close();
  });

  test('without an active fund account the account list says so and saving is refused', async () => {
    const [cash] = await api('GET', '/api/fund-accounts');
    await api('PUT', `/api/fund-accounts/${cash.id}`, { ...cash, status: false });
    await openPage(page, 'ar-ap', '收付款');
    assert.deepEqual(await control('account').locator('option').allTextContents(), ['请先在「资金账户」建档']);
    await control('partner').selectOption({ label: 'C001 华联超市' });
    await control('amount').fill('100');
    await control('save').click();
    assert.equal(await alertText(), '请先在「资金账户」建档并启用');
    await api('PUT', `/api/fund-accounts/${cash.id}`, { ...cash, status: true });
    await control('refresh').click();
    await control('account').locator('option', { hasText: 'CASH 现金' }).waitFor({ state: 'attached' });
  });

  test('allocations over the amount are refused; one ticked entry is settled', async () => {
    await control('partner').selectOption({ label: 'C001 华联超市' });
    const picks = control('allocations').locator('[data-role="pick"]');
    await picks.nth(1).waitFor();
    assert.deepEqual(await control('allocations').locator('[data-role="share"]').evaluateAll((els) => els.map((e) => e.value)),
      ['60.00', '60.00']);
    await control('amount').fill('100.00');
    await picks.nth(0).check();
    await picks.nth(1).check();
    const before = posted.length;
    await control('save').click();
    assert.equal(await alertText(), '分摊合计不能超过收付款金额');
    assert.equal(posted.length, before);

    await picks.nth(1).uncheck();
    await control('save').click();
    assert.equal(await noticeText(page, 'ok'), '收付款单已保存');
    const body = posted.at(-1);
    assert.equal(body.direction, 1);
    assert.equal(body.partner_key, `C:${customer.id}`);
    assert.equal(body.partner_name, '华联超市');
    assert.equal(body.amount_cents, 10000);
    assert.equal(body.allocations.length, 1);
    assert.equal(body.allocations[0].amount_cents, 6000);

    const entries = await api('GET', `/api/ar-ap?direction=1&partner_key=C:${customer.id}`);
    const settled = entries.find((e) => e.id === body.allocations[0].entry_id);
    assert.equal(settled.outstanding_cents, 0);
    assert.equal(entries.filter((e) => e.outstanding_cents === 6000).length, 1);
    assert.equal(await control('amount').inputValue(), '0.00');
    // The notice comes first; the list of open entries is read again after it.
    await control('allocations').locator('[data-role="pick"]').nth(1).waitFor({ state: 'detached' });
    assert.equal(await control('allocations').locator('[data-role="pick"]').count(), 1);
  });

  test('a receipt without allocations is an advance', async () => {
    await control('amount').fill('15');
    await control('save').click();
    assert.equal(await noticeText(page, 'ok'), '收付款单已保存');
    assert.equal(posted.at(-1).amount_cents, 1500);
    assert.deepEqual(posted.at(-1).allocations, []);
  });

  test('a return settled in one step is a refund: a payment of a positive amount with a negative allocation', async () => {
    await document(api, 'SAL_RET', seed.warehouse, customer, [line(seed.item, 1, 3000)]);
    await control('refresh').click();
    const row = control('entries').locator('tr', { hasText: '-30.00' });
    await row.locator('[data-role="settle-one"]').click();
    await dialog().waitFor();
    assert.equal(await dialog().locator('.confirm-text').textContent(), '本次退款金额（元，付给客户）');
    assert.equal(await dialog().locator('input').inputValue(), '30.00');
    await dialog().locator('input').fill('20');
    await dialog().locator('button', { hasText: '确定' }).click();
    await row.locator('td', { hasText: '-10.00' }).waitFor();
    const body = posted.at(-1);
    assert.equal(body.direction, -1);
    assert.equal(body.amount_cents, 2000);
    assert.equal(body.allocations[0].amount_cents, -2000);
  });

  test('a reversal adds a negative record that offers no reversal itself', async () => {
    const records = control('records').locator('tbody tr');
    const first = records.filter({ hasText: '100.00' });
    const settleNo = await first.locator('td').first().textContent();
    await first.locator('[data-role="reverse"]').click();
    await dialog().waitFor();
    assert.equal(await dialog().locator('.confirm-text').textContent(), `撤销收付款 ${settleNo}？`);
    await dialog().locator('button', { hasText: '确定' }).click();
    const negative = records.filter({ hasText: '-100.00' });
    await negative.waitFor();
    assert.equal(await negative.locator('[data-role="reverse"]').count(), 0);
  });

  test('payments list suppliers under their own keys', async () => {
    await control('direction').selectOption('-1');
    await control('partner').locator('option', { hasText: 'S001 五金批发' }).waitFor({ state: 'attached' });
    const values = await control('partner').locator('option').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(values.slice(1).map((v) => v.slice(0, 2)), ['S:']);
  });
});
