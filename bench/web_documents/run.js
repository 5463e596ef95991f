#!/usr/bin/env node
// The sales-issue page over 10,000 approved sales issues in Chromium, beside the raw API
// round-trips of the same requests in the same run:
//   open    – 销售出库 chosen in the navigation until its list is drawn (the page's four
//             master-data reads in parallel, then the first list page);
//   filter  – a keyword typed and submitted until the filtered list is drawn;
//   next    – 下一页 until the next page is drawn;
//   report  – the report page's first load on the same data (when the report page exists)
//             until all its API reads are answered, beside those reads replayed one after
//             another.
// The documents are made through the API (a purchase receipt first, so that every issue
// is approved against stock) on a standalone server, dated over this month up to today, so
// that the list's default filter shows all of them.
//
// Usage: bench/web_documents/run.js [rounds, default 15]
// Environment: VANTRI_SERVER_BIN (default build/bench/bin/vantri-server, else
// build/test/bin/vantri-server); needs `npm ci --prefix tests/web` and /usr/bin/chromium.
'use strict';

const path = require('node:path');
const { startStandalone, tempDataDir, launchBrowser, timed, openNav, signedInPage, endRun, printRatioTable, apiClient } =
  require(path.join(__dirname, '..', 'web_pages'));

const rounds = Number(process.argv[2] || 15);
const DOCUMENTS = 10000;
const REMARKS = 10;

function pad2(n) { return String(n).padStart(2, '0'); }

