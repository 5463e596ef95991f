#!/usr/bin/env node
// A catalogue of 20,000 items in Chromium at 1366×900, each step timed inside the page
// from the click until the first frame after it is drawn, beside a same-run baseline: a
// static page with the client's stylesheet that inserts the same markup as one string.
//   items  – 商品 chosen in the navigation until its table holds every item;
//   pur_in – 采购入库 chosen until its first line (item list box of every item) is drawn;
//   sal_out – 销售出库 likewise;
//   add    – 添加明细行 on 采购入库 until the new line is drawn.
// The items are made through POST /api/items, eight requests at a time.
//
// Usage: bench/web_catalogue/run.js [rounds, default 7] [items, default 20000]
// Environment: VANTRI_SERVER_BIN (default build/bench/bin/vantri-server, else
// build/test/bin/vantri-server); needs `npm ci --prefix tests/web` and /usr/bin/chromium.
'use strict';

const path = require('node:path');
const { startStandalone, tempDataDir, launchBrowser, median, signedInPage, endRun, apiClient, SERVER_BIN } =
  require(path.join(__dirname, '..', 'web_pages'));

const rounds = Number(process.argv[2] || 7);
const ITEMS = Number(process.argv[3] || 20000);

async function seed(call) {
  let next = 0;
  async function worker() {
    while (next < ITEMS) {
      const i = next;
      next += 1;
      const code = `SKU${String(i).padStart(6, '0')}`;
      await call('POST', '/api/items', { code, name: `五金配件 ${i} 号`, spec: `M${6 + (i % 10)}×${20 + (i % 50)}`, tax_rate_bp: 1300 });
    }
  }
  await Promise.all(Array.from({ length: 8 }, worker));
}

// Runs `start` in the page (a function source that starts the step) and resolves with the
// milliseconds until the frame after `ready` (a predicate source) first holds.
async function inPageStep(page, start, ready) {
  return page.evaluate(([startSource, readySource]) => new Promise((resolve, reject) => {
    const startFn = new Function(startSource);
    const readyFn = new Function(`return (${readySource});`);
    const t0 = performance.now();
    const deadline = t0 + 60000;
    startFn();
    (function check() {
      if (readyFn()) {
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
      } else if (performance.now() > deadline) {
        reject(new Error(`not ready: ${readySource}`));
      } else {
        requestAnimationFrame(check);
      }
    }());
  }), [start, ready]);
}

function navClick(key) {
  return `var b = document.querySelector('#nav button[data-key="${key}"]');
    var g = document.querySelector('#nav [data-group-toggle="' + b.getAttribute('data-group') + '"]');
    if (b.offsetParent === null && g) g.click();
    b.click();`;
}

const ITEM_ROWS = `document.querySelectorAll('section.page table.table tbody tr[data-id]').length === ${ITEMS}`;
const FIRST_LINE = `(function(){var s = document.querySelector('section.page [data-role="lines"] select[data-col="item"], section.page select[data-col="item"]');
  return !!s && s.options.length >= ${ITEMS} && !!document.querySelector('[data-role="list-summary"]'); })()`;

// The baseline page: the client's stylesheet, and the same markup inserted as one string.
function baselineHtml() {
  return '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><link rel="stylesheet" href="/styles.css"></head>' +
    '<body><main><section class="page"><div class="card" id="mount"></div></section></main></body></html>';
}

