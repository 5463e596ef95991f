#!/usr/bin/env node
// The audit log page over 100,000 audit rows in Chromium, beside the raw API round-trips
// of the same requests in the same run:
//   open    – 审计日志 chosen in the navigation until its first page is drawn (the page's
//             fund-account read and the first page of the log, in parallel);
//   filter  – 操作人 and 对象类型 set and 查询 submitted until the filtered page is drawn.
// For scale it also reports opening 计量单位, a small page, the same way: most of a page
// open is the navigation itself and Playwright's round-trips, not the log.
// The rows are written straight into the database of a stopped standalone server (the
// API writes audit rows only as a side effect of business), spread over 2026 with 20
// actors and the entity kinds of the filter, then the server starts again on it.
//
// Usage: bench/web_audit/run.js [rounds, default 15]
// Environment: VANTRI_SERVER_BIN (default build/bench/bin/vantri-server, else
// build/test/bin/vantri-server); needs `npm ci --prefix tests/web`, /usr/bin/chromium and
// /usr/bin/python3.
'use strict';

const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startStandalone, tempDataDir, launchBrowser, median, timed, openNav, signedInPage, endRun, printRatioTable } =
  require(path.join(__dirname, '..', 'web_pages'));

const rounds = Number(process.argv[2] || 15);
const ROWS = 100000;
const ACTORS = 20;
const ENTITIES = ['document', 'item', 'customer', 'supplier', 'settlement', 'user', 'setting', 'warehouse'];

// One INSERT of every row in one transaction, through Python's sqlite3 module.
function writeAuditRows(database) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
entities = sys.argv[2].split(',')
def rows():
    for i in range(${ROWS}):
        second = i * 311 % (365 * 86400)
        day, rest = divmod(second, 86400)
        at = '2026-%02d-%02d %02d:%02d:%02d' % (1 + day // 31 % 12, 1 + day % 28, rest // 3600, rest // 60 % 60, rest % 60)
        entity = entities[i % len(entities)]
        detail = '{"doc_type":"SAL_OUT","qty":"%d","amount_cents":%d}' % (1 + i % 5, 999 * (1 + i % 5)) if entity == 'document' else ''
        yield (at, 'user%d' % (i % ${ACTORS}), 'approve' if entity == 'document' else 'update', entity, i, 'NO-%d' % i,
               detail, '192.168.1.%d' % (i % 250), 'req-%d' % i)
with db:
    db.executemany('INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, request_id) '
                   'VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)', rows())
`;
  const result = spawnSync('/usr/bin/python3', ['-c', script, database, ENTITIES.join(',')], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`writing the audit rows failed: ${result.stderr}`);
}

async function main() {
  const dataDir = tempDataDir('bench-web-audit');
  let server = await startStandalone(dataDir);
  await server.stop();
  const seedMs = await timed(async () => writeAuditRows(path.join(dataDir, 'app.db')));
  server = await startStandalone(dataDir);
  const browser = await launchBrowser();
  const results = { open: [], openApi: [], filter: [], filterApi: [], unit: [] };
  let totals = {};
  try {
    const { context, page, get } = await signedInPage(browser, server);
    const firstPath = '/api/audit-logs?page=1&page_size=50';
    const filteredPath = `${firstPath}&entity=document&actor=user8`;
    totals = { all: (await get(firstPath)).total, filtered: (await get(filteredPath)).total };
    const pages = (total) => Math.max(1, Math.ceil(total / 50));
    const allText = `第 1 / ${pages(totals.all)} 页 · 共 ${totals.all} 条`;
    const filteredText = `第 1 / ${pages(totals.filtered)} 页 · 共 ${totals.filtered} 条`;
    const pageText = page.locator('section.page [data-role="page-text"]');

    for (let round = 0; round <= rounds; round += 1) {
      const unit = await timed(async () => {
        await openNav(page, 'unit');
        await page.locator('section.page h2', { hasText: '计量单位' }).waitFor();
      });
      const open = await timed(async () => {
        await openNav(page, 'audit');
        await pageText.filter({ hasText: allText }).waitFor();
        await page.locator('section.page table[data-table="audit"] tbody tr').nth(49).waitFor();
      });
      const openApi = await timed(() => Promise.all([get('/api/fund-accounts'), get(firstPath)]));
      await page.locator('section.page [data-filter="actor"]').fill('user8');
      await page.locator('section.page [data-filter="entity"]').selectOption('document');
      const filterMs = await timed(async () => {
        await page.locator('section.page form button[type="submit"]').click();
        await pageText.filter({ hasText: filteredText }).waitFor();
      });
      const filterApi = await timed(() => get(filteredPath));
      if (round > 0) {  // the first round warms the browser and the server up
        results.open.push(open);
        results.openApi.push(openApi);
        results.filter.push(filterMs);
        results.filterApi.push(filterApi);
        results.unit.push(unit);
      }
    }
    await context.close();
  } finally {
    await endRun(browser, server, dataDir);
  }

  console.log(`audit rows: ${totals.all} (${ROWS} written in ${(seedMs / 1000).toFixed(1)} s); filtered page: ${totals.filtered} rows`);
  printRatioTable(rounds, [['open 审计日志 until the first page is drawn', results.open, results.openApi],
    ['操作人 + 对象类型 filter until drawn', results.filter, results.filterApi]]);
  console.log(`for scale: opening 计量单位 (a small page, no log) took ${median(results.unit).toFixed(1)} ms in the same rounds`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
