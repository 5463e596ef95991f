// What every page looks like on the screens shops use: each report's totals row stands
// under its own headings, nothing is wider than its card at 1366×768 or 1920×1080 (the
// audit log with a long summary among its rows), no card heading wraps, and the controls
// speak in the page's font.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');

// The headings under which each report's totals row holds text; every other cell of the
// row is empty. Keyed by the table's data-table.
const TOTALS_UNDER = {
  'stock-balance': ['商品编码', '金额（元）'],
  'stock-ledger': ['时间', '数量', '金额（元）'],
  'goods-flow': ['商品编码', '收入金额（元）', '发出金额（元）', '其他调整（元）'],
  'inventory-summary': ['商品编码', '期初金额（元）', '入库金额（元）', '出库金额（元）', '其他调整（元）', '期末金额（元）'],
  'sales-profit': ['商品编码', '销售收入（元）', '销售成本（元）', '毛利（元）', '毛利率'],
  'purchase-detail': ['日期', '数量', '金额（元）'],
  'purchase-summary': ['供应商', '入库数量', '入库金额（元）', '退货额（元）', '净数量', '净金额（元）', '入库均价（元）'],
  'ar-ap-aging': ['往来单位', '合计（元）', '未到期', '1-30 天', '31-60 天', '61-90 天', '90 天以上'],
};

describe('page layout', () => {
  let session;
  let page;
  const api = (method, path, body) => session.api(method, path, body);

  before(async () => {
    session = await signedInStandalone('layout');
    page = session.page;
    const seed = await basics(api);
    // A long item name widens every line's item list box to its limit.
    const long = await create(api, '/api/items', {
      code: 'I002', name: '不锈钢六角螺栓带弹簧垫圈组合件', spec: 'M12×80 304 不锈钢 国家标准 GB/T 5783', unit_id: seed.item.unit_id,
      tax_rate_bp: 1300, status: true,
    });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 10, 500), line(long, 12345.5, 1234567)]);
    const customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'SAL_OUT', seed.warehouse, customer, [line(seed.item, 2, 999)]);
    // A long address makes an audit summary of a hundred characters, "公司地址从 未设置 改为 …".
    await api('PUT', '/api/settings', {
      company: { address: '广东省深圳市南山区粤海街道科技园南区高新南七道深圳市数字技术园B1栋三楼301-305室（近地铁1号线高新园站A出口，停车场入口在北侧辅路）' },
    });
  });

  after(async () => {
    await session?.close();
  });

  test('every report totals row has one cell per heading, its figures under the headings they sum', async () => {
    await openPage(page, 'reports', '报表');
    const tables = page.locator('section.page table[data-table]');
    await page.locator('section.page table[data-table="purchase-detail"] tr.total-row').waitFor();
    const found = {};
    for (const table of await tables.all()) {
      const key = await table.getAttribute('data-table');
      const total = table.locator('tr.total-row');
      if (!(await total.count())) continue;
      const headings = await table.locator('thead th').allTextContents();
      const cells = await total.locator('td').allTextContents();
      assert.equal(cells.length, headings.length, `${key}: ${cells.length} cells under ${headings.length} headings`);
      found[key] = headings.filter((_, i) => cells[i] !== '');
    }
    assert.deepEqual(found, TOTALS_UNDER);

    const answer = await api('GET', '/api/reports/purchase-detail?from=2000-01-01&to=2100-12-31&supplier_id=0&item_id=0&warehouse_id=0');
    const detail = page.locator('section.page table[data-table="purchase-detail"]');
    const headings = await detail.locator('thead th').allTextContents();
    const cells = await detail.locator('tr.total-row td').allTextContents();
    const under = (heading) => cells[headings.indexOf(heading)];
    assert.equal(under('数量'), answer.totals.qty);
    assert.equal(under('金额（元）'), (answer.totals.amount_cents / 100).toFixed(2));
    assert.equal(under('单价（元）'), '');
    assert.equal(under('规格'), '');
  });

  test('at 1366×768 and 1920×1080 nothing on any page is wider than its card and no card heading wraps', async () => {
    const keys = await page.evaluate(() => [...document.querySelectorAll('#nav button[data-key]')].map((b) => b.dataset.key));
    assert.ok(keys.length >= 30, `${keys.length} pages`);
    const overflowing = [];
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      for (const key of keys) {
        // A mount swaps in a new section once the page has drawn its first data.
        const before = await page.evaluateHandle(() => document.querySelector('section.page'));
        await page.evaluate((k) => { window.location.hash = `#/${encodeURIComponent(k)}`; }, key);
        await page.waitForFunction((old) => !old || !old.isConnected, before);
        await before.dispose();
        const wide = await page.evaluate(() => {
          const out = [];
          const main = document.getElementById('main');
          if (main.scrollWidth > main.clientWidth + 1) out.push(`main ${main.scrollWidth} > ${main.clientWidth}`);
          const linesOf = (element) => {
            const range = document.createRange();
            range.selectNodeContents(element);
            return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
          };
          // Figures, dates and numbers stay on one line: only headings and text cells wrap.
          document.querySelectorAll('section.page table td:not(.text):not(.audit-detail):not(.empty)').forEach((td) => {
            if (td.childNodes.length !== 1 || td.firstChild.nodeType !== Node.TEXT_NODE || !td.textContent.trim()) return;
            const lines = linesOf(td);
            if (lines > 1) out.push(`cell "${td.textContent}" on ${lines} lines`);
          });
          document.querySelectorAll('section.page .card-head > :is(h3, h4)').forEach((heading) => {
            const lines = linesOf(heading);
            if (lines > 1) out.push(`heading "${heading.textContent}" on ${lines} lines`);
          });
          document.querySelectorAll('section.page .card').forEach((card, i) => {
            if (card.scrollWidth > card.clientWidth + 1) {
              const title = card.querySelector('h3, h4');
              out.push(`card ${i} ${title ? title.textContent : ''}: ${card.scrollWidth} > ${card.clientWidth}`);
            }
          });
          return out;
        });
        wide.forEach((text) => overflowing.push(`${width}×${height} ${key}: ${text}`));
      }
    }
    assert.deepEqual(overflowing, []);
  });

  test('buttons, inputs, list boxes and text areas use the page font', async () => {
    await openPage(page, 'purchase', '采购入库');
    const fonts = await page.evaluate(() => {
      const body = getComputedStyle(document.body).fontFamily;
      const seen = {};
      document.querySelectorAll('section.page button, section.page input, section.page select, section.page textarea')
        .forEach((el) => {
          const family = getComputedStyle(el).fontFamily;
          if (family !== body) seen[`${el.tagName.toLowerCase()} ${family}`] = true;
        });
      return { body, others: Object.keys(seen) };
    });
    assert.match(fonts.body, /PingFang SC/);
    assert.deepEqual(fonts.others, []);
  });
});
