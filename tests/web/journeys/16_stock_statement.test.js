// The dashboard, the statement and the stock page over the real server: empty states
// before any business, local-day periods, reversed settlements in the statement summary,
// the ledger's direction filter and the cost check with its draft button.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, reopenPage, rowTexts } = require('../support/browser');
const { signedInStandalone, sessionPage, onlyPermissions } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');

// Everything the administrator holds except writing documents.
const WITHOUT_DOCUMENT_WRITE = ['stock.read', 'finance.read', 'document.read'];

describe('stock, statement and dashboard', () => {
  let session;
  let page;
  let seed;
  let customer;

  const api = (method, path, body) => session.api(method, path, body);
  const control = (name, on = page) => on.locator(`section.page [data-role="${name}"]`);
  const rows = (key, on = page) => on.locator(`section.page table[data-table="${key}"] tbody tr`);
  const errorNotice = (text) => page.locator('#notice.error', { hasText: text }).waitFor();

  before(async () => {
    session = await signedInStandalone('stock-statement');
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('before any business the dashboard has no debtors and the statement no counterparty', async () => {
    const figures = await api('GET', '/api/reports/dashboard');
    await reopenPage(page, 'dashboard', '经营看板');
    assert.deepEqual(await rowTexts(rows('debtors')), ['暂无应收欠款']);
    const month = page.locator('section.page .card', { hasText: '本月销售额' });
    assert.equal(await month.locator('.page-sub').textContent(), `${figures.month_start} 至 ${figures.as_of}`);

    await reopenPage(page, 'statement', '对账单');
    await errorNotice('请先在客户或供应商档案中新增往来单位');
    assert.equal(await control('partner').locator('option').count(), 0);
    assert.equal(await rows('summary').count(), 0);
    assert.equal(await rows('lines').count(), 0);
    for (const button of ['[data-export="csv"]', '[data-export="xlsx"]', '[data-print="print"]', '[data-print="pdf"]']) {
      await page.evaluate(() => { document.getElementById('notice').hidden = true; });
      await page.locator(`section.page ${button}`).click();
      await errorNotice('请先选择往来单位');
    }
    assert.equal(await page.locator('section.print-view').count(), 0);
  });

  test('at 07:30 in Shanghai on the 1st the statement period is that local day', async () => {
    const own = await sessionPage(session, (context) => context.clock.setFixedTime(new Date('2026-02-28T23:30:00Z')));
    try {
      await own.page.goto(`${session.server.origin}/#/statement`);
      await own.page.locator('section.page h2', { hasText: '对账单' }).waitFor();
      assert.equal(await control('from', own.page).inputValue(), '2026-03-01');
      assert.equal(await control('to', own.page).inputValue(), '2026-03-01');
    } finally {
      await own.context.close();
    }
  });

  test('two reversed receipts of 50.00 in all show in the summary and as reversal lines', async () => {
    seed = await basics(api);
    customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await create(api, '/api/customers', { code: 'C002', name: '已停用客户', credit_limit_cents: 0, status: false });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 10, 1000)]);
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 2, 5000)]);
    const [cash] = await api('GET', '/api/fund-accounts');
    for (const cents of [2000, 3000]) {
      const receipt = await api('POST', '/api/settlements', {
        direction: 1, partner_key: `C:${customer.id}`, partner_name: customer.name, amount_cents: cents,
        account_id: cash.id, method: 'CASH', allocations: [],
      });
      await api('POST', `/api/settlements/${receipt.id}/reverse`, {});
    }

    const statementUrls = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/reports/statement') statementUrls.push(request.url());
    });
    await reopenPage(page, 'statement', '对账单');
    assert.deepEqual(await control('partner').locator('option').allTextContents(), ['C001 华联超市']);
    await control('title').filter({ hasText: '华联超市 应收对账单' }).waitFor();
    const summary = await rowTexts(rows('summary'));
    assert.equal(summary[3], '50.00（2 笔）');
    assert.equal(summary[5], '100.00');
    assert.equal(await rows('lines').and(page.locator('tr.reverse-row')).count(), 2);
    const sale = rows('lines').filter({ hasText: '销售出库' });
    assert.deepEqual((await rowTexts(sale)).slice(4), ['100.00', '—', '100.00']);
    const url = new URL(statementUrls.at(-1));
    assert.equal(url.searchParams.get('partner_key'), `C:${customer.id}`);
    assert.equal(url.searchParams.get('direction'), '1');

    statementUrls.length = 0;
    await control('direction').selectOption('-1');
    await control('title').filter({ hasText: '五金批发 应付对账单' }).waitFor();
    assert.deepEqual(await control('partner').locator('option').allTextContents(), ['S001 五金批发']);
    assert.equal(new URL(statementUrls.at(-1)).searchParams.get('partner_key'), `S:${seed.supplier.id}`);
    assert.equal((await rowTexts(rows('summary')))[3], '—');

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('section.page [data-export="csv"]').click(),
    ]);
    assert.equal(await noticeText(page, 'ok'), '已导出 CSV');
    assert.match(download.suggestedFilename(), /\.csv$/);
    await page.locator('section.page [data-print="print"]').click();
    const view = page.locator('section.print-view');
    await view.waitFor({ state: 'attached' });
    assert.match(await view.locator('h1.print-title').textContent(), /对账单/);
  });

  test('the dashboard lists the debtor and the month figures of the server', async () => {
    const figures = await api('GET', '/api/reports/dashboard');
    await reopenPage(page, 'dashboard', '经营看板');
    assert.deepEqual(await rowTexts(rows('debtors')), ['华联超市', '100.00']);
    const today = page.locator('section.page .card', { hasText: '今日销售额' });
    const yuan = (cents) => (cents / 100).toFixed(2);
    assert.equal(await today.locator('.metric').textContent(), yuan(figures.today.net_cents));
    assert.equal(await today.locator('.page-sub').textContent(),
      `出库 ${yuan(figures.today.sales_cents)}，退货 ${yuan(figures.today.return_cents)}`);
  });

  test('the ledger direction filter keeps issues or receipts only, issues in the negative style', async () => {
    await reopenPage(page, 'stock', '库存');
    assert.deepEqual(await rowTexts(rows('balances')), ['I001', '螺丝', seed.warehouse.name, '8', '80.00']);
    assert.equal(await rows('ledger').count(), 2);
    await control('direction').selectOption('out');
    await rows('ledger').filter({ hasText: '采购入库' }).waitFor({ state: 'detached' });
    const issue = rows('ledger');
    assert.equal(await issue.count(), 1);
    assert.equal((await rowTexts(issue))[1], '销售出库');
    assert.equal(await issue.locator('td').nth(5).getAttribute('class'), 'negative');
    await control('direction').selectOption('in');
    await rows('ledger').filter({ hasText: '销售出库' }).waitFor({ state: 'detached' });
    assert.deepEqual((await rowTexts(rows('ledger')))[1], '采购入库');
  });

  describe('the cost check', () => {
    const differenceRows = (on = page) => rows('differences', on);
    let answer;

    function checkFixture() {
      return {
        ledger_rows: 2, item_count: 1, difference_count: 2, qty_difference_count: 1,
        differences: [
          { item_id: seed.item.id, warehouse_id: seed.warehouse.id, item_code: 'I001', item_name: '螺丝',
            warehouse_name: seed.warehouse.name, book_qty: '8', replay_qty: '8', qty_diff: '0',
            book_amount_cents: 8000, replay_amount_cents: 7680, amount_diff_cents: -320 },
          { item_id: 999, warehouse_id: seed.warehouse.id, item_code: 'I009', item_name: '垫片',
            warehouse_name: seed.warehouse.name, book_qty: '-1', replay_qty: '1', qty_diff: '-2',
            book_amount_cents: 0, replay_amount_cents: 0, amount_diff_cents: 0 },
        ],
      };
    }

    async function answerCheck(route) {
      if (answer) return route.fulfill({ json: answer });
      return route.continue();
    }

    before(async () => {
      await session.context.route('**/api/stock/cost-recalc', answerCheck);
    });

    test('an amount-only difference offers a draft, a quantity difference the stocktake', async () => {
      answer = checkFixture();
      await reopenPage(page, 'stock', '库存');
      await control('check').click();
      await differenceRows().first().waitFor();
      assert.equal(await control('check-summary').textContent(), '读取 2 条流水，核对 1 个商品/仓库组合，差异 2 条（数量差异 1 条）');
      const amountOnly = await rowTexts(differenceRows().nth(0));
      assert.deepEqual(amountOnly.slice(4, 8), ['0', '80.00', '76.80', '-3.20']);
      assert.equal(await differenceRows().nth(0).locator('td').nth(7).getAttribute('class'), 'negative');
      assert.equal(await differenceRows().nth(0).locator('td').nth(4).getAttribute('class'), null);
      const byQty = differenceRows().nth(1);
      assert.equal(await byQty.locator('td').last().textContent(), '请用盘点单');
      assert.equal(await byQty.locator('button').count(), 0);
      assert.equal(await byQty.locator('td').nth(2).getAttribute('class'), 'negative');

      // The real server finds no difference for the pair and refuses the draft.
      await differenceRows().nth(0).locator('button', { hasText: '生成调整草稿' }).click();
      assert.equal(await noticeText(page, 'error'), '该商品与仓库没有成本差异');

      // The draft's answer stands for the server's: it names this database and the id.
      let sent = null;
      const database = await page.evaluate(() => fetch('/api/health').then((answer) => answer.json()).then((h) => h.database_id));
      await page.route('**/api/cost-adjustments/drafts', (route) => {
        sent = route.request().postDataJSON();
        const headers = { 'X-Request-Seen': route.request().headers()['x-request-id'], 'X-Vantri-Database': database };
        route.fulfill({ json: { id: 5, doc_no: 'CBTZ20260301-0001' }, headers });
      });
      try {
        await differenceRows().nth(0).locator('button', { hasText: '生成调整草稿' }).click();
        assert.equal(await noticeText(page, 'ok'), '已生成成本调整草稿 CBTZ20260301-0001');
        const { request_id: requestId, ...picks } = sent;
        assert.deepEqual(picks, { lines: [{ item_id: seed.item.id, warehouse_id: seed.warehouse.id, reason: '成本重算差异' }] });
        assert.equal(typeof requestId, 'string');
      } finally {
        await page.unroute('**/api/cost-adjustments/drafts');
      }

      answer = null;
      await control('check').click();
      await control('check-result').filter({ hasText: '账面结存与重算结果一致' }).waitFor();
      assert.equal(await control('check-summary').textContent(), '读取 2 条流水，核对 1 个商品/仓库组合，差异 0 条（数量差异 0 条）');
    });

    test('without document writing the amount-only difference offers nothing', async () => {
      answer = checkFixture();
      const own = await sessionPage(session, async (context) => {
        await context.route('**/api/me', onlyPermissions(WITHOUT_DOCUMENT_WRITE));
        await context.route('**/api/stock/cost-recalc', answerCheck);
      });
      try {
        await own.page.goto(`${session.server.origin}/#/stock`);
        await own.page.locator('section.page h2', { hasText: '库存' }).waitFor();
        await control('check', own.page).click();
        await differenceRows(own.page).first().waitFor();
        assert.equal(await differenceRows(own.page).nth(0).locator('td').last().textContent(), '');
        assert.equal(await differenceRows(own.page).nth(1).locator('td').last().textContent(), '请用盘点单');
      } finally {
        answer = null;
        await own.context.close();
      }
    });
  });
});
