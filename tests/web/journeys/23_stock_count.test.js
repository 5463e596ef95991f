// The stock count page against other users' sales: each line shows the book quantity it
// is counted against and keeps it, whatever reloads the page's books, until its user
// counts the line again; a newer book shows beside it in words. A count whose stock moved
// after it was entered is refused, and counted again it books only what its counter found.
// A count naming an item twice is stopped before it is sent.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { signedInStandalone } = require('../support/session');
const { openPage } = require('../support/browser');
const {
  notice, clearNotice, openEntryPage, line, setLine, button, listRow, answerDialog, stockOf: stockThrough,
} = require('../support/documents');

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
  let bolt;
  let annex;

  before(async () => {
    session = await signedInStandalone('stock-count');
    page = session.page;
    washer = await api('POST', '/api/items', { code: 'I101', name: '垫片', tax_rate_bp: 0 });
    bolt = await api('POST', '/api/items', { code: 'I102', name: '螺栓', tax_rate_bp: 0 });
    annex = await api('POST', '/api/warehouses', { code: 'WH2', name: '二号库' });
    await approved('OTH_IN', washer.id, '10', '期初');
  });

  const bookNote = (index) => line(page, index).locator('[data-col="book-note"]');

  // Waits until row `index` keeps `kept` as its book and shows `words` beside it (none: no
  // words, the row unmarked).
  async function rowBook(index, kept, words) {
    if (words) await bookNote(index).filter({ hasText: words }).waitFor();
    else await bookNote(index).waitFor({ state: 'hidden' });
    assert.equal(await line(page, index).locator('[data-col="book"]').inputValue(), kept);
    assert.equal(await line(page, index).evaluate((tr) => tr.classList.contains('book-moved')), Boolean(words));
  }

  // Presses 保存并审核 and returns the [qty, book_qty] of the lines it sent.
  async function saveApprove() {
    await clearNotice(page);
    const sent = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/documents'));
    await button(page, 'save-approve').click();
    return (await sent).postDataJSON().lines.map((l) => [l.qty, l.book_qty]);
  }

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
    assert.deepEqual(await saveApprove(), [['10', '10']]);
    const refusal = '盘点后库存已变动，请按现账面核对实盘数后重新保存：I101 垫片 盘点时账面 10，现账面 7。' +
      '标出的行已显示现账面，请核对实盘数（修改实盘数量即按现账面盘点）后再保存';
    await notice(page, 'error', refusal);
    await rowBook(0, '10', '账面数量已变化，现账面 7，请核对实盘数');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '10');
    assert.equal(await stockOf(washer.id), '7');
    // Saved again without a look at the row, it is refused again.
    assert.deepEqual(await saveApprove(), [['10', '10']]);
    await notice(page, 'error', refusal);
    const counts = await api('GET', '/api/documents?doc_type=STK_CNT&page=1');
    assert.equal(counts.total_count, 0);

    // The user counts again against the book now: one is missing, and only that is booked.
    await setLine(page, 0, { qty: '6' });
    await rowBook(0, '7', null);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：PDD\d{8}-\d{4}$/);
    assert.equal(await stockOf(washer.id), '6');
    const ledger = await api('GET', `/api/stock/ledger?item_id=${washer.id}`);
    assert.deepEqual(ledger.map((r) => [r.biz_type, r.qty]), [['STK_CNT_OUT', '-1'], ['OTH_OUT', '-3'], ['OTH_IN', '10']]);
  });

  test('a count draft opened after its stock moved keeps its book and shows the book now beside it', async () => {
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
    await notice(page, 'error', `正在编辑草稿 ${draft.doc_no}：1 行的账面数量在盘点后已变动，请核对实盘数`);
    await rowBook(0, '6', '账面数量已变化，现账面 4，请核对实盘数');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '6');
    await button(page, 'cancel-edit').click();
    await api('DELETE', `/api/documents/${draft.id}`);
  });

  test('a count naming an item on two lines marks both and is not sent', async () => {
    await openEntryPage(page, 'stocktake', '库存盘点');
    await setLine(page, 0, { item: 'I101 垫片', qty: '1' });
    await button(page, 'add-line').click();
    await setLine(page, 1, { item: 'I102 螺栓', qty: '0' });
    await button(page, 'add-line').click();
    await setLine(page, 2, { item: 'I101 垫片', qty: '3' });
    const posts = [];
    const track = (r) => { if (r.method() !== 'GET') posts.push(r.url()); };
    page.on('request', track);
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await notice(page, 'error', '第 3 行与第 1 行是同一商品 I101 垫片，请合并为一行');
    const marked = await page.locator('[data-role="lines"] tbody tr').evaluateAll(
      (rows) => rows.map((tr) => tr.classList.contains('line-duplicate')));
    assert.deepEqual(marked, [true, false, true]);
    page.off('request', track);
    assert.deepEqual(posts, []);
  });

  // Each way the page reads the books again after the count was entered: the row keeps the
  // book it was counted against, shows the new one beside it in words, and sends the kept
  // one, which the server refuses until the user counts the row again.
  const reloads = [
    {
      name: '刷新',
      act: async () => button(page, 'refresh').click(),
    },
    {
      name: 'approving another draft from the list',
      setup: async () => api('POST', '/api/documents', {
        doc_type: 'STK_CNT', warehouse_id: 1, partner: '', remark: '螺栓盘点', save_as_draft: true,
        lines: [{ item_id: bolt.id, qty: '0', price_cents: 0 }],
      }),
      act: async (other) => {
        await listRow(page, other.doc_no).locator('button', { hasText: '审核' }).click();
        assert.equal(await answerDialog(page, '确定'), '审核后才会写库存流水，确认继续？');
        await notice(page, 'ok', '已审核');
      },
    },
    {
      name: 'restoring the local draft',
      act: async () => {
        const leaving = openPage(page, 'item-categories', '商品分类');
        await answerDialog(page, '离开');
        await leaving;
        await openPage(page, 'stocktake', '库存盘点');
        assert.match(await answerDialog(page, '恢复'), /^发现「库存盘点」未提交的本地草稿/);
        await notice(page, 'ok', '已恢复本地草稿，可继续填写');
      },
    },
    {
      name: 'switching the warehouse away and back',
      act: async () => {
        const warehouse = page.locator('[data-role="warehouse"]');
        const main = await warehouse.inputValue();
        await warehouse.selectOption(String(annex.id));
        await bookNote(0).filter({ hasText: '盘点时为其他仓库的账面，本仓现账面 0，请核对实盘数' }).waitFor();
        await warehouse.selectOption(main);
      },
    },
  ];

  for (const reload of reloads) {
    test(`a counted row keeps its book after ${reload.name}`, async () => {
      await openEntryPage(page, 'unit', '计量单位');
      await approved('OTH_IN', washer.id, '10', '补货');
      const other = reload.setup ? await reload.setup() : null;
      await openEntryPage(page, 'stocktake', '库存盘点');
      const stock = Number(await stockOf(washer.id));
      await setLine(page, 0, { item: 'I101 垫片', qty: String(stock) });
      await rowBook(0, String(stock), null);

      await approved('OTH_OUT', washer.id, '1', '别人出库');
      await reload.act(other);
      await rowBook(0, String(stock), `账面数量已变化，现账面 ${stock - 1}，请核对实盘数`);
      assert.deepEqual(await saveApprove(), [[String(stock), String(stock)]]);
      await notice(page, 'error', /^盘点后库存已变动/);
      assert.equal(await stockOf(washer.id), String(stock - 1));

      await setLine(page, 0, { qty: String(stock - 2) });
      await rowBook(0, String(stock - 1), null);
      assert.deepEqual(await saveApprove(), [[String(stock - 2), String(stock - 1)]]);
      await notice(page, 'ok', /^已保存并审核：PDD\d{8}-\d{4}$/);
      assert.equal(await stockOf(washer.id), String(stock - 2));
    });
  }
});
