// A form knows its own saves: a save refused because of the version the form's own lost
// save made goes on from that save and stores what was typed since (a stored draft, the
// settings, a new account). A password typed differently after a lost save is saved, never
// answered as saved before. A sale and a sales order ask for a price left empty and confirm
// a price of 0. Lost answers are made by dropping the answer after the server committed
// the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { reopenPage, newContext } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, line, document, sellingBasics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, answerShown } = require('../support/documents');
const { pressLosingTheAnswer, pressLearningTheEarlierSave } = require('../support/lost');

describe('forms know their own saves', () => {
  let session;
  let page;
  let seed;
  let customer;
  const api = (method, path, body) => session.api(method, path, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  // Whether `username` signs in with `password`.
  async function signsIn(username, password) {
    const check = await newContext(session.browser);
    const login = await check.request.post(`${session.server.origin}/api/login`, {
      headers: { 'X-API-Version': '1' }, data: { username, password },
    });
    await check.close();
    return login.status() === 200;
  }

  before(async () => {
    session = await signedInStandalone('own-saves');
    page = session.page;
    ({ seed, customer } = await sellingBasics(api));
  });

  after(async () => {
    await session?.close();
  });

  test('a stored draft edited again after its own lost save is saved from its form, also after 刷新', async () => {
    const cases = [
      { key: 'other-in', title: '其他入库', type: 'OTH_IN', partner: null, press: 'save-approve', saved: '已保存并审核', refresh: false },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', partner: customer, press: 'save-confirm', saved: '订单已确认', refresh: true },
    ];
    for (const c of cases) {
      const draft = await document(api, c.type, seed.warehouse, c.partner, [line(seed.item, 2, 150)], { draft: true });
      await openEntryPage(page, c.key, c.title);
      await page.locator('section.page tr[data-id]', { hasText: draft.doc_no }).locator('[data-act="edit"]').click();
      await control('cancel-edit').waitFor();
      await control('remark').fill('第一次修改');
      await clearNotice(page);
      await pressLosingTheAnswer(page, '**/api/documents/*', () => button(page, c.press).click(), 'PUT');

      await control('remark').fill('第二次修改');
      if (c.refresh) {
        // The page says the earlier save was stored, and keeps the form.
        await control('refresh').click();
        await page.locator('#notice', { hasText: '已由服务器保存' }).waitFor();
        assert.equal(await control('remark').inputValue(), '第二次修改');
      } else {
        await pressLearningTheEarlierSave(page, () => button(page, c.press).click());
        assert.equal(await control('remark').inputValue(), '第二次修改');
      }
      await clearNotice(page);
      await button(page, c.press).click();
      await notice(page, 'ok', c.saved);
      const stored = await api('GET', `/api/documents/${draft.id}`);
      assert.deepEqual([stored.remark, stored.status], ['第二次修改', 'APPROVED'], c.key);
    }
  });

  test('系统参数 corrected after its own lost save stores the correction', async () => {
    const form = () => page.locator('section.page form[data-role="settings"]');
    const name = () => form().locator('[data-field="company_name"]');
    await reopenPage(page, 'settings', '系统参数');
    await name().fill('第一次的名称');
    await clearNotice(page);
    await pressLosingTheAnswer(page, '**/api/settings', () => form().locator('button[type="submit"]').click(), 'PUT');

    await name().fill('改正后的名称');
    await pressLearningTheEarlierSave(page, () => form().locator('button[type="submit"]').click());
    assert.equal(await name().inputValue(), '改正后的名称');
    await clearNotice(page);
    await form().locator('button[type="submit"]').click();
    await notice(page, 'ok', '系统参数已保存');
    assert.equal(await name().inputValue(), '改正后的名称');
    assert.equal((await api('GET', '/api/settings')).company.name, '改正后的名称');
  });

  test('a 客户, 商品分类 or 用户 record corrected after its own lost save stores the correction', async () => {
    await create(api, '/api/customers', { code: 'C201', name: '西街小店', credit_limit_cents: 0, status: true });
    const category = await api('POST', '/api/item-categories', { parent_id: 0, name: '五金', sort_order: 0, status: true });
    await api('POST', '/api/users', { username: 'op4', display_name: '操作员四', role: 'operator', active: true, password: 'Op4-pass-0' });
    const cases = [
      { key: 'customer', title: '客户', row: 'C201', edit: '[data-role="edit"]', path: '**/api/customers/*', field: '[data-field="name"]',
        stored: async () => (await api('GET', '/api/customers')).find((c) => c.code === 'C201').name },
      { key: 'item-categories', title: '商品分类', row: '五金', edit: '[data-role="edit"]', path: '**/api/item-categories/*', field: '[data-role="name"]',
        stored: async () => (await api('GET', '/api/item-categories')).find((c) => c.id === category.id).name },
      { key: 'users', title: '用户', row: 'op4', edit: '[data-action="edit"]', path: '**/api/users/*', field: '[data-field="display_name"]',
        stored: async () => (await api('GET', '/api/users')).find((u) => u.username === 'op4').display_name },
    ];
    for (const c of cases) {
      await reopenPage(page, c.key, c.title);
      await page.locator('section.page tr', { hasText: c.row }).locator(c.edit).click();
      const box = control('form-card').locator(c.field);
      await box.fill('第一次的名称');
      await clearNotice(page);
      await pressLosingTheAnswer(page, c.path, () => control('save').click(), 'PUT');

      await box.fill('改正后的名称');
      await pressLearningTheEarlierSave(page, () => control('save').click());
      await clearNotice(page);
      await control('save').click();
      await control('form-card').waitFor({ state: 'hidden' });
      assert.equal(await c.stored(), '改正后的名称', c.key);
    }
  });

  test('a password corrected after a lost 重置口令 or 新建用户 is the one saved', async () => {
    await api('POST', '/api/users', { username: 'op1', display_name: '操作员', role: 'operator', active: true, password: 'Op1-pass-0' });
    const field = (name) => page.locator(`section.page [data-field="${name}"]`);
    const userRow = (username) => page.locator('section.page table[data-table="users"] tr[data-id]', { hasText: username });
    const cases = [
      {
        username: 'op1', path: '**/api/users/*', method: 'PUT',
        open: () => userRow('op1').locator('[data-action="password"]').click(),
      },
      {
        username: 'op2', path: '**/api/users', method: 'POST',
        async open() {
          await control('new').click();
          await field('username').fill('op2');
        },
      },
    ];
    for (const c of cases) {
      await reopenPage(page, 'users', '用户');
      await c.open();
      await field('password').fill('First-pass-1');
      await clearNotice(page);
      await pressLosingTheAnswer(page, c.path, () => control('save').click(), c.method);

      await field('password').fill('Second-pass-2');
      await pressLearningTheEarlierSave(page, () => control('save').click());
      await clearNotice(page);
      await control('save').click();
      await control('form-card').waitFor({ state: 'hidden' });
      assert.doesNotMatch(await page.locator('#notice').textContent(), /此前已保存/, c.username);
      assert.deepEqual([await signsIn(c.username, 'Second-pass-2'), await signsIn(c.username, 'First-pass-1')], [true, false], c.username);
    }
  });

  test('a sale, a sales order and its 下推 ask for a price left as drawn and confirm a price of 0', async () => {
    const sales = async (type) => (await api('GET', `/api/documents?doc_type=${type}&page=1`)).rows.filter((r) => r.status === 'APPROVED').length;
    const cases = [
      { key: 'sales', title: '销售出库', type: 'SAL_OUT', press: 'save-approve', act: '审核', saved: /^已保存并审核：XSCK/, partner: 'partner-select',
        set: (values) => setLine(page, 0, values) },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', press: 'save-confirm', act: '确认', saved: /^订单已确认：/, partner: 'partner',
        set: async (values) => {
          const row = control('lines').locator('tr').first();
          if (values.qty !== undefined) await row.locator('[data-role="qty"]').fill(values.qty);
          if (values.price !== undefined) await row.locator('[data-role="price"]').fill(values.price);
        } },
    ];
    for (const c of cases) {
      await openEntryPage(page, c.key, c.title);
      await control(c.partner).selectOption({ label: 'C001 华联超市' });
      const before = await sales(c.type);
      await c.set({ qty: '2' });
      await clearNotice(page);
      await button(page, c.press).click();
      await notice(page, 'error', '请填写第 1 行的单价');

      // A price of 0 typed is asked about: 返回修改 books nothing.
      await c.set({ price: '0' });
      await button(page, c.press).click();
      await answerShown(page, `第 1 行的单价为 0`, '返回修改');
      assert.equal(await sales(c.type), before, c.key);
      await button(page, c.press).click();
      await answerShown(page, `第 1 行的单价为 0`, `按 0 元${c.act}`);
      await notice(page, 'ok', c.saved);
      assert.equal(await sales(c.type), before + 1, c.key);
    }

    // The order confirmed at 0 is converted at 0 only when its user says so.
    const order = (await api('GET', '/api/documents?doc_type=SAL_ORDER&page=1')).rows.find((r) => r.status === 'APPROVED');
    const issued = await sales('SAL_OUT');
    await page.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
    await control('convert-submit').click();
    await answerShown(page, '第 1 行的单价为 0', '返回修改');
    assert.equal(await sales('SAL_OUT'), issued);
    await control('convert-lines').locator('[data-role="convert-price"]').fill('3.00');
    await clearNotice(page);
    await control('convert-submit').click();
    await notice(page, 'ok', /^已生成销售出库单：XSCK/);
    assert.equal(await sales('SAL_OUT'), issued + 1);
  });
});
