// The opening-balance page: the four kinds offered on a new database, a stock opening
// loaded from the server's own template (its documents named in the notice), a rejected
// sheet reported row by row, and every import closed once documents and a payment exist.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { noticeText, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { basics, line, document } = require('../support/seed');
const { sheetDir, addRows, saveAnswer } = require('../support/sheets');

describe('opening balances', () => {
  let session;
  let page;
  let dir;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);
  const kindCard = (kind) => page.locator(`section.page [data-kind="${kind}"]`);
  const dialog = () => page.locator('.confirm-box');

  async function importSheet(kind, file) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), kindCard(kind).locator('[data-opening="import"]').click()]);
    await chooser.setFiles(file);
    const question = await dialog().locator('.confirm-text').textContent();
    await dialog().locator('button', { hasText: '开始导入' }).click();
    return question;
  }

  async function stockSheet(name, rows) {
    const template = await saveAnswer(session.context, session.server.origin, '/api/openings/stock/template', dir, 'stock-template.xlsx');
    return addRows(template, path.join(dir, name), rows);
  }

  before(async () => {
    session = await signedInStandalone('openings');
    page = session.page;
    dir = sheetDir('openings');
    seed = await basics(api);
  });

  after(async () => {
    await session?.close();
  });

  test('a new database offers all four kinds', async () => {
    await openPage(page, 'openings', '期初导入');
    assert.deepEqual(await page.locator('section.page [data-kind]').evaluateAll((cards) => cards.map((c) => c.dataset.kind)),
      ['stock', 'receivable', 'payable', 'fund']);
    for (const kind of ['stock', 'receivable', 'payable', 'fund']) {
      assert.equal(await kindCard(kind).locator('[data-role="reason"]').textContent(), '可导入');
      assert.equal(await kindCard(kind).locator('[data-opening="import"]').isEnabled(), true);
    }
  });

  test('a sheet with 150 bad rows shows the first 100 in a dialog with the single button 知道了', async () => {
    const rows = Array.from({ length: 150 }, (_, i) => ({
      仓库编码: seed.warehouse.code, 商品编码: `NONE${i}`, 数量: '1', '成本单价（元）': '1.00',
    }));
    await openPage(page, 'openings', '期初导入');
    await importSheet('stock', await stockSheet('bad.xlsx', rows));
    await dialog().locator('button', { hasText: '知道了' }).waitFor();
    assert.deepEqual(await dialog().locator('button').allTextContents(), ['知道了']);
    const listed = (await dialog().locator('.confirm-text').textContent()).split('\n').filter((l) => l.startsWith('第 '));
    assert.equal(listed.length, 100);
    assert.match(listed[0], /^第 2 行 · 商品编码：/);
    await dialog().locator('button').click();
    assert.equal(await kindCard('stock').locator('[data-role="reason"]').textContent(), '可导入');
  });

  test('a stock opening names its documents; a purchase and a payment then close every kind with the server\'s reason', async () => {
    await openPage(page, 'openings', '期初导入');
    const file = await stockSheet('stock.xlsx', [
      { 仓库编码: seed.warehouse.code, 商品编码: seed.item.code, 数量: '5', '成本单价（元）': '2.00' },
    ]);
    const question = await importSheet('stock', file);
    assert.equal(question.split('\n')[0], '将从「stock.xlsx」导入期初。');
    const notice = await noticeText(page, 'ok');
    const match = /^导入完成：写入 1 条；导入前已备份为 .+。期初单据：(\S+)$/.exec(notice);
    assert.ok(match, notice);
    const docs = await api('GET', '/api/documents?doc_type=OTH_IN');
    const list = Array.isArray(docs) ? docs : docs.rows;
    assert.ok(list.some((doc) => doc.doc_no === match[1]), `${match[1]} is an approved receipt`);

    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 1, 100)]);
    const [cash] = await api('GET', '/api/fund-accounts');
    await api('POST', '/api/settlements', {
      direction: -1, partner_key: `S:${seed.supplier.id}`, partner_name: seed.supplier.name, amount_cents: 100, account_id: cash.id,
      method: 'CASH', operator: '', settled_on: new Date().toLocaleDateString('sv-SE', { timeZone: 'Asia/Shanghai' }), note: '', allocations: [],
    });
    await page.locator('section.page [data-role="refresh"]').click();
    await kindCard('fund').locator('[data-opening="import"]:disabled').waitFor();
    const status = await api('GET', '/api/openings/status');
    for (const entry of status) {
      assert.equal(entry.allowed, false);
      assert.equal(await kindCard(entry.kind).locator('[data-role="reason"]').textContent(), entry.reason);
      assert.equal(await kindCard(entry.kind).locator('[data-opening="import"]').isDisabled(), true);
    }
  });
});