function localDate(d) { return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`; }

async function seed(call) {
  const item = await call('POST', '/api/items', { code: 'B001', name: '基准商品', tax_rate_bp: 1300 });
  const customer = await call('POST', '/api/customers', { code: 'C001', name: '基准客户' });
  const now = new Date();
  const days = now.getDate();
  await call('POST', '/api/documents', {
    doc_type: 'PUR_IN', warehouse_id: 1, doc_date: localDate(new Date(now.getFullYear(), now.getMonth(), 1)), partner: '基准供应商',
    save_as_draft: false, lines: [{ item_id: item.id, qty: String(DOCUMENTS * 10), price_cents: 500 }],
  });
  const started = performance.now();
  for (let i = 0; i < DOCUMENTS; i += 1) {
    const day = new Date(now.getFullYear(), now.getMonth(), 1 + (i % days));
    await call('POST', '/api/documents', {
      doc_type: 'SAL_OUT', warehouse_id: 1, doc_date: localDate(day), partner_id: customer.id, partner: customer.name,
      remark: `R${i % REMARKS}`, save_as_draft: false, confirm_credit: true,
      lines: [{ item_id: item.id, qty: String(1 + (i % 5)), price_cents: 999, tax_rate_bp: 1300, price_includes_tax: false }],
    });
  }
  return performance.now() - started;
}

function listQuery(filter, page) {
  const pairs = [['doc_type', 'SAL_OUT'], ['page', page], ['page_size', 20], ['keyword', filter.keyword],
    ['date_from', filter.date_from], ['date_to', filter.date_to], ['status', ''], ['amount_min', ''], ['amount_max', '']];
  return '/api/documents?' + pairs.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
}

async function main() {
  const dataDir = tempDataDir('bench-web-documents');
  const server = await startStandalone(dataDir);
  const browser = await launchBrowser();
  const results = { open: [], openApi: [], filter: [], filterApi: [], next: [], nextApi: [], report: [], reportApi: [] };
  let reportPresent = false;
  let seedMs = 0;
  try {
    const call = await apiClient(server.origin, server.token);
    seedMs = await seed(call);
    const today = localDate(new Date());
    const filter = { keyword: '', date_from: today.slice(0, 8) + '01', date_to: today };
    const keyword = { ...filter, keyword: 'R3' };
    const all = await call('GET', listQuery(filter, 1));
    const some = await call('GET', listQuery(keyword, 1));
    const pages = Math.ceil(all.total_count / 20);

    // The access link admits once: the server starts again for the browser's link.
    await server.stop();
    Object.assign(server, await startStandalone(dataDir));
    const { context, page, read, get } = await signedInPage(browser, server);

    const summary = page.locator('[data-role="list-summary"]');
    const pageText = page.locator('[data-role="list-page"]');
    const allText = `共 ${all.total_count} 张`;
    const someText = `共 ${some.total_count} 张`;
    for (let round = 0; round <= rounds; round += 1) {
      await openNav(page, 'item-categories');
      await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();
      const open = await timed(async () => {
        await openNav(page, 'sales');
        await page.locator('[data-role="list-page"]', { hasText: `第 1 / ${pages} 页` }).waitFor();
        await page.locator('[data-role="list-table"] tbody tr').nth(19).waitFor();
      });
      const openApi = await timed(async () => {
        await Promise.all(['/api/warehouses', '/api/items', '/api/customers', '/api/employees'].map(get));
        await get(listQuery(filter, 1));
      });
      const keywordField = page.locator('[data-filter="keyword"]');
      await keywordField.fill('R3');
      const filterMs = await timed(async () => {
        await keywordField.press('Enter');
        await summary.filter({ hasText: someText }).waitFor();
      });
      const filterApi = await timed(() => get(listQuery(keyword, 1)));
      await keywordField.fill('');
      await keywordField.press('Enter');
      await summary.filter({ hasText: allText }).waitFor();
      const nextMs = await timed(async () => {
        await page.locator('[data-role="list-next"]').click();
        await pageText.filter({ hasText: `第 2 / ${pages} 页` }).waitFor();
      });
      const nextApi = await timed(() => get(listQuery(filter, 2)));
      if (round > 0) {  // the first round warms the browser and the server up
        results.open.push(open);
        results.openApi.push(openApi);
        results.filter.push(filterMs);
        results.filterApi.push(filterApi);
        results.next.push(nextMs);
        results.nextApi.push(nextApi);
      }
    }

    // The report page's first load, when it exists.
    await openNav(page, 'reports');
    await page.locator('section.page h2').first().waitFor();
    reportPresent = (await page.locator('section.page', { hasText: '此页面尚未开放' }).count()) === 0;
    if (reportPresent) {
      // Drawn means: the heading shown and every API read of the page answered (some report
      // routes may still answer 404 in a build; the page shows that and the read counts).
      // The warm-up load finds the reads, which are the baseline, replayed one after another.
      const reads = [];
      let answered = 0;
      let capturing = false;
      const isRead = (r) => r.method() === 'GET' && new URL(r.url()).pathname.startsWith('/api/');
      page.on('request', (r) => { if (isRead(r) && capturing) reads.push(r.url()); });
      page.on('response', (r) => { if (isRead(r.request())) answered += 1; });
      for (let round = 0; round <= rounds; round += 1) {
        await openNav(page, 'item-categories');
        await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();
        capturing = round === 0;
        answered = 0;
        const ms = await timed(async () => {
          await openNav(page, 'reports');
          await page.locator('section.page h2', { hasText: '报表' }).waitFor();
          if (round === 0) {
            let seen = -1;
            while (seen !== reads.length) {
              seen = reads.length;
              await new Promise((resolve) => setTimeout(resolve, 1000));
            }
          }
          while (answered < reads.length) await new Promise((resolve) => setTimeout(resolve, 2));
        });
        capturing = false;
        if (round > 0) {
          results.report.push(ms);
          results.reportApi.push(await timed(async () => {
            for (const url of reads) await read(new URL(url).pathname + new URL(url).search);
          }));
        }
      }
      results.reportReads = reads.length;
    }
    await context.close();
  } finally {
    await endRun(browser, server, dataDir);
  }

  console.log(`documents: ${DOCUMENTS} approved sales issues (seeded through the API in ${(seedMs / 1000).toFixed(1)} s)`);
  const steps = [['open 销售出库 until the list is drawn', results.open, results.openApi],
    ['keyword filter until drawn', results.filter, results.filterApi], ['下一页 until drawn', results.next, results.nextApi]];
  if (reportPresent) {
    steps.push([`report page first load until its ${results.reportReads} reads are answered`, results.report, results.reportApi]);
  }
  printRatioTable(rounds, steps);
  if (!reportPresent) {
    console.log('report page: not measured (the page is still a placeholder in this build)');
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
