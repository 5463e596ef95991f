// Only the server's word on a submission's id settles it: an answer given before the server
// looked at the id (the session ended, a refusal of the gate), a look-up answered under
// another user's session, or another database at the same address leaves the submission
// pending, to be asked about under its sender's session on its own database. An outcome told
// is put away once the server has started again. Lost answers are made by dropping the
// answer after the server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { launchBrowser, newContext, apiCall, openPage } = require('../support/browser');
const { signedInNetwork, signInFrom, signInNewUser, signedInStandalone, signInAgain } = require('../support/session');
const { startNetwork, startStandalone, twoFolders } = require('../support/server');
const { basics, line } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, answerDialog } = require('../support/documents');
const { cancelUnknown, cutLookups, outcome } = require('../support/lost');

const SAVED = /^此前未确认结果的提交：「其他入库单」已由服务器保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/;
const REPEATED = /^本次提交此前已保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/;

async function fillReceipt(page, remark, qty) {
  await clearNotice(page);
  await page.locator('[data-role="remark"]').fill(remark);
  await setLine(page, 0, { qty, price: '1.00' });
}

// A receipt typed on the open 其他入库 page, committed by the server, its answer lost, 取消
// pressed while the server could not be asked: pending. Answers its request id and the
// function that lets the page ask about it again.
async function pendingReceipt(page, remark, qty) {
  await fillReceipt(page, remark, qty);
  const { sent, restoreLookups } = await cancelUnknown(page, '**/api/documents', button(page, 'save-approve'));
  await page.unroute('**/api/documents');
  return { id: sent[0].id, restoreLookups };
}

// The other receipts whose remark holds `remark`, as "quantity status".
async function receipts(api, remark) {
  const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(remark)}`);
  return rows.map((row) => `${row.total_qty} ${row.status}`).sort();
}

// Every session of the database at `dataDir` reaches its idle end, as if nobody had used it
// for longer than the time-out.
function idleTimeOut(dataDir) {
  const run = spawnSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30)
c.execute("UPDATE app_session SET expires_at = datetime('now', 'localtime', '-1 minutes')")
c.commit()`, path.join(dataDir, 'app.db')], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
}

