// A settled submission stays settled in every tab however many saves follow: tabs left on
// 销售订单 and 用户 all day, whose lost 下推 and 停用 another tab learnt, carry out the
// same acts done again after hundreds of other saves in the browser. Lost answers are made
// by dropping the answer after the server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');
const { notice, clearNotice, answerDialog } = require('../support/documents');
const { dropFirstAnswer, cutLookups, RETRY_QUESTION, NOT_KNOWN, outcome } = require('../support/lost');

// `count` saves one after another on the 计量单位 page's own form, each a submission of its
// own that the page settles. They are made cheap: the server's answer to each (the
// journal's word on its id, from this page's database) is given here, not by a write.
async function manySaves(page, count) {
  await openPage(page, 'unit', '计量单位');
  const database = await page.evaluate(() => fetch('/api/health').then((answer) => answer.json()).then((h) => h.database_id));
  await page.route('**/api/units', (route) => {
    const request = route.request();
    if (request.method() !== 'POST') return route.continue();
    const id = request.headers()['x-request-id'];
    return route.fulfill({
      status: 200, contentType: 'application/json', headers: { 'X-Request-Seen': id, 'X-Vantri-Database': database },
      body: JSON.stringify({ id: 9999, ...request.postDataJSON() }),
    });
  });
  await page.evaluate(async (n) => {
    const at = (role) => document.querySelector(`section.page [data-role="${role}"]`);
    const until = (done) => new Promise((resolve) => {
      const look = () => (done() ? resolve() : requestAnimationFrame(look));
      look();
    });
    for (let i = 0; i < n; i += 1) {
      at('add').click();
      await until(() => !at('form-card').hidden && at('form').querySelector('[data-field="code"]'));
      for (const [field, value] of [['code', `U${i}`], ['name', `单位${i}`]]) {
        const input = at('form').querySelector(`[data-field="${field}"]`);
        input.value = value;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
      at('save').click();
      await until(() => at('form-card').hidden);
    }
  }, count);
  await page.unroute('**/api/units');
}

describe('a settled submission stays settled all day', () => {
  let session;
  const api = (method, path, body) => session.api(method, path, body);

  before(async () => {
    session = await signedInStandalone('settled-all-day');
  });

  after(async () => {
    await session?.close();
  });

  test('tabs left on 销售订单 and 用户 carry out the 下推 and 停用 done again after more than 200 saves', async () => {
    const seed = await basics(api);
    const customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 100, 100)]);
    const order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 10, 100)]);
    await api('POST', '/api/users', { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
    const account = async () => (await api('GET', '/api/users')).find((u) => u.username === 'clerk');

    // Tab A stays on 销售订单, tab U on 用户; each loses the answer of its act and cannot ask.
    const orders = session.page;
    const users = await session.context.newPage();
    await users.goto(`${session.server.origin}/`);
    await users.locator('section.page h2').first().waitFor();
    const control = (page, name) => page.locator(`section.page [data-role="${name}"]`);
    const orderRow = orders.locator('section.page tr[data-id]', { hasText: order.doc_no });
    const userRow = users.locator('section.page table[data-table="users"] tr[data-id]', { hasText: 'clerk' });
    async function convertFour() {
      if (await control(orders, 'convert').isVisible()) await control(orders, 'convert-cancel').click();
      await orderRow.locator('[data-act="convert"]').click();
      await control(orders, 'convert-lines').locator('[data-role="convert-qty"]').fill('4');
      await control(orders, 'convert-submit').click();
    }
    const restoreLookups = [await cutLookups(orders), await cutLookups(users)];
    await openPage(orders, 'sales-orders', '销售订单');
    const conversions = await dropFirstAnswer(orders, '**/api/documents/*/convert');
    await convertFour();
    assert.equal(await answerDialog(orders, '取消'), RETRY_QUESTION);
    await notice(orders, 'error', NOT_KNOWN);
    await openPage(users, 'users', '用户');
    const toggles = await dropFirstAnswer(users, '**/api/users/*', { method: 'PUT' });
    await userRow.locator('[data-action="toggle"]', { hasText: '停用' }).click();
    assert.equal(await answerDialog(users, '取消'), RETRY_QUESTION);
    await notice(users, 'error', NOT_KNOWN);
    for (const restore of restoreLookups) await restore();

    // Another tab learns and tells both; another administrator enables the account again;
    // then a long day of saves in a further tab.
    const other = await session.context.newPage();
    await other.goto(`${session.server.origin}/`);
    await outcome(other, 'ok', /^(?=.*「下推」已由服务器保存)(?=.*「启用\/停用用户」已由服务器保存)/);
    const now = await account();
    const base = { username: now.username, display_name: now.display_name, role: now.role, active: now.active };
    await api('PUT', `/api/users/${now.id}`, { ...base, active: true, base });
    await manySaves(other, 210);
    await other.close();

    // The tabs never left their pages: the 下推 opened again from the list; the users' list
    // drawn again once another account is added.
    await clearNotice(orders);
    await convertFour();
    await notice(orders, 'ok', /^已生成销售出库单：XSCK\d{8}-\d{4}$/);
    await control(users, 'new').click();
    for (const [field, value] of [['username', 'helper'], ['display_name', '帮手'], ['password', 'Helper-pass-1']]) {
      await control(users, 'form').locator(`[data-field="${field}"]`).fill(value);
    }
    await control(users, 'save').click();
    await users.locator('section.page table[data-table="users"] tr[data-id]', { hasText: 'helper' }).waitFor();
    await userRow.locator('[data-action="toggle"]', { hasText: '停用' }).click();
    await userRow.locator('[data-action="toggle"]', { hasText: '启用' }).waitFor();

    for (const sent of [conversions, toggles]) {
      assert.equal(sent.length, 2);
      assert.notEqual(sent[1].id, sent[0].id);
    }
    assert.equal((await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty, '8');
    assert.equal((await account()).active, false);
  });
});
