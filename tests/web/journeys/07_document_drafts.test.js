// Drafts of stock documents in network mode: a stored draft edited and approved, the
// local draft written by the timer and offered after a reload, dates at 07:30 in
// Shanghai, Back with unsaved input, and local drafts that belong to the user who wrote
// them.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startNetwork, tempDataDir } = require('../support/server');
const { launchBrowser, newContext, apiCall, openPage } = require('../support/browser');
const { signIn, throughPasswordChange, signInNewUser } = require('../support/session');
const { notice, line, setLine, button, listRow, answerDialog, draftStorageKey } = require('../support/documents');

describe('document drafts', () => {
  let server;
  let browser;
  let admin;
  let adminPassword;

  const storedDraft = async (page) => {
    const key = await draftStorageKey(page, 'SAL_OUT');
    return page.evaluate((k) => JSON.parse(window.localStorage.getItem(k)), key);
  };

  // A new context whose clock starts at `time` (when given), signed in as the administrator.
  async function adminPage(time) {
    const context = await newContext(browser);
    const page = await context.newPage();
    if (time) await page.clock.install({ time });
    await signIn(page, server.origin, 'admin', adminPassword);
    await page.locator('section.page h2').first().waitFor();
    return page;
  }

  before(async () => {
    server = await startNetwork(tempDataDir('drafts'), 'Reset-pass-1');
    browser = await launchBrowser();
    const signedIn = await signInNewUser(browser, server.origin, 'admin', 'Reset-pass-1');
    admin = signedIn.context;
    adminPassword = signedIn.password;
    const call = (method, path, body) => apiCall(admin, server.origin, method, path, body);
    const item = await call('POST', '/api/items', { code: 'I001', name: '螺丝', tax_rate_bp: 0 });
    await call('POST', '/api/documents', {
      doc_type: 'PUR_IN', warehouse_id: 1, doc_date: '2026-01-01', partner: '远航五金', save_as_draft: false,
      lines: [{ item_id: item.id, qty: '100', price_cents: 100 }],
    });
    await call('POST', '/api/users',
      { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('a stored draft is edited, then saved with PUT and approved with the version the PUT returned', async () => {
    const page = admin.pages()[0];
    await openPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '3', price: '2' });
    await button(page, 'save-draft').click();
    const docNo = (await notice(page, 'ok', /^已存为草稿：/)).replace('已存为草稿：', '');
    const row = listRow(page, docNo);
    assert.equal(await row.locator('td').nth(7).textContent(), '草稿');
    assert.deepEqual(await row.locator('td.actions button').allTextContents(),
      ['打印', '导出 PDF', 'CSV', 'Excel', '审核', '编辑', '删除']);

    await row.locator('button', { hasText: '编辑' }).click();
    await notice(page, 'ok', `正在编辑草稿 ${docNo}`);
    assert.equal(await button(page, 'cancel-edit').isVisible(), true);
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '3');
    assert.equal(await line(page, 0).locator('[data-col="price"]').inputValue(), '2.00');
    await setLine(page, 0, { qty: '4' });

    const sent = [];
    page.on('request', (r) => {
      if (/\/api\/documents\/\d+(\/approve)?$/.test(r.url()) && r.method() !== 'GET') sent.push([r.method(), r.postDataJSON()]);
    });
    const put = page.waitForResponse((r) => r.request().method() === 'PUT');
    await button(page, 'save-approve').click();
    const putAnswer = await (await put).json();
    await notice(page, 'ok', '已保存并审核');
    assert.deepEqual(sent.map(([method]) => method), ['PUT', 'POST']);
    assert.equal(sent[0][1].version, 0);
    assert.deepEqual(sent[0][1].lines.map((l) => l.qty), ['4']);
    assert.deepEqual(sent[1][1], { version: putAnswer.version });
    await listRow(page, docNo).locator('td', { hasText: '已审核' }).waitFor();
    assert.equal(await button(page, 'cancel-edit').isVisible(), false);
  });

  test('at 07:30 in Shanghai the date, the number and the default list are of that local day', async () => {
    const page = await adminPage(new Date('2026-03-01T07:30:00+08:00'));
    await openPage(page, 'sales', '销售出库');
    assert.equal(await page.locator('[data-role="doc-date"]').inputValue(), '2026-03-01');
    assert.equal(await page.locator('[data-filter="date_from"]').inputValue(), '2026-03-01');
    await setLine(page, 0, { qty: '1', price: '1' });
    await button(page, 'save-approve').click();
    await notice(page, 'ok', '已保存并审核：XSCK20260301-0001');
    await listRow(page, 'XSCK20260301-0001').waitFor();
    await page.context().close();
  });

  test('the timer keeps typed lines as a local draft that a reload offers back', async () => {
    const page = await adminPage(new Date('2026-03-01T07:30:00+08:00'));
    await openPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '7', price: '1.5' });
    assert.equal(await storedDraft(page), null);
    await page.clock.fastForward(30000);
    const draft = await storedDraft(page);
    assert.equal(draft.user, 'admin');
    assert.deepEqual(draft.form.lines.map((l) => [l.qty, l.price]), [['7', '1.5']]);

    page.on('dialog', (dialog) => dialog.accept());
    await page.reload();
    const question = await answerDialog(page, '恢复');
    assert.equal(question, '发现「销售出库」未提交的本地草稿（保存于 03-01 07:30），是否恢复？');
    await notice(page, 'ok', '已恢复本地草稿，可继续填写');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '7');
    assert.equal(await line(page, 0).locator('[data-col="price"]').inputValue(), '1.50');
    await page.context().close();
  });

  test('Back with unsaved input asks once: 离开 leaves, 留在此页 keeps the entry page and its address', async () => {
    const page = await adminPage();
    await openPage(page, 'item-categories', '商品分类');
    await openPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '2' });

    await page.goBack();
    await page.locator('.confirm-box').waitFor();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.equal(await page.locator('.confirm-box').count(), 1);
    assert.equal(await page.evaluate(() => window.location.hash), '#/item-categories');
    assert.equal(await answerDialog(page, '离开'), '当前单据还有未保存的内容，离开后这些内容会丢失。');
    await page.locator('section.page h2', { hasText: '商品分类' }).waitFor();

    await openPage(page, 'sales', '销售出库');
    await answerDialog(page, '放弃');
    await setLine(page, 0, { qty: '2' });
    await page.goBack();
    await answerDialog(page, '留在此页');
    assert.equal(await page.evaluate(() => window.location.hash), '#/sales');
    assert.equal(await page.locator('section.page h2').textContent(), '销售出库');
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '2');
    await page.context().close();
  });

  test('a local draft is offered to the user who wrote it and not to another on the same browser', async () => {
    const page = await adminPage();
    const context = page.context();
    await openPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '5' });

    // The session runs out under the page: the draft is kept for its author.
    await context.clearCookies();
    await page.locator('[data-role="refresh"]').click();
    await page.locator('.login-card').waitFor();
    assert.equal((await storedDraft(page)).user, 'admin');

    await page.locator('.login-card input[name="username"]').fill('clerk');
    await page.locator('.login-card input[name="password"]').fill('Clerk-pass-1');
    await page.locator('.login-card button[type="submit"]').click();
    await throughPasswordChange(page, 'Clerk-pass-1');
    await openPage(page, 'sales', '销售出库');
    await setLine(page, 0, { qty: '9' });
    assert.equal(await page.locator('.confirm-box').count(), 0);
    const leaving = openPage(page, 'item-categories', '商品分类');
    await answerDialog(page, '离开');
    await leaving;
    const kept = await storedDraft(page);
    assert.equal(kept.user, 'admin');
    assert.deepEqual(kept.form.lines.map((l) => l.qty), ['5']);

    await context.clearCookies();
    await page.locator('#nav button[data-key="item"]').click();
    await page.locator('.login-card').waitFor();
    await page.locator('.login-card input[name="username"]').fill('admin');
    await page.locator('.login-card input[name="password"]').fill(adminPassword);
    await page.locator('.login-card button[type="submit"]').click();
    await page.locator('section.page h2').first().waitFor();
    await openPage(page, 'sales', '销售出库');
    assert.match(await answerDialog(page, '恢复'), /^发现「销售出库」未提交的本地草稿/);
    assert.equal(await line(page, 0).locator('[data-col="qty"]').inputValue(), '5');
    await context.close();
  });
});