describe('only the server\'s word on an id settles a submission', () => {
  let dataDir;
  let server;
  let browser;
  let context;
  let page;
  let password;
  const api = (method, p, body) => apiCall(context, server.origin, method, p, body);

  before(async () => {
    ({ dataDir, server, browser, context, page, password } = await signedInNetwork('settling'));
    await basics(api);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const ending of [
    { how: 'the idle time-out', end: () => idleTimeOut(dataDir), lookupAtSignIn: true },
    { how: 'a cleared cookie', end: () => context.clearCookies(), lookupAtSignIn: false },
  ]) {
    test(`a pending receipt pressed again after ${ending.how} stays pending: told saved at sign-in, or its restored draft answered as the repeat`, async () => {
      const remark = `会话结束：${ending.how}`;
      await openEntryPage(page, 'other-in', '其他入库');
      const { restoreLookups: lookups } = await pendingReceipt(page, remark, '2');
      await ending.end();
      await lookups();

      // Answered 401 before the server looked at the id: it tells nothing of the receipt.
      await button(page, 'save-approve').click();
      const restoreLookups = ending.lookupAtSignIn ? null : await cutLookups(page);
      await signInAgain(page, 'admin', password);
      if (ending.lookupAtSignIn) {
        await outcome(page, 'ok', SAVED);
        await page.locator('section.page h2', { hasText: '其他入库' }).waitFor();
        assert.equal(await page.locator('.confirm-box').count(), 0, 'the saved receipt\'s draft is not offered');
      } else {
        assert.match(await answerDialog(page, '恢复'), /^发现「其他入库」未提交的本地草稿/);
        await restoreLookups();
        await clearNotice(page);
        await button(page, 'save-approve').click();
        await notice(page, 'ok', REPEATED);
      }
      assert.deepEqual(await receipts(api, remark), ['2 APPROVED']);
    });
  }

  test('a look-up answered under another user\'s session, signed in from a second tab, settles nothing', async () => {
    await api('POST', '/api/users', { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
    const clerk = await signInNewUser(browser, server.origin, 'clerk', 'Clerk-pass-1');
    await clerk.context.close();

    await openEntryPage(page, 'other-in', '其他入库');
    const { restoreLookups } = await pendingReceipt(page, '另一用户登录', '3');
    // The clerk signs in in a second tab of the same browser: the cookie is now the clerk's.
    // The second tab, opened under the administrator's session, could learn the outcome
    // first: it cannot ask either.
    const restoreBrowserLookups = await cutLookups(context);
    const second = await context.newPage();
    await second.goto(`${server.origin}/`);
    await second.locator('section.page h2').first().waitFor();
    assert.equal(await signInFrom(second, 'clerk', clerk.password), 200);
    await restoreLookups();
    await restoreBrowserLookups();

    // The first tab's next answer makes it ask about its pending receipt, under the clerk's
    // session: the answer speaks for the clerk, not for the receipt's sender.
    const lookedUp = page.waitForResponse((r) => r.url().includes('/api/requests/'));
    await openEntryPage(page, 'unit', '计量单位');
    assert.equal((await (await lookedUp).json()).state, 'unknown');
    assert.equal(await page.locator('#outcome-notice', { hasText: '服务器未收到' }).count(), 0);

    // The administrator back in the first tab learns the receipt was saved.
    await signInFrom(second, 'admin', password);
    await second.close();
    await page.reload();
    await outcome(page, 'ok', SAVED);
    assert.deepEqual(await receipts(api, '另一用户登录'), ['3 APPROVED']);
  });

  test('an outcome told is put away once the server has started again', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    const { restoreLookups } = await pendingReceipt(page, '重启之后', '4');
    await restoreLookups();
    await page.reload();
    await outcome(page, 'ok', SAVED);

    const port = new URL(server.origin).port;
    await server.stop();
    server = await startNetwork(dataDir, null, Number(port));
    await openEntryPage(page, 'unit', '计量单位');
    await page.locator('#outcome-notice').waitFor({ state: 'hidden' });
  });
});

test('a copy of the data folder started at the same address neither reads nor settles the first folder\'s submissions and drafts', async () => {
  const { first, copy } = await twoFolders('settling');
  let server;
  const browser = await launchBrowser();
  try {
    const context = await newContext(browser);
    const page = await context.newPage();
    server = await startStandalone(first);
    const origin = server.origin;
    await page.goto(server.link);
    await page.locator('section.page h2').first().waitFor();
    await basics((method, p, body) => apiCall(context, origin, method, p, body));

    await openEntryPage(page, 'other-in', '其他入库');
    const { id, restoreLookups } = await pendingReceipt(page, '复制的数据目录', '5');
    // Leaving the page keeps the form as its local draft, holding the pending receipt.
    const leaving = openPage(page, 'unit', '计量单位');
    await answerDialog(page, '离开');
    await leaving;
    // The local drafts holding the receipt, by storage key.
    const draftsOf = () => page.evaluate((sentId) => Object.keys(window.localStorage).filter((key) => {
      const kept = window.localStorage.getItem(key);
      return kept.includes(sentId) && JSON.parse(kept).form;
    }).map((key) => [key, window.localStorage.getItem(key)]), id);
    const kept = await draftsOf();
    assert.equal(kept.length, 1);
    await server.stop();

    // The first folder's server is gone: the page could ask it nothing meanwhile.
    await restoreLookups();
    server = await startStandalone(copy);
    assert.equal(server.origin, origin, 'the copy takes the remembered port');
    await page.goto(server.link);
    await page.locator('section.page h2').first().waitFor();
    await openPage(page, 'other-in', '其他入库');
    await page.locator('[data-role="save-approve"]').waitFor();
    assert.equal(await page.locator('.confirm-box').count(), 0, 'no draft of the first folder is offered');
    assert.equal(await page.locator('#outcome-notice:visible').count(), 0);
    assert.deepEqual(await draftsOf(), kept);
    await server.stop();

    server = await startStandalone(first);
    await page.goto(server.link);
    // The folder now holds data: the page first offers to set a local password.
    await page.locator('.login-card button', { hasText: '跳过' }).click();
    await outcome(page, 'ok', SAVED);
    const { rows } = await apiCall(context, server.origin, 'GET', '/api/documents?doc_type=OTH_IN&page=1&keyword=%E5%A4%8D%E5%88%B6');
    assert.deepEqual(rows.map((row) => `${row.total_qty} ${row.status}`), ['5 APPROVED']);
  } finally {
    await browser.close();
    await server?.stop();
  }
});

test('what a page kept before databases had identities is told where its database knows it, and otherwise offered, not settled', async () => {
  const session = await signedInStandalone('settling-upgrade');
  const { page } = session;
  try {
    const seed = await basics(session.api);
    const receipt = await session.api('POST', '/api/documents', {
      doc_type: 'OTH_IN', warehouse_id: seed.warehouse.id, target_warehouse_id: 0,
      doc_date: new Date().toLocaleDateString('sv-SE', { timeZone: 'Asia/Shanghai' }), partner_id: 0, partner: '',
      biz_category: 'OTHER', salesperson_id: 0, remark: '升级之前', save_as_draft: false, confirm_credit: true,
      lines: [line(seed.item, 6, 100)], request_id: 'kept-before-upgrade',
    });
    // A draft typed on 其他出库, then left: moved under the key earlier pages used.
    await openEntryPage(page, 'other-out', '其他出库');
    await page.locator('[data-role="remark"]').fill('升级之前的草稿');
    const leaving = openPage(page, 'unit', '计量单位');
    await answerDialog(page, '离开');
    await leaving;
    await page.evaluate(() => {
      const key = Object.keys(window.localStorage).find((k) => k.startsWith('vantri.draft.v1@') && k.endsWith('.OTH_OUT'));
      window.localStorage.setItem('vantri.draft.v1.OTH_OUT', window.localStorage.getItem(key));
      window.localStorage.removeItem(key);
      window.localStorage.setItem('vantri.pending.v1', JSON.stringify([
        { id: 'kept-before-upgrade', user: 'admin', what: '其他入库单', tab: 'an-old-tab' },
        { id: 'sent-to-another-database', user: 'admin', what: '其他出库单', tab: 'an-old-tab' },
      ]));
    });

    await page.reload();
    const told = await outcome(page, 'ok', /^此前未确认结果的提交：/);
    assert.equal(told, `此前未确认结果的提交：「其他入库单」已由服务器保存为 ${receipt.doc_no}，当前状态：已审核`);
    // What this database cannot tell stays under the old keys for the others served at this
    // address: the submission it never saw, not told as not received.
    const left = await page.evaluate(() => JSON.parse(window.localStorage.getItem('vantri.pending.v1')));
    assert.deepEqual(left.map((entry) => entry.id), ['sent-to-another-database']);
    await openPage(page, 'other-out', '其他出库');
    assert.match(await answerDialog(page, '恢复'), /^发现「其他出库」未提交的本地草稿/);
    assert.equal(await page.locator('[data-role="remark"]').inputValue(), '升级之前的草稿');
  } finally {
    await session.close();
  }
});
