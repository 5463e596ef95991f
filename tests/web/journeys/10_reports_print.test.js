// The report and sales-report pages and the print view: paging and footers over the real
// stock ledger, a CSV download named by the server, the local-day periods, figures drawn
// from answers of the server, and the print view with its page rule and checks.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { newContext, noticeText, openPage, reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');

describe('reports and printing', () => {
  let session;
  let page;
  let sale;
  const fixtures = new Map();

  const api = (method, path, body) => session.api(method, path, body);
  const card = (title) => page.locator('section.page .card', { has: page.locator('h3', { hasText: title }) });
  const table = (key) => page.locator(`section.page table[data-table="${key}"]`);
  const rowTexts = (locator) => locator.locator('td').allTextContents();

  // Report answers: a fixture set by a test wins over the server's.
  async function answerReport(route) {
    const url = new URL(route.request().url());
    if (url.searchParams.get('format')) return route.continue();
    const key = url.pathname.split('/').pop();
    if (fixtures.has(key)) return route.fulfill({ json: fixtures.get(key) });
    return route.continue();
  }

  before(async () => {
    session = await signedInStandalone('reports');
    page = session.page;
    await session.context.route('**/api/reports/**', answerReport);
    const seed = await basics(api);
    const lines = Array.from({ length: 230 }, (_, i) => line(seed.item, 1, 100 + i));
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, lines);
    const customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    sale = await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 2, 999)]);
  });

  after(async () => {
    await session?.close();
  });

  test('the stock ledger pages by 200 rows with the totals of every row in its footer', async () => {
    await openPage(page, 'reports', '报表');
    const ledger = card('库存流水明细');
    assert.equal(await ledger.locator('[data-role="page-text"]').textContent(), '第 1 / 2 页（共 231 行）');
    assert.equal(await ledger.locator('[data-hint="stock-ledger"]').textContent(),
      '共 231 行，当前显示第 1–200 行；可翻页或导出 CSV / Excel 查看全部');
    const answer = await api('GET', '/api/reports/stock-ledger?from=2000-01-01&to=2100-12-31&limit=1');
    const footer = await rowTexts(table('stock-ledger').locator('tr.total-row'));
    assert.deepEqual(footer, ['合计', '', '', '', '', '', answer.totals.qty, (answer.totals.amount_cents / 100).toFixed(2)]);
    assert.equal(answer.totals.qty, '228');
    assert.equal(await table('stock-ledger').locator('tbody tr').count(), 201);

    await ledger.locator('[data-page-step="1"]').click();
    await ledger.locator('[data-role="page-text"]', { hasText: '第 2 / 2 页' }).waitFor();
    assert.equal(await ledger.locator('[data-page-step="1"]').isDisabled(), true);
    assert.equal(await table('stock-ledger').locator('tbody tr').count(), 32);
    assert.deepEqual(await rowTexts(table('stock-ledger').locator('tr.total-row')), footer);
  });

  test('the trade cards draw the answers of the server: profit of the sale, purchase detail paged', async () => {
    const profit = await rowTexts(table('sales-profit').locator('tbody tr').first());
    assert.deepEqual(profit.slice(0, 4), ['I001', '螺丝', '2', '19.98']);
    const purchase = card('采购报表');
    assert.equal(await purchase.locator('[data-pager="purchase-detail"] [data-role="page-text"]').textContent(), '第 1 / 2 页（共 230 行）');
    assert.equal(await table('purchase-detail').locator('tbody tr').count(), 201);
    assert.deepEqual(await rowTexts(table('purchase-summary').locator('tbody tr').first()),
      ['五金批发', '230', '493.35', '0.00', '230', '493.35', '2.15']);
  });

  test('导出 CSV saves the file the server names, starting with the byte-order mark', async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      card('库存流水明细').locator('[data-export="csv"]').click(),
    ]);
    assert.equal(await noticeText(page, 'ok'), '已导出 CSV');
    const direct = await session.context.request.get(`${session.server.origin}/api/reports/stock-ledger?from=2000-01-01&to=2100-12-31&format=csv`);
    const named = /filename="([^"]+)"/.exec(direct.headers()['content-disposition'])[1];
    assert.equal(download.suggestedFilename(), named);
    const bytes = fs.readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.notEqual(bytes[3], 0xef);
    assert.match(bytes.toString('utf8'), /采购入库/);
  });

  test('margins, net returns and average prices are drawn from the answers', async () => {
    fixtures.set('sales-profit', [
      { item_code: 'A', item_name: '甲', qty: '2', revenue_cents: 20000, cost_cents: 15000, profit_cents: 5000 },
      { item_code: 'B', item_name: '乙', qty: '1', revenue_cents: 0, cost_cents: 300, profit_cents: -300 },
    ]);
    fixtures.set('purchase-summary', {
      rows: [{ item_code: 'A', item_name: '甲', spec: '', unit: '个', in_qty: '0', in_amount_cents: 0, return_amount_cents: 900,
        qty: '-3', amount_cents: -900, has_inbound: false, avg_price_cents: 0 }],
      totals: { in_qty: '0', in_amount_cents: 0, return_amount_cents: 900, qty: '-3', amount_cents: -900, has_inbound: false },
    });
    try {
      await openPage(page, 'reports', '报表');
      await page.locator('section.page [data-role="pu-by"]').selectOption('item');
      await table('purchase-summary').locator('td', { hasText: '（净退货）' }).first().waitFor();
      const profit = table('sales-profit').locator('tbody tr');
      assert.equal(await profit.nth(0).locator('td').last().textContent(), '25.0%');
      assert.equal(await profit.nth(1).locator('td').last().textContent(), '—');
      assert.deepEqual(await rowTexts(profit.nth(2)), ['合计', '', '', '200.00', '153.00', '47.00', '23.5%']);
      const net = table('purchase-summary').locator('tbody tr').first().locator('td');
      assert.equal(await net.nth(7).textContent(), '-3（净退货）');
      assert.equal(await net.nth(7).getAttribute('class'), 'negative');
      assert.equal(await net.nth(9).textContent(), '—');
    } finally {
      fixtures.clear();
    }
  });

  test('a report of the catalogue the page has no drawing for gets a card of its columns over the period', async () => {
    const demoUrls = [];
    await page.route('**/api/reports', async (route) => {
      const response = await route.fetch();
      const list = await response.json();
      list.push({ key: 'demo', route: '/api/reports/demo', title: '示例清单', permission: 'stock.read', printable: true,
        filters: ['from', 'to'], columns: [{ key: 'name', label: '名称', type: 'TEXT' }, { key: 'amount_cents', label: '金额（元）', type: 'MONEY' }] });
      await route.fulfill({ response, json: list });
    });
    fixtures.set('demo', [{ name: '甲', amount_cents: 1250 }, { name: '乙', amount_cents: -5 }]);
    const watch = (request) => { if (new URL(request.url()).pathname === '/api/reports/demo') demoUrls.push(request.url()); };
    page.on('request', watch);
    try {
      await reopenPage(page, 'reports', '报表');
      const demo = card('示例清单');
      await table('demo').locator('tbody tr').first().waitFor();
      assert.deepEqual(await rowTexts(table('demo').locator('tbody tr')), ['甲', '12.50', '乙', '-0.05']);
      assert.deepEqual(await demo.locator('thead th').allTextContents(), ['名称', '金额（元）']);
      assert.deepEqual(await demo.locator('button').allTextContents(), ['导出 CSV', '导出 Excel', '打印', '导出 PDF']);
      const asked = new URL(demoUrls[0]);
      assert.equal(asked.searchParams.get('from'), await page.locator('section.page [data-role="from"]').inputValue());
      assert.equal(asked.searchParams.get('to'), await page.locator('section.page [data-role="to"]').inputValue());
    } finally {
      page.off('request', watch);
      await page.unroute('**/api/reports');
      fixtures.clear();
    }
  });

  test('the sales report adds 客户数 by salesperson and pages its detail only past 200 rows', async () => {
    const detailRow = { date: '2026-03-01', doc_no: 'XSCK', customer: '华联超市', salesperson: '王五', item_code: 'A',
      item_name: '甲', spec: '', qty: '1', price_cents: 100, amount_cents: 100, revenue_cents: 100, cost_cents: 50,
      profit_cents: 50 };
    const detail = (total) => ({ rows: Array(200).fill(detailRow), total, offset: 0,
      totals: { qty: String(total), amount_cents: total * 100, revenue_cents: total * 100, cost_cents: total * 50,
        profit_cents: total * 50 } });
    fixtures.set('sales-summary', {
      rows: [{ name: '王五', orders: 3, customers: 2, qty: '3', sales_cents: 300, return_cents: 0, net_cents: 300,
        cost_cents: 150, profit_cents: 150, margin: '50.00%', ratio: '100.00%' }],
      totals: { orders: 3, qty: '3', sales_cents: 300, return_cents: 0, net_cents: 300, cost_cents: 150, profit_cents: 150, margin: '50.00%' },
    });
    fixtures.set('sales-detail', detail(201));
    try {
      await openPage(page, 'sales-report', '销售报表');
      const pager = page.locator('section.page [data-role="pager"]');
      assert.equal(await pager.locator('[data-role="page-text"]').textContent(), '第 1 / 2 页');
      await page.locator('section.page [data-dimension="salesperson"]').click();
      await page.locator('section.page table[data-table="summary"] th', { hasText: '客户数' }).waitFor();
      const head = await page.locator('section.page table[data-table="summary"] th').allTextContents();
      assert.deepEqual(head.slice(0, 4), ['业务员', '单数', '客户数', '销售数量']);
      const total = await rowTexts(page.locator('section.page table[data-table="summary"] tr.total-row'));
      assert.deepEqual(total, ['合计', '3', '—', '3', '3.00', '0.00', '3.00', '1.50', '1.50', '50.00%', '100.00%']);
      assert.deepEqual(await rowTexts(page.locator('section.page table[data-table="detail"] tr.total-row')),
        ['合计', '—', '—', '—', '201', '201.00', '201.00', '100.50']);

      fixtures.set('sales-detail', detail(200));
      await page.locator('section.page [data-role="query"]').click();
      await page.locator('section.page [data-role="detail-hint"]', { hasText: '共 200 行' }).waitFor();
      assert.equal(await pager.innerHTML(), '');
    } finally {
      fixtures.clear();
    }
  });

  test('at 07:30 in Shanghai on the 1st both report periods start on that local day', async () => {
    // The clock belongs to the whole context: a context of its own, with this session's cookie.
    const context = await newContext(session.browser);
    await context.addCookies(await session.context.cookies());
    await context.route('**/api/reports/**', answerReport);
    const early = await context.newPage();
    try {
      await early.clock.setFixedTime(new Date('2026-02-28T23:30:00Z'));
      await early.goto(`${session.server.origin}/#/reports`);
      await early.locator('section.page h2', { hasText: '报表' }).waitFor();
      assert.equal(await early.locator('section.page [data-role="from"]').inputValue(), '2026-03-01');
      assert.equal(await early.locator('section.page [data-role="to"]').inputValue(), '2026-03-01');
      await early.goto(`${session.server.origin}/#/sales-report`);
      await early.locator('section.page h2', { hasText: '销售报表' }).waitFor();
      assert.equal(await early.locator('section.page [data-role="from"]').inputValue(), '2026-03-01');
      assert.equal(await early.locator('section.page [data-role="to"]').inputValue(), '2026-03-01');
    } finally {
      await context.close();
    }
  });

  test('打印 on a sales issue mounts the print view of the model the server renders', async () => {
    const model = await api('GET', `/api/print/render?target_type=DOC&target_key=SAL_OUT&doc_id=${sale.id}`);
    await openPage(page, 'sales', '销售出库');
    await page.locator('section.page tr[data-id]', { hasText: sale.doc_no }).locator('[data-act="print"]').click();
    const view = page.locator('section.print-view');
    await view.waitFor({ state: 'attached' });
    assert.equal(await view.locator('h1.print-title').textContent(), model.title);
    assert.equal(await view.locator('thead th').count(), model.columns.length);
    assert.equal(await view.locator('tbody tr').count(), model.rows.length);
    assert.match(await view.locator('tbody').textContent(), /螺丝/);
    assert.match(await view.locator('tbody').textContent(), /19\.98/);
    const rule = await page.locator('head style[data-print-view]').textContent();
    assert.match(rule, /^@page \{ size: [\d.]+mm [\d.]+mm; margin: [\d.]+mm; \}$/);
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    assert.equal(await page.locator('[data-print-view]').count(), 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('print-mode')), false);
  });

  describe('print view', () => {
    let model;
    const rendered = (overrides) => ({
      title: '库存余额表',
      subtitle: '',
      header_fields: [{ label: '仓库', value: '主仓库' }],
      columns: [
        { key: 'name', label: '名称', type: 'TEXT', align: 'LEFT', width_mm: 30 },
        { key: 'amount', label: '金额', type: 'MONEY', align: 'RIGHT', width_mm: 0 },
      ],
      rows: [{ name: '<b>甲</b>', amount: 12345 }, { name: '乙', amount: '—' }],
      totals: { total_amount_text: '123.45', total_qty: '2' },
      printed_at: '2026-03-01 07:30:00',
      template: { font_size_pt: 9, page_size: 'CUSTOM', paper_width_mm: 80, paper_height_mm: 200 },
      layout: { scale_percent: 100, table_width_mm: 70, width_mm: 80, height_mm: 200, warn: 'paper_unknown' },
      ...overrides,
    });

    before(async () => {
      await page.route('**/api/print/render?**', (route) => route.fulfill({ json: model }));
      await openPage(page, 'reports', '报表');
      await page.evaluate(() => {
        window.printCalls = 0;
        window.print = () => { window.printCalls += 1; };
      });
    });

    after(async () => {
      await page.unroute('**/api/print/render?**');
    });

    const printCalls = () => page.evaluate(() => window.printCalls);
    const printButton = () => card('库存余额表').locator('[data-print="print"]');

    test('a model is drawn as text with money columns in yuan and an 80 × 200 mm page', async () => {
      model = rendered();
      await printButton().click();
      const view = page.locator('section.print-view');
      await view.waitFor({ state: 'attached' });
      assert.equal(await printCalls(), 1);
      assert.equal(await page.locator('.confirm-box').count(), 0);
      assert.equal(await view.locator('h1.print-title').textContent(), '库存余额表');
      assert.deepEqual(await view.locator('tbody td').allTextContents(), ['<b>甲</b>', '123.45', '乙', '—']);
      assert.equal(await view.locator('.print-fields').textContent(), '仓库：主仓库');
      assert.equal(await view.locator('.print-totals').textContent(), '合计数量 2，合计金额 123.45 元');
      assert.equal(await page.locator('head style[data-print-view]').textContent(), '@page { size: 80mm 200mm; margin: 0mm; }');
      assert.equal(await page.evaluate(() => document.body.classList.contains('print-mode')), true);

      const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
      const box = /\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]/.exec(pdf);
      assert.ok(box, 'the PDF has a MediaBox');
      assert.deepEqual([Math.round(Number(box[1])), Math.round(Number(box[2]))], [227, 567]);
    });

    test('a model without rows prints one cell 暂无数据 across the table', async () => {
      model = rendered({ rows: [], totals: null });
      await printButton().click();
      await page.waitForFunction(() => window.printCalls === 2);
      const cells = page.locator('section.print-view tbody td');
      assert.deepEqual(await cells.allTextContents(), ['暂无数据']);
      assert.equal(await cells.first().getAttribute('colspan'), '2');
      assert.equal(await page.locator('section.print-view').count(), 1);
      assert.equal(await page.locator('style[data-print-view]').count(), 1);
    });

    test('a layout warning asks first and 返回调整 prints nothing', async () => {
      model = rendered({
        title: '超宽',
        layout: { width_mm: 80, height_mm: 200, warn: 'too_wide', warn_text: '表格宽度超出纸张', suggest_landscape: true },
      });
      await printButton().click();
      const dialog = page.locator('.confirm-box');
      await dialog.waitFor();
      assert.equal(await dialog.locator('.confirm-text').textContent(),
        '表格宽度超出纸张\n\n可把纸张方向改为横向后再试。\n\n仍要继续吗？');
      assert.deepEqual(await dialog.locator('button').allTextContents(), ['返回调整', '继续']);
      await dialog.locator('button', { hasText: '返回调整' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await printCalls(), 2);
      assert.equal(await page.locator('section.print-view h1', { hasText: '超宽' }).count(), 0);
      assert.equal(await page.locator('#notice').isVisible(), false);
    });

    test('导出 PDF in a browser points to the system print', async () => {
      await card('库存余额表').locator('[data-print="pdf"]').click();
      assert.equal(await noticeText(page, 'error'), '直接导出 PDF 仅在桌面版可用；浏览器请用系统打印另存为 PDF');
    });
  });
});
