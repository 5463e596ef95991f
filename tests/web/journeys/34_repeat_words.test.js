// The words about a repeat name the record as it is now and nobody else: a list row's 审核
// pressed again after its answer was lost is answered as the repeat it is, a 反审核 learnt
// in another tab is named by its act and document there and, pressed again, says the
// document is reversed; a draft deleted while its save's outcome was unknown is said to be
// deleted when its form is approved. Lost answers are made by dropping the answer after the
// server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { signedInStandalone } = require('../support/session');
const { basics, line, document } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, listRow, answerDialog, stockOf } = require('../support/documents');
const { dropFirstAnswer, cutLookups, RETRY_QUESTION, NOT_KNOWN, outcome } = require('../support/lost');

describe('words about a repeat', () => {
  let session;
  let page;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);

  before(async () => {
    session = await signedInStandalone('repeat-words');
    page = session.page;
    seed = await basics(api);
  });

  after(async () => {
    await session?.close();
  });

  // Presses the row's `act` ("approve", "reverse") of document `docNo` and confirms it.
  async function pressRow(docNo, act) {
    await listRow(page, docNo).locator(`[data-act="${act}"]`).click();
    await answerDialog(page, '确定');
  }

  test('a row\'s 审核 and 反审核 pressed again after a lost answer: the repeat answered, the act named, nobody else blamed', async () => {
    const draft = await document(api, 'OTH_IN', seed.warehouse, null, [line(seed.item, 3, 100)], { draft: true });
    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    const restoreLookups = await cutLookups(page);

    const approvals = await dropFirstAnswer(page, `**/api/documents/${draft.id}/approve`);
    await pressRow(draft.doc_no, 'approve');
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await pressRow(draft.doc_no, 'approve');
    await notice(page, 'ok', '本次提交此前已保存：已审核');
    assert.equal(approvals.length, 2);
    assert.equal(approvals[1].id, approvals[0].id);

    // The list now shows it approved; its reversal's answer is lost, and another tab learns it.
    const reversals = await dropFirstAnswer(page, `**/api/documents/${draft.id}/reverse`);
    await pressRow(draft.doc_no, 'reverse');
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await restoreLookups();
    const other = await session.context.newPage();
    await other.goto(`${session.server.origin}/`);
    assert.equal(await outcome(other, 'ok', /^此前未确认结果的提交：/), `此前未确认结果的提交：「反审核 ${draft.doc_no}」已由服务器保存`);
    await other.close();

    await clearNotice(page);
    await pressRow(draft.doc_no, 'reverse');
    await notice(page, 'error', '单据已反审核，当前状态：已作废，请刷新后查看');
    assert.equal(reversals.length, 2);
    assert.notEqual(reversals[1].id, reversals[0].id);
    const stored = await api('GET', `/api/documents/${draft.id}`);
    assert.equal(stored.status, 'VOIDED');
    assert.equal(Number(await stockOf(api, seed.item.id)), 0);
    await page.unroute(`**/api/documents/${draft.id}/approve`);
    await page.unroute(`**/api/documents/${draft.id}/reverse`);
  });

  test('a draft deleted while its save\'s outcome is unknown: 保存并审核 on its form says it was deleted', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    await page.locator('section.page [data-role="remark"]').fill('删除后的草稿');
    await setLine(page, 0, { qty: '2', price: '1.00' });
    const sent = await dropFirstAnswer(page, '**/api/documents');
    const restoreLookups = await cutLookups(page);
    await button(page, 'save-draft').click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);

    // The list, read again while the outcome cannot be asked, shows the draft: deleted there.
    await button(page, 'refresh').click();
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent('删除后的草稿')}`);
    assert.equal(rows.length, 1);
    await clearNotice(page);
    await listRow(page, rows[0].doc_no).locator('[data-act="delete"]').click();
    await answerDialog(page, '确定');
    await notice(page, 'ok', '草稿已删除');
    await restoreLookups();

    await clearNotice(page);
    await button(page, 'save-approve').click();
    const said = await notice(page, 'error', /已被删除/);
    assert.equal(said, `该请求此前已保存为 ${rows[0].doc_no}，但该记录此后已被删除：本次提交未保存，请核对后重新提交`);
    assert.equal(await page.locator('section.page [data-role="remark"]').inputValue(), '删除后的草稿');
    await page.unroute('**/api/documents');
    assert.equal(sent.filter((s) => s.body && s.body.remark === '删除后的草稿').length, 2);
  });
});
