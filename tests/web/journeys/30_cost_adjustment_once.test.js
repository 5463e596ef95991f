// One cost difference, one adjustment: 生成调整草稿 pressed again while its draft is open
// is told about that draft instead of making another, the draft approved takes the
// difference out once and the check lists it no more; a draft whose pair's book moved
// after it was made is refused at 审核 in the server's words, and the book stays; a
// difference that an older release's adjustment may already have taken out names it.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { basics, document, costDifference } = require('../support/seed');
const { notice, clearNotice, openEntryPage, listRow, answerDialog } = require('../support/documents');

describe('one cost difference, one adjustment', () => {
  let session;
  let page;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);
  const differenceRow = (code) => page.locator('section.page table[data-table="differences"] tbody tr', { hasText: code });
  const bookOf = async (code) => (await api('GET', '/api/stock/balances')).find((b) => b.item_code === code);

  async function check() {
    await openPage(page, 'stock', '库存');
    await page.locator('section.page [data-role="check"]').click();
    await page.locator('section.page [data-role="check-summary"]').filter({ hasText: '读取' }).waitFor();
  }

  async function makeDraft(code) {
    await clearNotice(page);
    await differenceRow(code).locator('button', { hasText: '生成调整草稿' }).click();
  }

  async function approve(docNo) {
    await openEntryPage(page, 'cost-adjust', '成本调整');
    await clearNotice(page);
    await listRow(page, docNo).locator('button', { hasText: '审核' }).click();
    await answerDialog(page, '确定');
  }

  before(async () => {
    session = await signedInStandalone('cost-adjustment-once');
    page = session.page;
    seed = await basics(api);
  });

  after(async () => {
    await session?.close();
  });

  test('生成调整草稿 pressed twice names the open draft, and its approval moves the book once', async () => {
    await costDifference(session, seed);
    await check();
    await makeDraft('I002');
    const drafted = (await notice(page, 'ok', /^已生成成本调整草稿 CBTZ\d{8}-\d{4}$/)).match(/CBTZ\d{8}-\d{4}/)[0];
    await makeDraft('I002');
    await notice(page, 'error', `I002 垫片（${seed.warehouse.name}） 的成本差异已生成调整草稿 ${drafted}，尚未审核：请审核或删除该草稿，本次未生成新草稿`);
    const { rows } = await api('GET', '/api/documents?doc_type=CST_ADJ&page=1');
    assert.deepEqual(rows.map((r) => `${r.doc_no} ${r.status}`), [`${drafted} DRAFT`]);

    await approve(drafted);
    await notice(page, 'ok', '已审核');
    // 90.00 − 1.30, once; the check finds nothing left to adjust.
    assert.equal((await bookOf('I002')).amount_cents, 8870);
    await check();
    assert.equal(await differenceRow('I002').count(), 0);
  });

  test('a draft whose pair took a receipt after it was made is refused at 审核 in words, and the book stays', async () => {
    const item = await costDifference(session, seed, { code: 'I003', name: '垫圈' });
    await check();
    await makeDraft('I003');
    const drafted = (await notice(page, 'ok', /^已生成成本调整草稿 CBTZ\d{8}-\d{4}$/)).match(/CBTZ\d{8}-\d{4}/)[0];
    const receipt = await document(api, 'PUR_IN', seed.warehouse, seed.supplier,
      [{ item_id: item.id, qty: '1', price_cents: 1130, tax_rate_bp: 1300, price_includes_tax: true }]);

    await approve(drafted);
    await notice(page, 'error', `第 1 行 I003 垫圈（${seed.warehouse.name}） 生成调整草稿后结存已由 ${receipt.doc_no} 变动：` +
      '本草稿调整 -1.30 元，成本重算核对现差异 -1.30 元。审核会重复或错调结存，请删除本草稿，重新核对后再生成');
    assert.equal((await bookOf('I003')).amount_cents, 10000);
    const { rows } = await api('GET', '/api/documents?doc_type=CST_ADJ&page=1');
    assert.equal(rows.find((r) => r.doc_no === drafted).status, 'DRAFT');
  });

  test('a difference an older release may have adjusted already shows the words naming that adjustment', async () => {
    const note = '旧版本审核的成本调整单 CBTZ20250307-0001 可能已调整过此差异（无法判断它是生成的调整草稿还是手工录入），请先核对该单，以免重复调整';
    const difference = (code, words) => ({
      item_id: 1, item_code: code, item_name: '垫片', warehouse_id: 1, warehouse_name: '主仓',
      book_qty: '2', replay_qty: '2', qty_diff: '0', book_amount_cents: 8870, replay_amount_cents: 8740,
      amount_diff_cents: -130, earlier_adjustments: words ? ['CBTZ20250307-0001'] : [], note: words,
    });
    await page.route('**/api/stock/cost-recalc', (route) => route.fulfill({ json: {
      ledger_rows: 4, item_count: 2, difference_count: 2, qty_difference_count: 0,
      differences: [difference('I008', note), difference('I009', '')],
    } }));
    try {
      await check();
      assert.equal(await differenceRow('I008').locator('[data-role="earlier-adjustment"]').textContent(), note);
      assert.equal(await differenceRow('I008').locator('button', { hasText: '生成调整草稿' }).count(), 1);
      assert.equal(await differenceRow('I009').locator('[data-role="earlier-adjustment"]').count(), 0);
    } finally {
      await page.unroute('**/api/stock/cost-recalc');
    }
  });
});
