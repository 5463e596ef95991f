// The stock count page against other users' sales: each line shows the book quantity it
// is counted against; a count whose stock moved after it was entered is refused, the form
// shows the book as it is now, and saved again it books only what its counter found.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { signedInStandalone } = require('../support/session');
const { notice, clearNotice, openEntryPage, line, setLine, button, stockOf: stockThrough } = require('../support/documents');

describe('stock count', () => {
  let session;
  let page;
  const api = (method, path, body) => session.api(method, path, body);

  const stockOf = (itemId) => stockThrough(api, itemId);

  async function approved(docType, itemId, qty, remark) {
    return api('POST', '/api/documents', {
      doc_type: docType, warehouse_id: 1, partner: '', biz_category: 'OTHER', remark, save_as_draft: false,
      lines: [{ item_id: itemId, qty, price_cents: 100 }],
    });
  }

  let washer;

  before(async () => {
    session = await signedInStandalone('stock-count');
    page = session.page;
    washer = await api('POST', '/api/items', { code: 'I101', name: '垫片', tax_rate_bp: 0 });
    await approved('OTH_IN', washer.id, '10', '期初');
  });

  after(async () => {
    await session?.close();
  });

  test('a count whose stock was sold after it was entered is refused, shows the new book and books the recount', async () => {
    await openEntryPage(page, 'stocktake', '库存盘点');
    await setLine(page, 0, { item: 'I101 垫片', qty: '10' });
    const book = line(page, 0).locator('[data-col="book"]');
    assert.equal(await book.inputValue(), '10');

    // Another user sells 3 while the count is on screen.
    await approved('OTH_OUT', washer.id, '3', '别人出库');
    await clearNotice(page);
    const sent = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/documents'));
    await button(page, 'save-approve').click();
    assert.deepEqual((await sent).postDataJSON().lines.map((l) => [l.qty, l.book_qty]), [['10', '10']]);
    await notice(page, 'error',
      '盘点后库存已变动，请按现账面核对实盘数后重新保存：I101 垫片 盘点时账面 10，现账面 7。账面数量已更新为现账面，请核对实盘数后再保存');
    assert.equal(await book.inputValue(), '7');
    assert.equal(await line(page, 0).getAttribute('class'), 'book-moved');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '10');
    assert.equal(await stockOf(washer.id), '7');
    const counts = await api('GET', '/api/documents?doc_type=STK_CNT&page=1');
    assert.equal(counts.total_count, 0);

    // The user counts again against the book now: one is missing, and only that is booked.
    await setLine(page, 0, { qty: '6' });
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：PDD\d{8}-\d{4}$/);
    assert.equal(await stockOf(washer.id), '6');
    const ledger = await api('GET', `/api/stock/ledger?item_id=${washer.id}`);
    assert.deepEqual(ledger.map((r) => [r.biz_type, r.qty]), [['STK_CNT_OUT', '-1'], ['OTH_OUT', '-3'], ['OTH_IN', '10']]);
  });

  test('a count draft opened after its stock moved shows and marks the book now', async () => {
    const draft = await api('POST', '/api/documents', {
      doc_type: 'STK_CNT', warehouse_id: 1, partner: '', remark: '月末盘点', save_as_draft: true,
      lines: [{ item_id: washer.id, qty: '6', price_cents: 0 }],
    });
    assert.equal((await api('GET', `/api/documents/${draft.id}`)).lines[0].book_qty, '6');
    await approved('OTH_OUT', washer.id, '2', '又一笔出库');

    await openEntryPage(page, 'stocktake', '库存盘点');
    await button(page, 'refresh').click();
    const row = page.locator('[data-role="list-table"] tbody tr', { hasText: draft.doc_no });
    await row.waitFor();
    await clearNotice(page);
    await row.locator('button', { hasText: '编辑' }).click();
    await notice(page, 'error', `正在编辑草稿 ${draft.doc_no}：1 行的账面数量在盘点后已变动，已更新为现账面，请核对实盘数`);
    assert.equal(await line(page, 0).locator('[data-col="book"]').inputValue(), '4');
    assert.equal(await line(page, 0).getAttribute('class'), 'book-moved');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '6');
  });
});
