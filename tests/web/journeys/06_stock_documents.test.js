// The stock document pages: a fresh sales issue, the line arithmetic of the grid, saving
// and approving, the credit-limit question (asked again when the excess grew before the
// answer), a lost save retried, reversing, and the list's paging, amount bounds and
// out-of-order answers.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { signedInStandalone } = require('../support/session');
const { notice, clearNotice, openEntryPage, line, setLine, lineFigures, button, listRow, answerDialog, browserToday, stockOf: stockThrough } = require('../support/documents');

describe('stock documents', () => {
  let session;
  let page;
  const api = (method, path, body) => session.api(method, path, body);

  const stockOf = (itemId) => stockThrough(api, itemId);

  // Saves with approval, on a fresh sales page, one line to the customer of this label;
  // answers the list that collects the bodies of the POSTs to /api/documents from then on.
  // The notice line is emptied first: the notice of this save is never an earlier one.
  async function saveSaleWatchingPosts(customerLabel, values) {
    await openEntryPage(page, 'sales', '销售出库');
    await clearNotice(page);
    await page.locator('[data-role="partner-select"]').selectOption({ label: customerLabel });
    await setLine(page, 0, values);
    const posts = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && r.url().endsWith('/api/documents')) posts.push(r.postDataJSON());
    });
    await button(page, 'save-approve').click();
    return posts;
  }

  let screw;
  let wire;
  let customer;
  let small;

  before(async () => {
    session = await signedInStandalone('documents');
    page = session.page;
    screw = await api('POST', '/api/items', { code: 'I001', name: '螺丝', tax_rate_bp: 0 });
    await api('POST', '/api/items', { code: 'I002', name: '螺栓', tax_rate_bp: 650 });
    const metre = await api('POST', '/api/units', { code: 'M', name: '米', qty_decimals: 3 });
    wire = await api('POST', '/api/items', { code: 'I003', name: '铜线', unit_id: metre.id, tax_rate_bp: 0 });
    customer = await api('POST', '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 1000 });
    small = await api('POST', '/api/customers', { code: 'C002', name: '街角小店', credit_limit_cents: 1000 });
    await api('POST', '/api/suppliers', { code: 'S001', name: '远航五金' });
  });

  after(async () => {
    await session?.close();
  });

  test('each of the nine entry pages mounts with its heading, grid and list and no error', async () => {
    const pages = [
      ['purchase', '采购入库', '供应商'], ['purchase-return', '采购退货', '供应商'], ['sales', '销售出库', '客户'],
      ['sales-return', '销售退货', '客户'], ['other-in', '其他入库', '业务类型'], ['other-out', '其他出库', '业务类型'],
      ['transfer', '库存调拨', '调入仓库'], ['stocktake', '库存盘点', '单据日期'], ['cost-adjust', '成本调整单', '调整原因'],
    ];
    for (const [key, title, caption] of pages) {
      await openEntryPage(page, key, title);
      await page.locator('[data-role="list-page"]', { hasText: '第 1 / 1 页' }).waitFor();
      assert.equal(await page.locator('#notice.error').count(), 0, key);
      assert.equal(await page.locator('[data-role="lines"] tbody tr').count(), 1, key);
      assert.ok((await page.locator('[data-role="entry"]').innerText()).includes(caption), key);
    }
  });

  test('a fresh sales issue has one line of the first item with no quantity, no price and zero totals', async () => {
    await openEntryPage(page, 'sales', '销售出库');
    assert.equal(await page.locator('[data-role="lines"] tbody tr').count(), 1);
    assert.equal(await line(page, 0).locator('[data-col="item"] option:checked').textContent(), 'I001 螺丝');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '');
    assert.equal(await line(page, 0).locator('[data-col="price"]').inputValue(), '');
    assert.equal((await lineFigures(page, 0)).amount, '—');
    assert.equal(await page.locator('[data-role="totals"]').textContent(), '合计数量 0，金额 0.00，税额 0.00，价税合计 0.00');
    assert.equal(await button(page, 'cancel-edit').isVisible(), false);
  });

  test('line amounts, tax and totals follow quantity, price, rate and the with-tax box', async () => {
    await openEntryPage(page, 'sales', '销售出库');
    const cases = [
      { values: { qty: '2', price: '9.99', rate: '0', included: false }, amount: '19.98', tax: '0.00', total: '19.98' },
      { values: { qty: '0.5', price: '0.01' }, amount: '0.01', tax: '0.00', total: '0.01' },
      { values: { qty: '1', price: '113.00', rate: '13', included: true }, amount: '113.00', tax: '13.00', total: '113.00' },
      { values: { included: false }, amount: '113.00', tax: '14.69', total: '127.69' },
      { values: { qty: '1.23456' }, amount: '—', tax: '0.00', total: '0.00' },
      { values: { qty: '-1' }, amount: '—', tax: '0.00', total: '0.00' },
    ];
    for (const { values, amount, tax, total } of cases) {
      await setLine(page, 0, values);
      assert.deepEqual(await lineFigures(page, 0), { amount, tax, total }, JSON.stringify(values));
    }
    await button(page, 'save-approve').click();
    await notice(page, 'error', '请检查明细行的商品与数量');

    // A second row takes its item's tax rate; the totals count both rows.
    await setLine(page, 0, { qty: '2', price: '10', rate: '0' });
    await button(page, 'add-line').click();
    await setLine(page, 1, { item: 'I002 螺栓', qty: '1', price: '100' });
    assert.equal(await line(page, 1).locator('[data-col="rate"]').inputValue(), '6.5');
    assert.equal(await page.locator('[data-role="totals"]').textContent(), '合计数量 3，金额 120.00，税额 6.50，价税合计 126.50');
    await line(page, 1).locator('[data-col="remove"]').click();
    assert.equal(await page.locator('[data-role="totals"]').textContent(), '合计数量 2，金额 20.00，税额 0.00，价税合计 20.00');
  });

  test('quantity 0 is refused on a sales issue and accepted on a stock count; 2.50 is sent as 2.5', async () => {
    await openEntryPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '0' });
    await clearNotice(page);
    await button(page, 'save-draft').click();
    await notice(page, 'error', '请检查明细行的商品与数量');

    await openEntryPage(page, 'stocktake', '库存盘点');
    await setLine(page, 0, { qty: '0' });
    const sent = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/documents'));
    await button(page, 'save-draft').click();
    assert.deepEqual((await (await sent).postDataJSON()).lines.map((l) => l.qty), ['0']);
    await notice(page, 'ok', /^已存为草稿：PDD\d{8}-\d{4}$/);

    await openEntryPage(page, 'other-in', '其他入库');
    await setLine(page, 0, { item: 'I003 铜线', qty: '2.50', price: '1' });
    assert.equal(await line(page, 0).locator('[data-col="unit"]').textContent(), '米');
    const body = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/documents'));
    await button(page, 'save-draft').click();
    const posted = (await body).postDataJSON();
    assert.deepEqual(Object.keys(posted), ['doc_type', 'warehouse_id', 'target_warehouse_id', 'doc_date', 'partner_id', 'partner',
      'biz_category', 'salesperson_id', 'remark', 'lines', 'save_as_draft', 'confirm_credit', 'request_id']);
    assert.deepEqual(posted.lines, [{ item_id: wire.id, qty: '2.5', price_cents: 100, tax_rate_bp: 0, price_includes_tax: false }]);
    assert.equal(posted.biz_category, 'OTHER');
    await notice(page, 'ok', /^已存为草稿：QTRK/);
  });

  test('deleting the draft being edited resets the form', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    const draft = page.locator('[data-role="list-table"] tbody tr', { hasText: '草稿' }).first();
    await draft.locator('button', { hasText: '编辑' }).click();
    await notice(page, 'ok', /^正在编辑草稿 QTRK/);
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '2.5');
    await draft.locator('button', { hasText: '删除' }).click();
    assert.equal(await answerDialog(page, '确定'), '确认删除这张草稿？');
    await notice(page, 'ok', '草稿已删除');
    assert.equal(await button(page, 'cancel-edit').isVisible(), false);
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '');
    await page.locator('[data-role="list-table"] td.empty', { hasText: '还没有入库单' }).waitFor();
  });

  test('a transfer starts on two warehouses; a cost adjustment line needs an amount and a reason', async () => {
    await api('POST', '/api/warehouses', { code: 'WH2', name: '二号库' });
    await openEntryPage(page, 'transfer', '库存调拨');
    const source = await page.locator('[data-role="warehouse"]').inputValue();
    const target = await page.locator('[data-role="target-warehouse"]').inputValue();
    assert.notEqual(source, target);
    assert.equal(await page.locator('[data-role="target-warehouse"] option:checked').textContent(), 'WH2 二号库');

    await openEntryPage(page, 'cost-adjust', '成本调整单');
    assert.equal(await page.locator('#notice').isVisible(), false);
    assert.deepEqual(await page.locator('[data-role="lines"] th').allTextContents(), ['商品', '仓库', '调整金额（元）', '调整原因', '操作']);
    assert.equal(await page.locator('[data-role="warehouse-field"]').isVisible(), false);
    const row = line(page, 0);
    const cases = [
      { adjust: '0.00', reason: '盘点差异', error: '请检查明细行的商品、仓库与调整金额' },
      { adjust: 'abc', reason: '盘点差异', error: '请检查明细行的商品、仓库与调整金额' },
      { adjust: '-12.5', reason: ' ', error: '请填写调整原因' },
    ];
    for (const { adjust, reason, error } of cases) {
      await row.locator('[data-col="adjust"]').fill(adjust);
      await row.locator('[data-col="reason"]').fill(reason);
      await clearNotice(page);
      await button(page, 'save-draft').click();
      await notice(page, 'error', error);
    }
    await row.locator('[data-col="reason"]').fill('盘点差异');
    const sent = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/documents'));
    await button(page, 'save-draft').click();
    const posted = (await sent).postDataJSON();
    assert.equal(posted.warehouse_id, 0);
    assert.deepEqual(posted.lines, [{ item_id: screw.id, qty: '0', price_cents: 0, warehouse_id: 1, adjust_cents: -1250, adjust_reason: '盘点差异' }]);
    await notice(page, 'ok', /^已存为草稿：CBTZ/);
  });

  test('a saved list filter is read field by field, and a broken field falls back alone', async () => {
    await page.evaluate(() => window.localStorage.setItem('vt.docFilter.SAL_RET', JSON.stringify({
      keyword: 'abc', date_from: '2024/01/01', date_to: '2024-02-01', status: 'deleted', amount_min: '5', amount_max: 7, amount_open: true,
    })));
    const first = page.waitForRequest((r) => r.url().includes('/api/documents?doc_type=SAL_RET'));
    await openEntryPage(page, 'sales-return', '销售退货');
    assert.match((await first).url(),
      /&keyword=abc&date_from=&date_to=2024-02-01&status=&amount_min=5&amount_max=$/);
    assert.equal(await page.locator('[data-role="list-amount-bar"]').isVisible(), true);
    await page.locator('[data-role="list-table"] td.empty', { hasText: '还没有销售退货单' }).waitFor();
    assert.equal(await page.locator('[data-role="list-page"]').textContent(), '第 1 / 1 页');
    assert.equal(await button(page, 'list-next').isDisabled(), true);

    await button(page, 'list-reset').click();
    const saved = await page.evaluate(() => JSON.parse(window.localStorage.getItem('vt.docFilter.SAL_RET')));
    assert.equal(saved.amount_open, false);
    assert.equal(saved.keyword, '');
    assert.equal(await page.locator('[data-role="list-amount-bar"]').isVisible(), false);
  });

  test('a purchase and a sale move stock; reversing the sale puts it back', async () => {
    await openEntryPage(page, 'purchase', '采购入库');
    await page.locator('[data-role="partner-select"]').selectOption({ label: 'S001 远航五金' });
    await setLine(page, 0, { qty: '10', price: '5.00' });
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：CGRK\d{8}-\d{4}$/);
    assert.equal(await stockOf(screw.id), '10');

    await openEntryPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '2', price: '9.99' });
    await button(page, 'save-approve').click();
    const docNo = `XSCK${await browserToday(page)}-0001`;
    await notice(page, 'ok', `已保存并审核：${docNo}`);
    const row = listRow(page, docNo);
    assert.equal(await row.locator('td').nth(7).textContent(), '已审核');
    assert.deepEqual(await row.locator('td.actions button').allTextContents(), ['打印', '导出 PDF', 'CSV', 'Excel', '反审核']);
    assert.equal(await stockOf(screw.id), '8');
    // The form is ready for the next document.
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '');

    await row.locator('button', { hasText: '反审核' }).click();
    assert.equal(await answerDialog(page, '确定'), '反审核会生成反向库存流水，确认继续？');
    await notice(page, 'ok', '已反审核');
    await page.locator('[data-role="list-table"] tbody tr', { hasText: docNo }).locator('td', { hasText: '已作废' }).waitFor();
    assert.equal(await stockOf(screw.id), '10');
  });

  test('a sale over the credit limit asks, and 继续出库 repeats it with confirm_credit and the same request id', async () => {
    const posts = await saveSaleWatchingPosts('C001 华联超市', { qty: '2', price: '9.99' });
    const question = await answerDialog(page, '继续出库');
    assert.match(question, /^超出客户信用额度：.*。仍要继续审核吗？$/);
    await notice(page, 'ok', `已保存并审核：XSCK${await browserToday(page)}-0002`);
    assert.equal(posts.length, 2);
    assert.deepEqual(posts.map((p) => p.confirm_credit), [false, true]);
    assert.equal(posts[1].request_id, posts[0].request_id);
    assert.equal(posts[0].partner_id, customer.id);
    assert.equal(posts[0].partner, '华联超市');
  });

  test('a confirmation carries the figures it was shown, and an excess grown meanwhile asks again', async () => {
    const posts = await saveSaleWatchingPosts('C002 街角小店', { qty: '1', price: '10.01' });
    await page.locator('.confirm-box').waitFor();
    // While the user reads the warning, another user approves a confirmed sale of 500.00.
    await api('POST', '/api/documents', {
      doc_type: 'SAL_OUT', warehouse_id: 1, partner_id: small.id, confirm_credit: true, request_id: 'other-user-500',
      lines: [{ item_id: screw.id, qty: '1', price_cents: 50000 }],
    });
    // The second question may take the first one's place before the first is seen to go:
    // the first is answered by hand, and the second is told by its text.
    const box = page.locator('.confirm-box');
    assert.equal(await box.locator('.confirm-text').textContent(),
      '超出客户信用额度：客户 街角小店 信用额度 10.00，已占用 0.00，本次 10.01，超出 0.01。仍要继续审核吗？');
    await box.locator('button', { hasText: '继续出库' }).click();
    await page.locator('.confirm-box .confirm-text', { hasText: '已占用 500.00' }).waitFor();
    assert.equal(await answerDialog(page, '继续出库'),
      '超出客户信用额度：客户 街角小店 信用额度 10.00，已占用 500.00，本次 10.01，超出 500.01。仍要继续审核吗？');
    await notice(page, 'ok', /^已保存并审核：XSCK/);
    assert.deepEqual(posts.map((p) => [p.confirm_credit, p.credit_owed_cents, p.credit_excess_cents]),
      [[false, undefined, undefined], [true, 0, 1], [true, 50000, 50001]]);
    assert.equal(new Set(posts.map((p) => p.request_id)).size, 1);
    const approved = await api('GET', '/api/documents?doc_type=SAL_OUT&page=1&keyword=' + encodeURIComponent('街角小店'));
    assert.equal(approved.total_count, 2);
  });

  test('an aborted first save is retried with the identical body and makes one document', async () => {
    await openEntryPage(page, 'other-out', '其他出库');
    await page.locator('[data-role="remark"]').fill('丢失后重试');
    await setLine(page, 0, { qty: '1' });
    const bodies = [];
    await page.route('**/api/documents', async (route) => {
      const request = route.request();
      if (request.method() !== 'POST') return route.continue();
      bodies.push(request.postData());
      return bodies.length === 1 ? route.abort() : route.continue();
    });
    await button(page, 'save-approve').click();
    assert.equal(await answerDialog(page, '重试'), '网络连接失败，请检查网络后重试。是否重试本次提交？');
    await notice(page, 'ok', /^已保存并审核：QTCK/);
    await page.unroute('**/api/documents');
    assert.equal(bodies.length, 2);
    assert.equal(bodies[1], bodies[0]);
    const listed = await api('GET', '/api/documents?doc_type=OTH_OUT&page=1&keyword=' + encodeURIComponent('丢失后重试'));
    assert.equal(listed.total_count, 1);
  });

  test('the list pages 45 documents, refuses a bad amount bound and draws only the latest answer', async () => {
    const today = await page.evaluate(() => new Date().toLocaleDateString('sv-SE'));
    for (let i = 1; i <= 45; i += 1) {
      await api('POST', '/api/documents', {
        doc_type: 'PUR_RET', warehouse_id: 1, doc_date: today, partner: '', remark: `退货${i}`, save_as_draft: true,
        lines: [{ item_id: screw.id, qty: '1', price_cents: i * 100 }],
      });
    }
    await openEntryPage(page, 'purchase-return', '采购退货');
    const pageText = page.locator('[data-role="list-page"]');
    await page.locator('[data-role="list-summary"]', { hasText: '共 45 张' }).waitFor();
    assert.equal(await pageText.textContent(), '第 1 / 3 页');
    assert.equal(await button(page, 'list-prev').isDisabled(), true);
    await button(page, 'list-next').click();
    await page.locator('[data-role="list-page"]', { hasText: '第 2 / 3 页' }).waitFor();
    await button(page, 'list-next').click();
    await page.locator('[data-role="list-page"]', { hasText: '第 3 / 3 页' }).waitFor();
    assert.equal(await button(page, 'list-next').isDisabled(), true);
    assert.equal(await page.locator('[data-role="list-table"] tbody tr').count(), 5);

    await button(page, 'list-amount-toggle').click();
    assert.equal(await button(page, 'list-amount-toggle').textContent(), '收起金额');
    for (const bad of ['12.345', '-5']) {
      await clearNotice(page);
      await page.locator('[data-filter="amount_min"]').fill(bad);
      await page.locator('[data-filter="amount_min"]').press('Enter');
      await notice(page, 'error', '金额最多两位小数，请检查金额区间');
    }
    await page.locator('[data-filter="amount_min"]').fill('40.5');
    await page.locator('[data-filter="amount_min"]').press('Enter');
    await page.locator('[data-role="list-summary"]', { hasText: '共 5 张，合计金额 215.00 元' }).waitFor();
    // Closing the bar drops the bounds from the next request.
    const asked = [];
    const onRequest = (r) => { if (r.url().includes('/api/documents?doc_type=PUR_RET')) asked.push(r.url()); };
    page.on('request', onRequest);
    await button(page, 'list-amount-toggle').click();
    await page.locator('[data-role="list-summary"]', { hasText: '共 45 张' }).waitFor();
    page.off('request', onRequest);
    assert.match(asked[asked.length - 1], /&amount_min=&amount_max=$/);

    // The first of two keyword searches is answered last; the second stays on screen.
    let releaseFirst;
    const firstHeld = new Promise((resolve) => { releaseFirst = resolve; });
    await page.route('**/api/documents?*', async (route) => {
      if (route.request().url().includes('keyword=%E9%80%80%E8%B4%A71&')) await firstHeld;
      return route.continue();
    });
    const keyword = page.locator('[data-filter="keyword"]');
    await keyword.fill('退货1');
    await keyword.press('Enter');
    await keyword.fill('退货45');
    const second = page.waitForResponse((r) => r.url().includes('keyword=%E9%80%80%E8%B4%A745&'));
    await keyword.press('Enter');
    await second;
    await page.locator('[data-role="list-summary"]', { hasText: '共 1 张' }).waitFor();
    const first = page.waitForResponse((r) => r.url().includes('keyword=%E9%80%80%E8%B4%A71&'));
    releaseFirst();
    await first;
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.locator('[data-role="list-summary"]').textContent(), '共 1 张，合计金额 45.00 元');
    assert.equal(await page.locator('[data-role="list-table"] tbody tr').count(), 1);
    await page.unroute('**/api/documents?*');
  });
});
