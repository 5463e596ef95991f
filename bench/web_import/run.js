#!/usr/bin/env node
// An import of a 5,000-row item sheet from the item page in Chromium, beside the same
// upload sent by Node in the same run:
//   page – from the click on 开始导入 in the confirmation until the first frame after the
//          notice "导入完成：…" is set, both marked inside the page (the page's raw upload,
//          the server's whole-sheet check, backup and write; the list reload starts with the
//          notice; Playwright's own round-trips are left out), and apart the import request
//          alone in Chromium's network timing (sent until the answer's head);
//   API  – the same file POSTed to /api/items/import on the browser's session.
// The sheet is the server's own template with 5,000 rows added by openpyxl; the first
// (warm-up) round inserts them, every measured round updates all 5,000.
//
// Usage: bench/web_import/run.js [rounds, default 7]
// Environment: VANTRI_SERVER_BIN (default build/bench/bin/vantri-server, else
// build/test/bin/vantri-server); needs `npm ci --prefix tests/web`, /usr/bin/chromium and
// /usr/bin/python3 with openpyxl.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const { support, median } = require('../web_common');
const { startStandalone, tempDataDir, SERVER_BIN } = support('server');
const { launchBrowser, newContext, openPage } = support('browser');
const { sheetDir, addRows, saveAnswer } = support('sheets');

const rounds = Number(process.argv[2] || 7);
const ROWS = 5000;

async function main() {
  const server = await startStandalone(tempDataDir('bench-web-import'));
  const browser = await launchBrowser();
  const page = [];
  const pageWire = [];
  const direct = [];
  try {
    const context = await newContext(browser);
    // Marks taken inside the page: the confirmation's click, and the first frame after the
    // notice of the finished import is set.
    await context.addInitScript(() => {
      window.__importMarks = {};
      document.addEventListener('click', (event) => {
        if (event.target.closest && event.target.closest('.confirm-box button.primary')) {
          window.__importMarks = { confirmed: performance.now() };
        }
      }, true);
      new MutationObserver(() => {
        const line = document.getElementById('notice');
        if (!line || !line.textContent.startsWith('导入完成') || window.__importMarks.painted) return;
        requestAnimationFrame(() => { window.__importMarks.painted = performance.now(); });
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const tab = await context.newPage();
    await tab.goto(server.link);
    await tab.locator('section.page h2').first().waitFor();
    const origin = server.origin;
    const dir = sheetDir('bench');
    const template = await saveAnswer(context, origin, '/api/items/template', dir, 'template.xlsx');
    const rows = Array.from({ length: ROWS }, (_, i) => ({
      商品编码: `P${String(i).padStart(5, '0')}`, 商品名称: `基准商品${i}`, 规格: `${i % 50}号`, 计量单位: 'KG', '税率%': 13,
    }));
    const file = addRows(template, path.join(dir, 'items-5000.xlsx'), rows);
    const body = fs.readFileSync(file);

    const csrf = (await (await context.request.get(`${origin}/api/me`, { headers: { 'X-API-Version': '1' } })).json()).csrf;
    const cookie = (await context.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
    async function apiImport() {
      const start = performance.now();
      const response = await fetch(`${origin}/api/items/import`, {
        method: 'POST', body,
        headers: { Cookie: cookie, 'X-CSRF-Token': csrf, 'X-File-Name': 'items-5000.xlsx',
          'Content-Type': 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' },
      });
      const answer = await response.json();
      if (!response.ok) throw new Error(`import: ${response.status} ${JSON.stringify(answer).slice(0, 300)}`);
      return performance.now() - start;
    }

    await openPage(tab, 'item', '商品');
    for (let round = 0; round <= rounds; round += 1) {
      await tab.evaluate(() => {
        const line = document.getElementById('notice');
        line.textContent = '';
        line.hidden = true;
      });
      const [chooser] = await Promise.all([tab.waitForEvent('filechooser'), tab.locator('section.page [data-file="import"]').click()]);
      await chooser.setFiles(file);
      const start = tab.locator('.confirm-box button', { hasText: '开始导入' });
      await start.waitFor();
      const answered = tab.waitForResponse((r) => r.url().endsWith('/api/items/import'), { timeout: 300000 });
      await start.click();
      const response = await answered;
      await tab.locator('#notice.ok', { hasText: '导入完成' }).waitFor({ timeout: 300000 });
      const marks = await (await tab.waitForFunction(() => window.__importMarks.painted && window.__importMarks)).jsonValue();
      const timing = response.request().timing();
      const api = await apiImport();
      if (round > 0) {
        page.push(marks.painted - marks.confirmed);
        pageWire.push(timing.responseStart - timing.requestStart);
        direct.push(api);
      }
    }
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
  const p = median(page);
  const w = median(pageWire);
  const a = median(direct);
  console.log(`server: ${SERVER_BIN}`);
  console.log(`rounds: ${rounds} (after one warm-up round that inserts the ${ROWS} items); medians in ms`);
  console.log('| step | page | API | ratio |');
  console.log('|---|---|---|---|');
  console.log(`| import of ${ROWS} item rows, 开始导入 clicked until the notice's frame | ${p.toFixed(1)} | ${a.toFixed(1)} | ${(p / a).toFixed(2)} |`);
  console.log(`| the page's import request alone (sent until the answer's head, Chromium's timing) | ${w.toFixed(1)} | ${a.toFixed(1)} | ${(w / a).toFixed(2)} |`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
