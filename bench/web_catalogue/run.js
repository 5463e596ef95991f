#!/usr/bin/env node
// A catalogue of 20,000 items in Chromium at 1366×900, each step timed inside the page
// from the click until the frame that shows its result is drawn, beside a same-run
// baseline: a static page with the client's stylesheet that inserts the same markup as one
// string.
//   items   – 商品 chosen in the navigation until its first screen of rows is laid out in
//             the long table's columns and fills the window;
//   items_all – the same click until the table holds every item (the rows past the first
//             screen go in after it is drawn, in tasks of their own);
//   pur_in  – 采购入库 chosen until its first line shows its chosen item in a laid-out list
//             box and the document list is in;
//   open    – the first line's list box pressed and focused until it holds every item
//             (a long list box receives its options then; baseline: the static page of one
//             line whose list box holds every item);
//   add     – 添加明细行 on 采购入库 until the new line shows its chosen item;
//   sal_out – 销售出库 likewise.
// A step's frame is the first one whose animation-frame callback sees the result; the time
// is taken in a task queued from that callback, which runs once that frame is drawn. The
// client's page is the only page of its browser; the baseline runs in a second browser.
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
// milliseconds until the first frame in which each of `readies` (predicate sources) holds
// is drawn.
async function inPageSteps(page, start, readies) {
  return page.evaluate(([startSource, readySources]) => new Promise((resolve, reject) => {
    const startFn = new Function(startSource);
    const readyFns = readySources.map((source) => new Function(`return (${source});`));
    const times = readySources.map(() => null);
    const t0 = performance.now();
    const deadline = t0 + 60000;
    startFn();
    (function check() {
      readyFns.forEach((ready, i) => {
        if (times[i] === null && ready()) {
          times[i] = -1;
          setTimeout(() => {
            times[i] = performance.now() - t0;
            if (times.every((t) => t !== null && t >= 0)) resolve(times);
          }, 0);
        }
      });
      if (times.every((t) => t !== null)) return;
      if (performance.now() > deadline) reject(new Error(`not ready: ${readySources}`));
      else requestAnimationFrame(check);
    }());
  }), [start, readies]);
}

async function inPageStep(page, start, ready) {
  return (await inPageSteps(page, start, [ready]))[0];
}

function navClick(key) {
  return `var b = document.querySelector('#nav button[data-key="${key}"]');
    var g = document.querySelector('#nav [data-group-toggle="' + b.getAttribute('data-group') + '"]');
    if (b.offsetParent === null && g) g.click();
    b.click();`;
}

const ITEM_ROWS = `(function(){var t = document.querySelector('section.page table.table');
  return !!t && Array.prototype.reduce.call(t.tBodies, (n, body) => n + body.rows.length, 0) === ${ITEMS} &&
    !!t.querySelector('tbody tr[data-id]'); })()`;
const FIRST_SCREEN = `(function(){var t = document.querySelector('section.page table.table');
  if (!t || !t.classList.contains('long-table') || !t.tBodies.length || !t.tBodies[0].rows.length) return false;
  var rows = t.tBodies[0].rows;
  return rows[0].getBoundingClientRect().height > 0 && rows[rows.length - 1].getBoundingClientRect().bottom >= window.innerHeight; })()`;
const ITEM_SELECT = `document.querySelector('section.page [data-role="lines"] select[data-col="item"]')`;
// The first line shows `text` (the first item's) as its chosen item in a laid-out list box.
function firstLine(text) {
  return `(function(){var s = ${ITEM_SELECT};
    return !!s && !!s.selectedOptions[0] && s.selectedOptions[0].textContent === ${JSON.stringify(text)} &&
      s.getBoundingClientRect().width > 0 && !!document.querySelector('[data-role="list-summary"]'); })()`;
}
const OPEN_LIST = `var s = ${ITEM_SELECT};
  s.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  s.focus();`;
const LIST_FULL = `${ITEM_SELECT}.options.length >= ${ITEMS}`;
function secondLine(text) {
  return `(function(){var s = document.querySelectorAll('section.page [data-role="lines"] select[data-col="item"]')[1];
    return !!s && !!s.selectedOptions[0] && s.selectedOptions[0].textContent === ${JSON.stringify(text)} &&
      s.getBoundingClientRect().width > 0; })()`;
}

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
  // The baseline has a browser of its own: a second page open in the same headless browser
  // slows the frames of both (here about threefold), and a person has the client alone.
  const baseBrowser = await launchBrowser();
  const times = { items: [], itemsAll: [], itemsBase: [], purIn: [], open: [], salOut: [], lineBase: [], add: [], addBase: [] };
  try {
    const call = await apiClient(server.origin, server.token);
    const seedStart = performance.now();
    await seed(call);
    const seedMs = performance.now() - seedStart;
    const items = await call('GET', '/api/items');
    if (items.length !== ITEMS) throw new Error(`expected ${ITEMS} items, have ${items.length}`);
    const firstText = itemText(items[0]);

    // The access link admits once: the server starts again for the browser's link.
    await server.stop();
    server = await startStandalone(dataDir);
    const { context, page } = await signedInPage(browser, server);
    await page.setViewportSize({ width: 1366, height: 900 });
    const basePage = await baseBrowser.newPage({ viewport: { width: 1366, height: 900 } });
    const tableMarkup = itemTableHtml(items);
    const lineMarkup = `<table class="table"><tbody>${lineRowHtml(items)}</tbody></table>`;
    const twoLines = `<table class="table"><tbody>${lineRowHtml(items)}${lineRowHtml(items)}</tbody></table>`;

    for (let round = 0; round <= rounds; round += 1) {
      const record = round > 0; // the first round warms the caches
      await page.evaluate(navClick('item-categories'));
      await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();
      const [itemsMs, itemsAllMs] = await inPageSteps(page, navClick('item'), [FIRST_SCREEN, ITEM_ROWS]);
      const purInMs = await inPageStep(page, navClick('purchase'), firstLine(firstText));
      const openMs = await inPageStep(page, OPEN_LIST, LIST_FULL);
      const addMs = await inPageStep(page, `document.querySelector('section.page [data-role="add-line"]').click();`,
        secondLine(firstText));
      await page.evaluate(navClick('item-categories'));
      await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();
      const salOutMs = await inPageStep(page, navClick('sales'), firstLine(firstText));
      const itemsBase = await baselineStep(basePage, server.origin, tableMarkup);
      const lineBase = await baselineStep(basePage, server.origin, lineMarkup);
      const addBase = (await baselineStep(basePage, server.origin, twoLines)) - lineBase;
      if (!record) continue;
      times.items.push(itemsMs);
      times.itemsAll.push(itemsAllMs);
      times.open.push(openMs);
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
    row('商品 page drawn (first screen)', times.items, times.itemsBase, '< 1000 ms');
    row('商品 page, every row in the table', times.itemsAll, times.itemsBase, '—');
    row('采购入库 drawn', times.purIn, times.lineBase, '< 500 ms');
    row('a line\'s list box pressed until it holds every item', times.open, times.lineBase, '—');
    row('销售出库 drawn', times.salOut, times.lineBase, '< 500 ms');
    row('添加明细行', times.add, times.addBase, '< 100 ms');
  } finally {
    await baseBrowser.close();
    await endRun(browser, server, dataDir);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
