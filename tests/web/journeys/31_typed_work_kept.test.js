// A form keeps what its user typed. Changed after a send whose answer was lost, a form is
// not put away when the page learns the earlier submission was saved: it keeps what it
// holds (and its local draft) as a new submission, and the page says the earlier one was
// saved. A fresh entry or order form books nothing its user did not type. "Saved" is said of a
// repeat only while the record still holds what the form sent. The template editor goes on
// from its own earlier save, never taking it for another person's. Lost answers are made by
// dropping the answer after the server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, line, document, sellingBasics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, answerDialog, answerShown, stockOf } = require('../support/documents');
const { dropFirstAnswer, cutLookups, cancelUnknown, NOT_KNOWN, outcome } = require('../support/lost');

const KEPT = /^此前的提交已由服务器保存为 .+；之后在表单中所做的修改尚未保存，已保留在表单中，再次保存即作为新的提交$/;

describe('forms keep what their user typed', () => {
  let session;
  let page;
  let seed;
  let customer;
  const api = (method, path, body) => session.api(method, path, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  // Documents of `type` whose remark holds `remark`, as "quantity status".
  async function documents(type, remark) {
    const { rows } = await api('GET', `/api/documents?doc_type=${type}&page=1&keyword=${encodeURIComponent(remark)}`);
    return rows.map((row) => `${row.total_qty} ${row.status}`).sort();
  }

  // Presses `press` while the answer of the `method` write to `path` is lost and the server
  // cannot be asked, answers 取消 (`cancel` answers what follows), then lets the page ask again.
  async function pressLosingTheAnswer(path, press, { cancel, method = 'POST' } = {}) {
    let lost;
    if (cancel) {
      lost = { sent: await dropFirstAnswer(page, path, { method }), restoreLookups: await cutLookups(page) };
      await press();
      await cancel();
    } else {
      lost = await cancelUnknown(page, path, { click: press }, { method });
    }
    await lost.restoreLookups();
    await page.unroute(path);
    return lost.sent;
  }

  before(async () => {
    session = await signedInStandalone('typed-work-kept');
    page = session.page;
    ({ seed, customer } = await sellingBasics(api));
  });

  after(async () => {
    await session?.close();
  });

  test('a form changed after its lost send keeps its content on 刷新, and the page says the earlier one was saved', async () => {
    const order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 10, 100)]);
    const cases = [
      {
        key: 'other-in', title: '其他入库', path: '**/api/documents', said: /「其他入库单」已由服务器保存为 QTRK/,
        async first() {
          await control('remark').fill('改后入库');
          await setLine(page, 0, { qty: '3', price: '1.00' });
          await button(page, 'save-approve').click();
        },
        async change() {
          await control('remark').fill('改后入库，数量与单价都改了');
          await setLine(page, 0, { qty: '30', price: '2.50' });
        },
        kept: async () => [await control('remark').inputValue(), await page.locator('[data-col="qty"]').first().inputValue()],
        held: ['改后入库，数量与单价都改了', '30'],
        again: () => button(page, 'save-approve').click(),
        againSaid: /^已保存并审核：QTRK\d{8}-\d{4}$/,
        booked: () => documents('OTH_IN', '改后入库'),
        expected: ['3 APPROVED', '30 APPROVED'],
      },
      {
        key: 'stocktake', title: '库存盘点', path: '**/api/documents', said: /「盘点调整单」已由服务器保存为 PDD/,
        async first() {
          await control('remark').fill('改后盘点');
          await setLine(page, 0, { qty: '90' });
          await button(page, 'save-approve').click();
        },
        async change() {
          await control('remark').fill('改后盘点，又数了一遍');
          await setLine(page, 0, { qty: '95' });
        },
        kept: async () => [await control('remark').inputValue(), await page.locator('[data-col="qty"]').first().inputValue()],
        held: ['改后盘点，又数了一遍', '95'],
        again: () => button(page, 'save-approve').click(),
        againSaid: /^已保存并审核：PDD\d{8}-\d{4}$/,
        booked: () => documents('STK_CNT', '改后盘点'),
        expected: ['90 APPROVED', '95 APPROVED'],
      },
      {
        key: 'ar-ap', title: '收付款', path: '**/api/settlements', said: /「收付款单」已由服务器保存为 收付款单 SK/,
        async first() {
          await control('partner').selectOption({ label: 'C001 华联超市' });
          await control('amount').fill('7.00');
          await control('save').click();
        },
        async cancel() {
          await answerShown(page, '是否重试本次提交？', '取消');
          assert.equal(await answerDialog(page, '知道了'), NOT_KNOWN);
        },
        async change() {
          await control('amount').fill('9.00');
          await control('note').fill('改后收款');
        },
        kept: async () => [await control('note').inputValue(), await control('amount').inputValue()],
        held: ['改后收款', '9.00'],
        again: () => control('save').click(),
        againSaid: '收付款单已保存',
        booked: async () => (await api('GET', '/api/settlements?direction=1')).map((r) => r.amount_cents).sort(),
        expected: [700, 900],
      },
      {
        key: 'sales-orders', title: '销售订单', path: '**/api/documents/*/convert', said: /「下推」已由服务器保存为 XSCK/,
        async first() {
          await page.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
          await control('convert-lines').locator('[data-role="convert-qty"]').fill('2');
          await control('convert-submit').click();
        },
        async change() {
          await control('convert-lines').locator('[data-role="convert-qty"]').fill('3');
        },
        kept: async () => [await control('convert').isVisible(), await control('convert-lines').locator('[data-role="convert-qty"]').inputValue()],
        held: [true, '3'],
        again: () => control('convert-submit').click(),
        againSaid: /^已生成销售出库单：XSCK\d{8}-\d{4}$/,
        booked: async () => (await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty,
        expected: '5',
      },
    ];
    for (const c of cases) {
      await openEntryPage(page, c.key, c.title);
      await clearNotice(page);
      await pressLosingTheAnswer(c.path, c.first, { cancel: c.cancel });
      await c.change();

      await control('refresh').click();
      await outcome(page, 'ok', c.said);
      await notice(page, 'error', KEPT);
      assert.deepEqual(await c.kept(), c.held, c.key);

      // A count is counted again against the book its own first save left.
      if (c.key === 'stocktake') await setLine(page, 0, { qty: '95' });
      await clearNotice(page);
      await c.again();
      await notice(page, 'ok', c.againSaid);
      assert.deepEqual(await c.booked(), c.expected, c.key);
    }
  });

  test('a changed form\'s local draft outlives the saved submission at a reload and is saved as a new one', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    await pressLosingTheAnswer('**/api/documents', async () => {
      await control('remark').fill('重载之前');
      await setLine(page, 0, { qty: '4', price: '1.00' });
      await button(page, 'save-approve').click();
    });
    await control('remark').fill('重载之前，又改了');
    await setLine(page, 0, { qty: '40', price: '3.00' });

    // The reload keeps the form as its local draft, offered on the page it comes back to;
    // the page learns the receipt was saved.
    await page.reload();
    assert.match(await answerDialog(page, '恢复'), /^发现「其他入库」未提交的本地草稿/);
    await outcome(page, 'ok', /「其他入库单」已由服务器保存为 QTRK/);
    assert.equal(await control('remark').inputValue(), '重载之前，又改了');
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/);
    assert.deepEqual(await documents('OTH_IN', '重载之前'), ['4 APPROVED', '40 APPROVED']);
  });

  test('a fresh 盘点, 其他入库 or 销售订单 form asks for what its user did not type, also right after a save', async () => {
    const stock = () => stockOf(api, seed.item.id);
    const orders = async () => (await api('GET', '/api/documents?doc_type=SAL_ORDER&page=1')).total_count;
    const cases = [
      { key: 'stocktake', title: '库存盘点', asked: ['请填写第 1 行的实盘数量'], fill: { qty: '7' }, press: 'save-approve',
        saved: /^已保存并审核：PDD/, booked: stock },
      { key: 'other-in', title: '其他入库', asked: ['请填写第 1 行的数量', '请填写第 1 行的单价'], fill: { qty: '2', price: '1.50' },
        press: 'save-approve', saved: /^已保存并审核：QTRK/, booked: stock },
      // The customer chosen, the order line left as drawn.
      { key: 'sales-orders', title: '销售订单', asked: ['请填写第 1 行的数量', '请填写第 1 行的单价'], fill: { qty: '2', price: '1.50' },
        press: 'save-confirm', saved: /^订单已确认：/, booked: orders, partner: 'C001 华联超市',
        async set(values) {
          const row = control('lines').locator('tr').first();
          await row.locator('[data-role="qty"]').fill(values.qty);
          if (values.price !== undefined) await row.locator('[data-role="price"]').fill(values.price);
        } },
    ];
    for (const c of cases) {
      const set = c.set || ((values) => setLine(page, 0, values));
      await openEntryPage(page, c.key, c.title);
      if (c.partner) await control('partner').selectOption({ label: c.partner });
      const before = await c.booked();
      // Untouched, then with only the quantity typed where a price is asked too.
      for (const [i, asked] of c.asked.entries()) {
        if (i === 1) await set({ qty: c.fill.qty });
        await clearNotice(page);
        await button(page, c.press).click();
        await notice(page, 'error', asked);
      }
      assert.equal(await c.booked(), before, c.key);

      await set(c.fill);
      await clearNotice(page);
      await button(page, c.press).click();
      await notice(page, 'ok', c.saved);
      const after = await c.booked();
      assert.notEqual(after, before, c.key);
      // The form drawn after the save, pressed at once, books nothing.
      if (c.partner) await control('partner').selectOption({ label: c.partner });
      await clearNotice(page);
      await button(page, c.press).click();
      await notice(page, 'error', c.asked[0]);
      assert.equal(await c.booked(), after, c.key);
    }
  });

  test('a kept 客户 or 系统参数 form after another user changed the record: the repeat says so and the next save stores the form', async () => {
    const shop = await create(api, '/api/customers', { code: 'C101', name: '东街小店', credit_limit_cents: 0, status: true });
    const settings = await api('GET', '/api/settings');
    const { cost_basis_changed_at: _, ...values } = settings;
    await api('PUT', '/api/settings', { ...values, company: { ...settings.company, name: '岚跃商行' }, base: settings });
    const settingsForm = () => page.locator('section.page form[data-role="settings"]');
    const cases = [
      {
        what: '客户', path: '**/api/customers/*', told: /「保存资料」已由服务器保存/,
        async open() {
          await reopenPage(page, 'customer', '客户');
          await page.locator('section.page tbody[data-role="rows"] tr', { hasText: 'C101' }).locator('[data-role="edit"]').click();
        },
        box: () => control('form').locator('[data-field="name"]'),
        typed: '东街小店二号',
        save: () => control('save').click(),
        async putBack() {
          const now = (await api('GET', '/api/customers')).find((c) => c.id === shop.id);
          await api('PUT', `/api/customers/${shop.id}`, { ...now, name: '东街小店', base: { ...now } });
        },
        changed: '本次提交此前已保存，但该记录此后已被修改：本次未保存，表单内容已保留，再次保存即作为新的提交',
        saved: () => control('form-card').waitFor({ state: 'hidden' }),
        stored: async () => (await api('GET', '/api/customers')).find((c) => c.id === shop.id).name,
      },
      {
        what: '系统参数', path: '**/api/settings', told: /「保存系统参数」已由服务器保存/,
        open: () => reopenPage(page, 'settings', '系统参数'),
        box: () => settingsForm().locator('[data-field="company_name"]'),
        typed: '岚跃商行二店',
        save: () => settingsForm().locator('button[type="submit"]').click(),
        async putBack() {
          const now = await api('GET', '/api/settings');
          const { cost_basis_changed_at: __, ...kept } = now;
          await api('PUT', '/api/settings', { ...kept, company: { ...now.company, name: '岚跃商行' }, base: now });
        },
        changed: '本次提交此前已保存，但系统参数此后已被修改：本次未保存，表单内容已保留，再次保存即作为新的提交',
        saved: () => notice(page, 'ok', '系统参数已保存'),
        stored: async () => (await api('GET', '/api/settings')).company.name,
      },
    ];
    for (const c of cases) {
      await c.open();
      await c.box().fill(c.typed);
      await clearNotice(page);
      await pressLosingTheAnswer(c.path, c.save, { method: 'PUT' });

      // Another tab tells the outcome; another administrator then puts the old value back.
      const other = await session.context.newPage();
      await other.goto(`${session.server.origin}/`);
      await outcome(other, 'ok', c.told);
      await other.close();
      await c.putBack();

      // The same content saved again in the kept form is the repeat of what the record no longer holds.
      await clearNotice(page);
      await c.save();
      await notice(page, 'error', c.changed);
      assert.equal(await c.box().inputValue(), c.typed, c.what);
      await clearNotice(page);
      await c.save();
      await c.saved();
      assert.equal(await c.stored(), c.typed, c.what);
    }
  });

  test('the template editor goes on from its own lost save: a new edit is saved by the press after the page learnt it, and 刷新 keeps it', async () => {
    const [target] = await api('GET', '/api/print/targets');
    const cases = [
      { code: 'TPL-A', refresh: false },
      { code: 'TPL-B', refresh: true },
    ];
    for (const c of cases) {
      const tmpl = await api('POST', '/api/print-templates', {
        name: `模板 ${c.code}`, code: c.code, target_type: target.type, target_key: target.key, margin_mm: 12,
        header_text: '原页眉', footer_text: '原页脚', columns: target.builtin.columns,
      });
      await reopenPage(page, 'print-templates', '打印模板');
      await page.locator('section.page table[data-table="templates"] tr', { hasText: c.code }).locator('[data-action="edit"]').click();
      await control('editor').waitFor();
      await control('footer_text').fill('第一次的页脚');
      await clearNotice(page);
      await pressLosingTheAnswer('**/api/print-templates/*', () => control('save').click(), { method: 'PUT' });

      await control('header_text').fill('之后的页眉');
      await clearNotice(page);
      if (c.refresh) {
        await control('refresh').click();
        const said = await notice(page, 'ok', /^已按模板现在保存的内容（含你此前已保存的修改）更新编辑器/);
        assert.doesNotMatch(said, /他人/);
        assert.equal(await control('header_text').inputValue(), '之后的页眉');
        await clearNotice(page);
      }
      // Pressed before the page learnt what became of the lost save, the editor first learns
      // it and goes on from it, saving nothing yet.
      if (!c.refresh) {
        await control('save').click();
        const said = await notice(page, 'ok', /^已按模板现在保存的内容（含你此前已保存的修改）更新编辑器/);
        assert.doesNotMatch(said, /他人/);
        assert.equal((await api('GET', `/api/print-templates/${tmpl.id}`)).header_text, '原页眉');
        await clearNotice(page);
      }
      await control('save').click();
      await notice(page, 'ok', '模板已保存');
      const stored = await api('GET', `/api/print-templates/${tmpl.id}`);
      assert.deepEqual([stored.header_text, stored.footer_text, stored.version], ['之后的页眉', '第一次的页脚', tmpl.version + 2], c.code);
    }
  });
});
