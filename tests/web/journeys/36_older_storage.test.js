// What pages kept before browser storage named its database reaches the database it came
// from: with two data folders served one after the other at one address, the first
// folder's pending receipt, kept under the old keys, is told neither saved nor lost by the
// other folder, which read it first, and is told saved by its own; its local draft goes
// with it. Lost answers are made by dropping the answer after the server committed the write.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, newContext, apiCall, openPage } = require('../support/browser');
const { startStandalone, twoFolders } = require('../support/server');
const { basics } = require('../support/seed');
const { clearNotice, openEntryPage, setLine, button, answerDialog } = require('../support/documents');
const { cancelUnknown, outcome } = require('../support/lost');

test('older unkeyed storage of a pending receipt is told by its own data folder, not by another read first at the same address', async () => {
  const { first, copy } = await twoFolders('older');
  let server;
  const browser = await launchBrowser();
  try {
    const context = await newContext(browser);
    let page = await context.newPage();
    server = await startStandalone(first);
    const { origin } = server;
    await page.goto(server.link);
    await page.locator('section.page h2').first().waitFor();
    await basics((method, p, body) => apiCall(context, origin, method, p, body));

    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    await page.locator('[data-role="remark"]').fill('旧页面留下的入库');
    await setLine(page, 0, { qty: '7', price: '1.00' });
    const { sent } = await cancelUnknown(page, '**/api/documents', button(page, 'save-approve'));
    const leaving = openPage(page, 'unit', '计量单位');
    await answerDialog(page, '离开');
    await leaving;
    // As a page of the earlier version kept them: under keys that name no database.
    await page.evaluate(() => {
      for (const key of Object.keys(window.localStorage)) {
        const old = key.replace(/^(vantri\.(?:pending|draft)\.v1)@[0-9a-f]+/, '$1');
        if (old === key) continue;
        window.localStorage.setItem(old, window.localStorage.getItem(key));
        window.localStorage.removeItem(key);
      }
    });
    const oldDraft = await page.evaluate(() => window.localStorage.getItem('vantri.draft.v1.OTH_IN'));
    assert.ok(oldDraft.includes(sent[0].id));
    await page.close();
    await server.stop();

    // The copy, at the same address, reads it first: it never saw the receipt.
    server = await startStandalone(copy);
    assert.equal(server.origin, origin, 'the copy takes the remembered port');
    page = await context.newPage();
    await page.goto(server.link);
    await page.locator('section.page h2').first().waitFor();
    await openEntryPage(page, 'other-in', '其他入库');
    assert.equal(await page.locator('#outcome-notice:visible').count(), 0);
    await page.close();
    await server.stop();

    // Its own folder tells it saved, and offers no draft of it.
    server = await startStandalone(first);
    page = await context.newPage();
    await page.goto(server.link);
    await page.locator('.login-card button', { hasText: '跳过' }).click();
    await outcome(page, 'ok', /^此前未确认结果的提交：「其他入库单」已由服务器保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/);
    await openPage(page, 'other-in', '其他入库');
    await page.locator('[data-role="save-approve"]').waitFor();
    assert.equal(await page.locator('.confirm-box').count(), 0);
    const { rows } = await apiCall(context, server.origin, 'GET',
      `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent('旧页面留下的入库')}`);
    assert.deepEqual(rows.map((row) => `${row.total_qty} ${row.status}`), ['7 APPROVED']);
  } finally {
    await browser.close();
    await server?.stop();
  }
});