function escapeText(value) {
  return String(value === null || value === undefined ? '' : value)
    .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function itemText(it) { return [it.code, it.name, it.spec].filter((p) => p).join(' '); }

function itemTableHtml(items) {
  const head = ['编码', '名称', '规格', '分类', '主条码', '单位', '税率', '启用', '操作'].map((t) => `<th>${t}</th>`).join('');
  const rows = items.map((it) => `<tr data-id="${it.id}">` + [it.code, it.name, it.spec, it.category_name, it.barcode, it.unit,
    `${(Number(it.tax_rate_bp || 0) / 100).toFixed(2)}%`, it.status ? '是' : '否'].map((v) => `<td>${escapeText(v)}</td>`).join('') +
    '<td class="actions"><button type="button" class="link">编辑</button> <button type="button" class="link danger">删除</button></td></tr>').join('');
  return `<table class="table"><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>`;
}

function lineRowHtml(items) {
  return '<tr><td><select>' + items.map((it) => `<option value="${it.id}">${escapeText(itemText(it))}</option>`).join('') +
    '</select></td><td><input type="text" value="1"></td><td><input type="number" value="0.00"></td>' +
    '<td><input type="text" readonly value="—"></td><td><input type="number" value="13"></td><td><input type="checkbox"></td>' +
    '<td><input type="text" readonly value="0.00"></td><td><input type="text" readonly value="0.00"></td>' +
    '<td><button type="button" class="link danger">移除</button></td></tr>';
}

async function baselineStep(page, origin, html) {
  await page.route(`${origin}/bench-static.html`, (route) => route.fulfill({ contentType: 'text/html', body: baselineHtml() }));
  await page.goto(`${origin}/bench-static.html`);
  await page.evaluate((markup) => { window.benchMarkup = markup; }, html);
  return inPageStep(page, "document.getElementById('mount').innerHTML = window.benchMarkup;", 'document.getElementById("mount").firstChild !== null');
}

async function main() {
  const dataDir = tempDataDir('bench-web-catalogue');
  let server = await startStandalone(dataDir);
  const browser = await launchBrowser();
  const times = { items: [], itemsBase: [], purIn: [], salOut: [], lineBase: [], add: [], addBase: [] };
  try {
    const call = await apiClient(server.origin, server.token);
    const seedStart = performance.now();
    await seed(call);
    const seedMs = performance.now() - seedStart;
    const items = await call('GET', '/api/items');
    if (items.length !== ITEMS) throw new Error(`expected ${ITEMS} items, have ${items.length}`);

    // The access link admits once: the server starts again for the browser's link.
    await server.stop();
    server = await startStandalone(dataDir);
    const { context, page } = await signedInPage(browser, server);
    await page.setViewportSize({ width: 1366, height: 900 });
    const basePage = await context.newPage();
    await basePage.setViewportSize({ width: 1366, height: 900 });
    const tableMarkup = itemTableHtml(items);
    const lineMarkup = `<table class="table"><tbody>${lineRowHtml(items)}</tbody></table>`;
    const twoLines = `<table class="table"><tbody>${lineRowHtml(items)}${lineRowHtml(items)}</tbody></table>`;

    for (let round = 0; round <= rounds; round += 1) {
      const record = round > 0; // the first round warms the caches
      await page.evaluate(navClick('item-categories'));
      await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();
      const itemsMs = await inPageStep(page, navClick('item'), ITEM_ROWS);
      const purInMs = await inPageStep(page, navClick('purchase'), FIRST_LINE);
      const addMs = await inPageStep(page, `document.querySelector('section.page [data-role="add-line"]').click();`,
        `document.querySelectorAll('section.page select[data-col="item"]').length === 2`);
      await page.evaluate(navClick('item-categories'));
      await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();
      const salOutMs = await inPageStep(page, navClick('sales'), FIRST_LINE);
      const itemsBase = await baselineStep(basePage, server.origin, tableMarkup);
      const lineBase = await baselineStep(basePage, server.origin, lineMarkup);
      const addBase = (await baselineStep(basePage, server.origin, twoLines)) - lineBase;
      if (!record) continue;
      times.items.push(itemsMs);
      times.itemsBase.push(itemsBase);
      times.purIn.push(purInMs);
      times.salOut.push(salOutMs);
      times.lineBase.push(lineBase);
      times.add.push(addMs);
      times.addBase.push(Math.max(addBase, 0.1));
    }
    await context.close();

    console.log(`server: ${SERVER_BIN}`);
    console.log(`${ITEMS} items made through the API in ${(seedMs / 1000).toFixed(1)} s; rounds: ${rounds}; medians in ms`);
    console.log('| step | page | static baseline | ratio | goal |');
    console.log('|---|---|---|---|---|');
    const row = (name, a, b, goal) => {
      const pa = median(a);
      const pb = median(b);
      console.log(`| ${name} | ${pa.toFixed(0)} | ${pb.toFixed(0)} | ${(pa / pb).toFixed(2)} | ${goal} |`);
    };
    row('商品 page drawn', times.items, times.itemsBase, '< 1000 ms');
    row('采购入库 drawn', times.purIn, times.lineBase, '< 500 ms');
    row('销售出库 drawn', times.salOut, times.lineBase, '< 500 ms');
    row('添加明细行', times.add, times.addBase, '< 100 ms');
  } finally {
    await endRun(browser, server, dataDir);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
