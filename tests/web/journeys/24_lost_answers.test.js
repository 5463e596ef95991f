// Submissions whose answer is lost after the server committed them: the first answer is
// dropped on its way back (the request reached the server and was booked), the page asks
// whether to send it again, and what the user does next books nothing twice and is told
// what the server holds.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, noticeText } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document, costDifference } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, answerDialog } = require('../support/documents');
const { dropFirstAnswer: dropAnswer, cutLookups, failReads } = require('../support/lost');

describe('lost answers', () => {
  let session;
  let page;
  let seed;
  let customer;
  const api = (method, path, body) => session.api(method, path, body);

  const dropFirstAnswer = (path) => dropAnswer(page, path);

  before(async () => {
    session = await signedInStandalone('lost-answers');
    page = session.page;
    seed = await basics(api);
    customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 10, 1000)]);
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 1, 6000)]);
  });

  after(async () => {
    await session?.close();
  });

  test('a receipt retried after its answer was lost is booked once and the page says it was saved before', async () => {
    await openPage(page, 'ar-ap', '收付款');
    const control = (name) => page.locator(`section.page [data-role="${name}"]`);
    await control('partner').selectOption({ label: 'C001 华联超市' });
    const pick = control('allocations').locator('[data-role="pick"]');
    await pick.waitFor();
    await control('amount').fill('20.00');
    await pick.check();
    await control('allocations').locator('[data-role="share"]').fill('20.00');
    const sent = await dropFirstAnswer('**/api/settlements');
    await control('save').click();
    assert.equal(await answerDialog(page, '重试'), '网络连接失败，请检查网络后重试。是否重试本次提交？');
    assert.match(await noticeText(page, 'ok'), /^本次收付款此前已保存为 SK\d{8}-0001$/);
    await page.unroute('**/api/settlements');

    assert.equal(sent.length, 2);
    assert.deepEqual(sent[1].body, sent[0].body);
    assert.equal(typeof sent[0].body.request_id, 'string');
    const receipts = await api('GET', '/api/settlements?direction=1');
    assert.equal(receipts.length, 1);
    const [entry] = await api('GET', `/api/ar-ap?direction=1&partner_key=C:${customer.id}`);
    assert.equal(entry.settled_cents, 2000);
    assert.equal(entry.outstanding_cents, 4000);
  });

  test('a conversion retried after its answer was lost converts once', async () => {
    const order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 4, 1000)]);
    const issuesBefore = (await api('GET', '/api/documents?doc_type=SAL_OUT&page=1')).total_count;
    await openPage(page, 'sales-orders', '销售订单');
    await page.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
    const qty = page.locator('section.page [data-role="convert-lines"] [data-role="convert-qty"]');
    await qty.fill('1');
    const sent = await dropFirstAnswer('**/api/documents/*/convert');
    await page.locator('section.page [data-role="convert-submit"]').click();
    assert.equal(await answerDialog(page, '重试'), '网络连接失败，请检查网络后重试。是否重试本次提交？');
    assert.match(await noticeText(page, 'ok'), /^本次下推此前已完成：XSCK\d{8}-\d{4}$/);
    await page.unroute('**/api/documents/*/convert');

    assert.equal(sent.length, 2);
    assert.deepEqual(sent[1].body, sent[0].body);
    const stored = await api('GET', `/api/documents/${order.id}`);
    assert.equal(stored.lines[0].converted_qty, '1');
    assert.equal((await api('GET', '/api/documents?doc_type=SAL_OUT&page=1')).total_count, issuesBefore + 1);
  });

  test('a save cancelled after its answer was lost is sent again under its id, and once the form changed under a new one after the first was told', async () => {
    const listed = async () => (await api('GET', '/api/documents?doc_type=OTH_IN&page=1&keyword=' +
      encodeURIComponent('丢失应答'))).rows;
    // Fills the form with `qty` at 1.00 and saves with approval; the answer is lost, the
    // question answered 取消, and the server cannot be asked what became of the save.
    // Answers what is sent from then on.
    async function saveLosingTheAnswer(qty) {
      await clearNotice(page);
      await page.locator('[data-role="remark"]').fill('丢失应答');
      await setLine(page, 0, { qty, price: '1.00' });
      const sent = await dropFirstAnswer('**/api/documents');
      const restoreLookups = await cutLookups(page);
      await button(page, 'save-approve').click();
      assert.equal(await answerDialog(page, '取消'), '网络连接失败，请检查网络后重试。是否重试本次提交？');
      await notice(page, 'error', '无法确认本次提交是否已保存，请稍后刷新列表核对');
      await restoreLookups();
      return sent;
    }
    await openEntryPage(page, 'other-in', '其他入库');

    // Unchanged and saved again: the document the first save wrote, named as it is.
    let sent = await saveLosingTheAnswer('3');
    await button(page, 'save-approve').click();
    const first = (await notice(page, 'ok', /^本次提交此前已保存为 QTRK\d{8}-0001，当前状态：已审核$/)).match(/QTRK\d{8}-0001/)[0];
    assert.equal(sent.length, 2);
    assert.equal(sent[1].body.request_id, sent[0].body.request_id);
    assert.deepEqual(sent.map((one) => one.id), sent.map((one) => one.body.request_id));
    assert.deepEqual((await listed()).map((row) => `${row.doc_no} ${row.total_qty} ${row.status}`), [`${first} 3 APPROVED`]);
    await page.unroute('**/api/documents');

    // Changed to 5 after the cancelled save: the server is first asked what became of the
    // cancelled save, which is told, and nothing is sent; the next press is another
    // submission, another document.
    sent = await saveLosingTheAnswer('3');
    await setLine(page, 0, { qty: '5' });
    await button(page, 'save-approve').click();
    await notice(page, 'error', /^此前的提交已由服务器保存为 QTRK\d{8}-0002；之后在表单中所做的修改尚未保存/);
    await page.locator('#outcome-notice.ok',
      { hasText: /^此前未确认结果的提交：「其他入库单」已由服务器保存为 QTRK\d{8}-0002，当前状态：已审核$/ }).waitFor();
    assert.equal(sent.length, 1);
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-0003$/);
    assert.equal(sent.length, 2);
    assert.notEqual(sent[1].body.request_id, sent[0].body.request_id);
    assert.equal(sent[1].body.lines[0].qty, '5');
    await page.unroute('**/api/documents');

    // Reversed by another user before the repeat arrives: the page says it is void and
    // keeps the form, whose next save is a new document.
    sent = await saveLosingTheAnswer('2');
    const stored = (await listed()).find((row) => row.total_qty === '2');
    await api('POST', `/api/documents/${stored.id}/reverse`, { version: stored.version });
    await button(page, 'save-approve').click();
    await notice(page, 'error', `本次提交此前已保存为 ${stored.doc_no}，但该单据此后已作废：本次未保存，表单内容已保留，再次保存即作为新的提交`);
    assert.equal(await page.locator('[data-role="remark"]').inputValue(), '丢失应答');
    assert.equal((await listed()).length, 4);
    await button(page, 'save-approve').click();
    const again = (await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/)).match(/QTRK\d{8}-\d{4}/)[0];
    await page.unroute('**/api/documents');
    assert.equal(sent.length, 3);
    assert.equal(sent[1].id, sent[0].id);
    assert.notEqual(sent[2].id, sent[0].id);
    assert.deepEqual((await listed()).filter((row) => row.total_qty === '2').map((row) => `${row.doc_no} ${row.status}`).sort(),
      [`${stored.doc_no} VOIDED`, `${again} APPROVED`].sort());
  });

  test('a cost-adjustment draft retried after its answer was lost is drafted once', async () => {
    const item = await costDifference(session, seed);
    const [difference] = (await api('GET', `/api/stock/cost-recalc?item_id=${item.id}`)).differences;
    assert.equal(difference.amount_diff_cents, -130);

    await openPage(page, 'stock', '库存');
    await page.locator('section.page [data-role="check"]').click();
    const row = page.locator('section.page table[data-table="differences"] tbody tr', { hasText: 'I002' });
    const sent = await dropFirstAnswer('**/api/cost-adjustments/drafts');
    await clearNotice(page);
    await row.locator('button', { hasText: '生成调整草稿' }).click();
    assert.equal(await answerDialog(page, '重试'), '网络连接失败，请检查网络后重试。是否重试本次提交？');
    const drafted = await notice(page, 'ok', /^本次提交此前已保存为 CBTZ\d{8}-0001，当前状态：草稿$/);
    await page.unroute('**/api/cost-adjustments/drafts');

    assert.equal(sent.length, 2);
    assert.deepEqual(sent[1].body, sent[0].body);
    assert.equal(typeof sent[0].body.request_id, 'string');
    const { rows } = await api('GET', '/api/documents?doc_type=CST_ADJ&page=1');
    assert.deepEqual(rows.map((r) => `${r.doc_no} ${r.status}`), [`${drafted.match(/CBTZ\d{8}-0001/)[0]} DRAFT`]);

    // Approving the one draft takes the 1.30 out of the book once: 90.00 − 1.30.
    await api('POST', `/api/documents/${rows[0].id}/approve`, { version: rows[0].version });
    const balance = (await api('GET', '/api/stock/balances')).find((b) => b.item_code === 'I002');
    assert.equal(balance.amount_cents, 8870);
  });

  // A save carried out, then the page's list read again and that read failing: the saved
  // notice stays, with the failure's words after it, and the form is left as a success
  // leaves it. `fill` fills the form, `save` sends it, `failing` is the read that fails and
  // `left` checks the form and what was stored.
  // The entry form's remark and its lines' item, quantity and price.
  const entryForm = async () => ({
    remark: await page.locator('[data-role="remark"]').inputValue(),
    lines: await page.locator('[data-role="lines"] tbody tr').evaluateAll((rows) => rows.map((row) =>
      ['item', 'qty', 'price'].map((col) => row.querySelector(`[data-col="${col}"]`).value))),
  });
  const unread = '；列表未能刷新：网络连接失败，请检查网络后重试（可点「刷新」重试）';
  const savedThenUnread = [
    {
      what: 'a 保存并审核 whose document list fails',
      failing: '/api/documents',
      async fill() {
        await openEntryPage(page, 'other-in', '其他入库');
        this.fresh = await entryForm();
        await page.locator('[data-role="remark"]').fill('列表读取失败');
        await setLine(page, 0, { item: 'I001 螺丝', qty: '2', price: '1.00' });
      },
      save: () => button(page, 'save-approve').click(),
      saved: /^已保存并审核：QTRK\d{8}-\d{4}$/,
      async left() {
        assert.deepEqual(await entryForm(), this.fresh);
        const { rows } = await api('GET', '/api/documents?doc_type=OTH_IN&page=1&keyword=' + encodeURIComponent('列表读取失败'));
        assert.deepEqual(rows.map((r) => `${r.total_qty} ${r.status}`), ['2 APPROVED']);
      },
    },
    {
      what: 'a receipt whose list of receipts fails',
      failing: '/api/settlements',
      async fill() {
        await openPage(page, 'ar-ap', '收付款');
        await page.locator('section.page [data-role="partner"]').selectOption({ label: 'C001 华联超市' });
        await page.locator('section.page [data-role="amount"]').fill('1.00');
      },
      save: () => page.locator('section.page [data-role="save"]').click(),
      saved: /^收付款单已保存$/,
      async left() {
        assert.equal(await page.locator('section.page [data-role="amount"]').inputValue(), '0.00');
        assert.equal(await page.locator('.confirm-box').count(), 0);
      },
    },
    {
      what: 'a new print template whose list of templates fails',
      failing: '/api/print-templates',
      async fill() {
        await openPage(page, 'print-templates', '打印模板');
        await page.locator('section.page [data-role="new"]').click();
        await page.locator('section.page [data-role="name"]').fill('读取失败模板');
        await page.locator('section.page [data-role="code"]').fill('TPL-UNREAD');
      },
      save: () => page.locator('section.page [data-role="save"]').click(),
      saved: /^模板已创建$/,
      async left() {
        assert.equal(await page.locator('section.page [data-role="editor"]').isHidden(), true);
        const stored = await api('GET', '/api/print-templates');
        assert.deepEqual(stored.filter((t) => t.code === 'TPL-UNREAD').map((t) => t.name), ['读取失败模板']);
      },
    },
  ];
  for (const c of savedThenUnread) {
    test(`the saved notice stays when the list read after it fails: ${c.what}`, async () => {
      await c.fill();
      await clearNotice(page);
      const restore = await failReads(page, c.failing);
      await c.save();
      const shown = await notice(page, 'ok', /；列表未能刷新：/);
      await restore();
      assert.ok(shown.endsWith(unread), shown);
      assert.match(shown.slice(0, -unread.length), c.saved);
      await c.left();
    });
  }
});
