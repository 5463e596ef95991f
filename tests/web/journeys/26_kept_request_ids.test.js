// A form keeps the request id of what it sent while the page does not know what became of
// it: a write whose answer was lost and that is sent again — from a local draft restored
// after a reload, from the 下推 panel opened again, from the same row's 生成调整草稿, from
// a master-data form — is carried out once. After 取消, and at a reload, the page asks the
// server what became of it and says so: saved (the record shown as stored), not received,
// or not known; once it knows, the next save is a new submission.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { line, document, costDifference, sellingBasics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, listRow, answerDialog } = require('../support/documents');
const { dropFirstAnswer, cutLookups } = require('../support/lost');

const RETRY_QUESTION = '网络连接失败，请检查网络后重试。是否重试本次提交？';
const NOT_KNOWN = '无法确认本次提交是否已保存，请稍后刷新列表核对';

describe('kept request ids', () => {
  let session;
  let page;
  let seed;
  let customer;
  const api = (method, path, body) => session.api(method, path, body);

  // The other receipts whose remark holds `remark`, as "number quantity status".
  async function receipts(remark) {
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(remark)}`);
    return rows.map((row) => `${row.doc_no} ${row.total_qty} ${row.status}`);
  }

  // Fills the other-receipt form with `remark` and one line of `qty` at 1.00.
  async function fillReceipt(remark, qty) {
    await clearNotice(page);
    await page.locator('[data-role="remark"]').fill(remark);
    await setLine(page, 0, { qty, price: '1.00' });
  }

  // Presses `action` (save-draft, save-approve) while the write's answer is dropped as
  // `reach` says, answers 取消 and, with `lookups` false, keeps the page from asking the
  // server about it. Answers what was sent to /api/documents from then on.
  async function cancelLostSave(action, { reach = true, lookups = true } = {}) {
    const sent = await dropFirstAnswer(page, '**/api/documents', { reach });
    const restoreLookups = lookups ? null : await cutLookups(page);
    await button(page, action).click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    if (restoreLookups) {
      await notice(page, 'error', NOT_KNOWN);
      await restoreLookups();
    }
    return sent;
  }

  const sameIds = (sent) => {
    assert.equal(sent.length, 2);
    assert.equal(sent[1].id, sent[0].id);
    assert.equal(typeof sent[0].id, 'string');
  };

  before(async () => {
    session = await signedInStandalone('kept-ids');
    page = session.page;
    ({ seed, customer } = await sellingBasics(api, 1000));
  });

  after(async () => {
    await session?.close();
  });

  test('a receipt whose answer was lost, the tab reloaded while the page asked and the server not to be asked, is restored from its local draft and saved unchanged books once', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    await fillReceipt('重新载入', '2');
    const sent = await dropFirstAnswer(page, '**/api/documents');
    const restoreLookups = await cutLookups(page);
    await button(page, 'save-approve').click();
    await page.locator('.confirm-box .confirm-text', { hasText: '是否重试本次提交？' }).waitFor();
    page.once('dialog', (dialog) => dialog.accept());
    await page.reload();
    assert.match(await answerDialog(page, '恢复'), /^发现「其他入库」未提交的本地草稿/);
    await notice(page, 'ok', '已恢复本地草稿，可继续填写');
    await restoreLookups();
    await button(page, 'save-approve').click();
    const text = await notice(page, 'ok', /^本次提交此前已保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/);
    await page.unroute('**/api/documents');

    sameIds(sent);
    assert.deepEqual(sent[1].body, sent[0].body);
    assert.equal(sent[0].body.request_id, sent[0].id);
    assert.deepEqual(await receipts('重新载入'), [`${text.match(/QTRK\d{8}-\d{4}/)[0]} 2 APPROVED`]);
    assert.equal(await page.locator('[data-role="remark"]').inputValue(), '');
  });

  test('after 取消 the page says what the server did: saved, with the list showing it, or not received, with the form kept', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    await fillReceipt('取消之后', '4');
    await cancelLostSave('save-approve');
    const saved = (await notice(page, 'ok', /^本次提交已由服务器保存：QTRK\d{8}-\d{4}，状态：已审核$/)).match(/QTRK\d{8}-\d{4}/)[0];
    await page.unroute('**/api/documents');
    await listRow(page, saved).waitFor();
    assert.equal(await page.locator('[data-role="remark"]').inputValue(), '');

    await fillReceipt('取消之后', '6');
    const sent = await cancelLostSave('save-approve', { reach: false });
    await notice(page, 'error', '服务器未收到本次提交，未保存任何内容');
    assert.equal(await page.locator('[data-role="remark"]').inputValue(), '取消之后');
    await button(page, 'save-approve').click();
    const booked = (await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/)).match(/QTRK\d{8}-\d{4}/)[0];
    await page.unroute('**/api/documents');

    // Known not received, the submission is settled: the save after it is a new one.
    assert.equal(sent.length, 2);
    assert.notEqual(sent[1].id, sent[0].id);
    assert.deepEqual((await receipts('取消之后')).sort(), [`${saved} 4 APPROVED`, `${booked} 6 APPROVED`].sort());
  });

  test('a draft whose answer was lost opens for approval: after 取消 as stored, after an unchecked 取消 from the answer to 保存并审核', async () => {
    await openEntryPage(page, 'other-in', '其他入库');

    // The server is asked: the draft it stored is opened, and approving it books it once.
    await fillReceipt('草稿甲', '3');
    await cancelLostSave('save-draft');
    const first = (await notice(page, 'ok',
      /^本次提交已由服务器保存：QTRK\d{8}-\d{4}，状态：草稿，已打开该草稿，可核对后审核$/)).match(/QTRK\d{8}-\d{4}/)[0];
    await page.unroute('**/api/documents');
    assert.equal(await button(page, 'cancel-edit').isVisible(), true);
    assert.equal(await page.locator('[data-role="remark"]').inputValue(), '草稿甲');
    await button(page, 'save-approve').click();
    await notice(page, 'ok', '已保存并审核');
    assert.deepEqual(await receipts('草稿甲'), [`${first} 3 APPROVED`]);

    // The server cannot be asked: 保存并审核 of the unchanged form goes under the draft's
    // id, and the answer names the draft, which the page opens for approval.
    await fillReceipt('草稿乙', '5');
    const sent = await cancelLostSave('save-draft', { lookups: false });
    await clearNotice(page);
    await button(page, 'save-approve').click();
    const second = (await notice(page, 'ok',
      /^该请求已存为草稿：QTRK\d{8}-\d{4}，请打开草稿审核：该草稿已打开，核对后点「保存并审核」即可审核$/)).match(/QTRK\d{8}-\d{4}/)[0];
    await page.unroute('**/api/documents');
    sameIds(sent);
    assert.equal(sent[1].body.save_as_draft, false);
    assert.equal(await button(page, 'cancel-edit').isVisible(), true);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', '已保存并审核');
    assert.deepEqual(await receipts('草稿乙'), [`${second} 5 APPROVED`]);
  });

  test('the 下推 panel opened again for the same order after a lost answer converts once', async () => {
    const order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 4, 1000)]);
    const issuesBefore = (await api('GET', '/api/documents?doc_type=SAL_OUT&page=1')).total_count;
    await openPage(page, 'sales-orders', '销售订单');
    const control = (name) => page.locator(`section.page [data-role="${name}"]`);
    async function convertOne() {
      await page.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
      await control('convert-lines').locator('[data-role="convert-qty"]').fill('1');
      await control('convert-submit').click();
    }
    const sent = await dropFirstAnswer(page, '**/api/documents/*/convert');
    // The server is not to be asked until the panel sent again: asked before, at the next
    // answer, its word would settle the conversion.
    const restoreLookups = await cutLookups(page);
    await convertOne();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await control('convert-cancel').click();

    await convertOne();
    await notice(page, 'ok', /^本次下推此前已完成：XSCK\d{8}-\d{4}$/);
    await restoreLookups();
    await page.unroute('**/api/documents/*/convert');
    sameIds(sent);
    assert.deepEqual(sent[1].body, sent[0].body);
    assert.equal((await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty, '1');
    assert.equal((await api('GET', '/api/documents?doc_type=SAL_OUT&page=1')).total_count, issuesBefore + 1);
  });

  test('a receipt whose answer was lost: 取消 says the server saved it, and the records show it once', async () => {
    await openPage(page, 'ar-ap', '收付款');
    const control = (name) => page.locator(`section.page [data-role="${name}"]`);
    await control('partner').selectOption({ label: 'C001 华联超市' });
    await control('amount').fill('15.00');
    const sent = await dropFirstAnswer(page, '**/api/settlements');
    await clearNotice(page);
    await control('save').click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    const settleNo = (await notice(page, 'ok', /^本次提交已由服务器保存：收付款单 SK\d{8}-\d{4}$/)).match(/SK\d{8}-\d{4}/)[0];
    await page.unroute('**/api/settlements');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].body.request_id, sent[0].id);
    assert.equal(await control('amount').inputValue(), '0.00');
    await page.locator('section.page tr', { hasText: settleNo }).waitFor();
    const receipts = await api('GET', '/api/settlements?direction=1');
    assert.deepEqual(receipts.map((r) => `${r.settle_no} ${r.amount_cents}`), [`${settleNo} 1500`]);
  });

  test('生成调整草稿 clicked again on the same row while its outcome is not known drafts once, and the draft approved takes the difference out once', async () => {
    await costDifference(session, seed);

    await openPage(page, 'stock', '库存');
    await page.locator('section.page [data-role="check"]').click();
    const makeDraft = page.locator('section.page table[data-table="differences"] tbody tr', { hasText: 'I002' })
      .locator('button', { hasText: '生成调整草稿' });
    const sent = await dropFirstAnswer(page, '**/api/cost-adjustments/drafts');
    const restoreLookups = await cutLookups(page);
    await clearNotice(page);
    await makeDraft.click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await restoreLookups();
    await makeDraft.click();
    const drafted = (await notice(page, 'ok', /^本次提交此前已保存为 CBTZ\d{8}-\d{4}，当前状态：草稿$/)).match(/CBTZ\d{8}-\d{4}/)[0];
    await page.unroute('**/api/cost-adjustments/drafts');
    sameIds(sent);
    assert.deepEqual(sent[1].body, sent[0].body);

    await openEntryPage(page, 'cost-adjust', '成本调整');
    const { rows } = await api('GET', '/api/documents?doc_type=CST_ADJ&page=1');
    assert.deepEqual(rows.map((r) => `${r.doc_no} ${r.status}`), [`${drafted} DRAFT`]);
    await listRow(page, drafted).locator('button', { hasText: '审核' }).click();
    await answerDialog(page, '确定');
    await notice(page, 'ok', '已审核');
    // 90.00 − 1.30, taken out once.
    const balance = (await api('GET', '/api/stock/balances')).find((b) => b.item_code === 'I002');
    assert.equal(balance.amount_cents, 8870);
  });

  test('a new warehouse whose answer was lost is saved once: the same form saved again after 取消 is answered as saved before', async () => {
    await openPage(page, 'warehouse', '仓库');
    await page.locator('section.page [data-role="add"]').click();
    await page.locator('[data-field="code"]').fill('WH7');
    await page.locator('[data-field="name"]').fill('七号库');
    const sent = await dropFirstAnswer(page, '**/api/warehouses');
    const restoreLookups = await cutLookups(page);
    await page.locator('section.page [data-role="save"]').click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await restoreLookups();
    await page.locator('section.page [data-role="save"]').click();
    await notice(page, 'ok', '本次提交此前已保存');
    await page.unroute('**/api/warehouses');

    sameIds(sent);
    await page.locator('section.page tbody tr', { hasText: 'WH7' }).waitFor();
    assert.equal((await api('GET', '/api/warehouses')).filter((w) => w.code === 'WH7').length, 1);
  });

  test('a user disabled while the answer was lost: 取消 says the server did it and the list shows the account disabled', async () => {
    await api('POST', '/api/users', { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
    await reopenPage(page, 'users', '用户');
    const row = page.locator('section.page table[data-table="users"] tr[data-id]', { hasText: 'clerk' });
    const sent = await dropFirstAnswer(page, '**/api/users/*', { method: 'PUT' });
    await clearNotice(page);
    await row.locator('[data-action="toggle"]', { hasText: '停用' }).click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'ok', '本次提交已由服务器保存');
    await row.locator('[data-action="toggle"]', { hasText: '启用' }).waitFor();
    await page.unroute('**/api/users/*');
    assert.equal(sent.length, 1);
    assert.equal((await api('GET', '/api/users')).find((u) => u.username === 'clerk').active, false);
  });
});
