// What a form does once the outcome of its lost submission is known. Learnt in its own
// tab, a saved submission takes its form away (a fresh entry form, the receipt form
// cleared, the 下推 panel closed), so the same press books nothing more; a form drawn
// afresh after the outcome was told, in any tab, is a new submission, carried out even
// with the same content; an edited draft whose approval's answer was lost is approved as
// stored, its approval (with its credit confirmation) sent again under the same id. Lost
// answers are made by dropping the answer after the server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, line, document, sellingBasics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, listRow, answerDialog, answerShown, stockOf } = require('../support/documents');
const { dropFirstAnswer, cutLookups, RETRY_QUESTION, NOT_KNOWN, outcome } = require('../support/lost');

const DOC_NO = /[A-Z]{4}\d{8}-\d{4}/;

describe('forms after the outcome of their submission is known', () => {
  let session;
  let page;
  let seed;
  let customer;
  const api = (method, path, body) => session.api(method, path, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  before(async () => {
    session = await signedInStandalone('forms-after-outcome');
    page = session.page;
    ({ seed, customer } = await sellingBasics(api));
  });

  after(async () => {
    await session?.close();
  });

  test('刷新 as the words say after a lost save: the saved receipt takes its form away, and the same press books nothing', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    await control('remark').fill('按提示刷新');
    await setLine(page, 0, { qty: '5', price: '1.00' });
    const sent = await dropFirstAnswer(page, '**/api/documents');
    const restoreLookups = await cutLookups(page);
    await button(page, 'save-approve').click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await restoreLookups();

    await button(page, 'refresh').click();
    const text = await outcome(page, 'ok', /^此前未确认结果的提交：「其他入库单」已由服务器保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/);
    await listRow(page, text.match(DOC_NO)[0]).waitFor();
    await page.waitForFunction(() => document.querySelector('section.page [data-role="remark"]').value === '');
    // The same press on the fresh form sends what that form holds, not the saved receipt.
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await page.locator('#notice.ok, #notice.error').waitFor();
    await page.unroute('**/api/documents');
    assert.deepEqual(sent.filter((s) => s.body.remark === '按提示刷新').map((s) => s.id), [sent[0].id]);
    assert.ok(sent.slice(1).every((s) => s.id !== sent[0].id));
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent('按提示刷新')}`);
    assert.deepEqual(rows.map((row) => `${row.doc_no} ${row.total_qty} ${row.status}`), [`${text.match(DOC_NO)[0]} 5 APPROVED`]);
  });

  test('刷新 after a lost 收款 or 下推: once the server says it saved it, the receipt form is cleared or the panel closed', async () => {
    const order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 10, 100)]);
    const cases = [
      {
        key: 'ar-ap', title: '收付款', path: '**/api/settlements', said: /「收付款单」已由服务器保存为 收付款单 SK\d{8}-\d{4}$/,
        act: async () => {
          await control('partner').selectOption({ label: 'C001 华联超市' });
          await control('amount').fill('7.00');
          await control('save').click();
          await answerShown(page, '是否重试本次提交？', '取消');
          assert.equal(await answerDialog(page, '知道了'), NOT_KNOWN);
        },
        putAway: () => page.waitForFunction(() => document.querySelector('section.page [data-role="amount"]').value === '0.00'),
        again: async () => {
          await control('save').click();
          assert.equal(await answerDialog(page, '知道了'), '请输入大于 0 的金额');
        },
        booked: async () => (await api('GET', '/api/settlements?direction=1')).filter((r) => r.amount_cents === 700).length,
      },
      {
        key: 'sales-orders', title: '销售订单', path: '**/api/documents/*/convert', said: /「下推」已由服务器保存为 XSCK\d{8}-\d{4}/,
        act: async () => {
          await page.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
          await control('convert-lines').locator('[data-role="convert-qty"]').fill('2');
          await control('convert-submit').click();
          assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
          await notice(page, 'error', NOT_KNOWN);
        },
        putAway: () => control('convert').waitFor({ state: 'hidden' }),
        again: async () => {},
        booked: async () => Number((await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty) / 2,
      },
    ];
    for (const c of cases) {
      await reopenPage(page, c.key, c.title);
      const sent = await dropFirstAnswer(page, c.path);
      const restoreLookups = await cutLookups(page);
      await c.act();
      await restoreLookups();
      await control('refresh').click();
      await outcome(page, 'ok', c.said);
      await c.putAway();
      await c.again();
      await page.unroute(c.path);
      assert.equal(sent.length, 1, c.key);
      assert.equal(await c.booked(), 1, c.key);
    }
  });

  test('after another tab learnt what became of lost acts, the same acts done again are carried out: 停用, 收款, 下推', async () => {
    await api('POST', '/api/users', { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
    const account = async () => (await api('GET', '/api/users')).find((u) => u.username === 'clerk');
    const userRow = page.locator('section.page table[data-table="users"] tr[data-id]', { hasText: 'clerk' });
    const order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 10, 100)]);
    const orderRow = page.locator('section.page tr[data-id]', { hasText: order.doc_no });
    async function receipt() {
      await control('partner').selectOption({ label: 'C001 华联超市' });
      await control('amount').fill('15.00');
      await control('save').click();
    }
    async function convertFour() {
      if (await control('convert').isVisible()) await control('convert-cancel').click();
      await orderRow.locator('[data-act="convert"]').click();
      await control('convert-lines').locator('[data-role="convert-qty"]').fill('4');
      await control('convert-submit').click();
    }

    // In this tab each answer is lost and the server not asked: the outcomes are not known.
    const restoreLookups = await cutLookups(page);
    await reopenPage(page, 'users', '用户');
    const toggles = await dropFirstAnswer(page, '**/api/users/*', { method: 'PUT' });
    await userRow.locator('[data-action="toggle"]', { hasText: '停用' }).click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await openPage(page, 'ar-ap', '收付款');
    const receipts = await dropFirstAnswer(page, '**/api/settlements');
    await receipt();
    await answerShown(page, '是否重试本次提交？', '取消');
    assert.equal(await answerDialog(page, '知道了'), NOT_KNOWN);
    await openPage(page, 'sales-orders', '销售订单');
    const conversions = await dropFirstAnswer(page, '**/api/documents/*/convert');
    await convertFour();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);

    // Another tab of the same user learns and tells all three; another administrator then
    // enables the account again.
    const other = await session.context.newPage();
    await other.goto(`${session.server.origin}/`);
    await outcome(other, 'ok', /^(?=.*「下推」已由服务器保存)(?=.*「收付款单」已由服务器保存)(?=.*「启用\/停用用户」已由服务器保存)/);
    await other.close();
    await restoreLookups();
    const now = await account();
    const base = { username: now.username, display_name: now.display_name, role: now.role, active: now.active };
    await api('PUT', `/api/users/${now.id}`, { ...base, active: true, base });

    // This tab, the 下推 panel opened again, the receipts and users pages opened again.
    await clearNotice(page);
    await convertFour();
    await notice(page, 'ok', /^已生成销售出库单：XSCK\d{8}-\d{4}$/);
    await reopenPage(page, 'ar-ap', '收付款');
    await clearNotice(page);
    await receipt();
    await notice(page, 'ok', '收付款单已保存');
    await reopenPage(page, 'users', '用户');
    await userRow.locator('[data-action="toggle"]', { hasText: '停用' }).click();
    await userRow.locator('[data-action="toggle"]', { hasText: '启用' }).waitFor();
    await page.unroute('**/api/users/*');
    await page.unroute('**/api/settlements');
    await page.unroute('**/api/documents/*/convert');

    for (const sent of [conversions, receipts, toggles]) {
      assert.equal(sent.length, 2);
      assert.notEqual(sent[1].id, sent[0].id);
    }
    assert.equal((await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty, '8');
    assert.equal((await api('GET', '/api/settlements?direction=1')).filter((r) => r.amount_cents === 1500).length, 2);
    assert.equal((await account()).active, false);
  });

  test('an edited draft whose approval\'s answer was lost is approved again as its repeat: a sale confirmed over the credit limit, an order', async () => {
    const small = await create(api, '/api/customers', { code: 'C002', name: '赊账小店', credit_limit_cents: 1000, status: true });
    const cases = [
      { key: 'sales', title: '销售出库', type: 'SAL_OUT', partner: small, press: 'save-approve', credit: true,
        qty: (at) => setLine(page, 0, { qty: at }), done: '本次提交此前已保存：已保存并审核', status: 'APPROVED' },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', partner: customer, press: 'save-confirm', credit: false,
        qty: (at) => control('lines').locator('tr').first().locator('[data-role="qty"]').fill(at),
        done: '本次提交此前已保存：订单已确认', status: 'APPROVED' },
    ];
    for (const c of cases) {
      const draft = await document(api, c.type, seed.warehouse, c.partner, [line(seed.item, 2, 1000)], { draft: true });
      await openEntryPage(page, c.key, c.title);
      await listRow(page, draft.doc_no).locator('[data-act="edit"]').click();
      await page.waitForFunction(() => !document.querySelector('section.page [data-role="cancel-edit"]').hidden);
      await c.qty('3');
      const stockBefore = Number(await stockOf(api, seed.item.id));

      const approvals = (url) => url.pathname === `/api/documents/${draft.id}/approve`;
      const sent = await dropFirstAnswer(page, approvals, { when: (body) => !c.credit || body.credit_excess_cents !== undefined });
      const puts = [];
      const countPuts = (request) => {
        if (request.method() === 'PUT' && new URL(request.url()).pathname === `/api/documents/${draft.id}`) puts.push(request);
      };
      page.on('request', countPuts);
      const restoreLookups = await cutLookups(page);
      await clearNotice(page);
      await button(page, c.press).click();
      if (c.credit) await answerShown(page, '仍要继续审核吗？', '继续出库');
      assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION, c.type);
      await notice(page, 'error', NOT_KNOWN);

      await clearNotice(page);
      await button(page, c.press).click();
      await notice(page, 'ok', c.done);
      await restoreLookups();
      await page.unroute(approvals);
      page.off('request', countPuts);
      assert.equal(puts.length, 1, c.type);
      const confirmed = c.credit ? sent.slice(1) : sent;
      if (c.credit) assert.equal(sent[0].body.credit_excess_cents, undefined);
      assert.equal(confirmed.length, 2, c.type);
      assert.equal(confirmed[1].id, confirmed[0].id, c.type);
      assert.deepEqual(confirmed[1].body, confirmed[0].body, c.type);
      const stored = await api('GET', `/api/documents/${draft.id}`);
      assert.equal(stored.status, c.status, c.type);
      assert.equal(stored.lines[0].qty, '3', c.type);
      assert.equal(Number(await stockOf(api, seed.item.id)), stockBefore - (c.type === 'SAL_OUT' ? 3 : 0), c.type);
    }
  });
});
