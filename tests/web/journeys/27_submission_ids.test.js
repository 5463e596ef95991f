// A request id names one submission: the form that sent it keeps it — in its tab, across a
// reload, in its local draft — until the page learns what became of it, and nothing else
// sends under it. Lost answers are made by dropping the answer after the server committed
// the write; the other user's or tab's act is placed between by the test's own sequence.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage, reopenPage, launchBrowser, newContext, apiCall } = require('../support/browser');
const { signedInStandalone, signIn, throughPasswordChange } = require('../support/session');
const { startNetwork, tempDataDir } = require('../support/server');
const { create, basics, line, document } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, listRow, answerDialog, answerShown, stockOf, draftStorageKey } = require('../support/documents');
const { sheetDir, saveAnswer } = require('../support/sheets');
const { dropFirstAnswer, cutLookups, RETRY_QUESTION, NOT_KNOWN, outcome } = require('../support/lost');

const DOC_NO = /[A-Z]{4}\d{8}-\d{4}/;

// Presses `control` while the answer of the write dropped as `drop` says is lost, answers
// 取消 with the server not to be asked, and waits for the page to say it does not know.
// Answers what was sent and the function that lets the page ask again.
async function cancelUnknown(page, path, control, drop = {}) {
  const sent = await dropFirstAnswer(page, path, drop);
  const restoreLookups = await cutLookups(page);
  await control.click();
  assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
  await notice(page, 'error', NOT_KNOWN);
  return { sent, restoreLookups };
}

// Presses `control` while its answer is lost and reloads the tab while the page asks
// whether to send it again.
async function reloadWhileAsked(page, path, control, drop = {}) {
  const sent = await dropFirstAnswer(page, path, drop);
  await control.click();
  await page.locator('.confirm-box .confirm-text', { hasText: '是否重试本次提交？' }).waitFor();
  page.once('dialog', (dialog) => dialog.accept());
  await page.reload();
  return sent;
}

describe('one submission, one id', () => {
  let session;
  let page;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);

  // The other receipts whose remark holds `remark`, as "quantity status", sorted.
  async function receipts(remark) {
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(remark)}`);
    return rows.map((row) => `${row.total_qty} ${row.status}`).sort();
  }

  async function fillReceipt(on, remark, qty) {
    await clearNotice(on);
    await on.locator('[data-role="remark"]').fill(remark);
    await setLine(on, 0, { qty, price: '1.00' });
  }

  before(async () => {
    session = await signedInStandalone('submission-ids');
    page = session.page;
    seed = await basics(api);
  });

  after(async () => {
    await session?.close();
  });

  test('two tabs whose receipts both lost their answers each send again under their own id: each booked once', async () => {
    const other = await session.context.newPage();
    await other.goto(`${session.server.origin}/`);
    await other.locator('section.page h2').first().waitFor();
    await openEntryPage(page, 'other-in', '其他入库');
    await openEntryPage(other, 'other-in', '其他入库');

    await fillReceipt(page, '两个标签页', '2');
    const first = await cancelUnknown(page, '**/api/documents', button(page, 'save-approve'));
    await fillReceipt(other, '两个标签页', '3');
    const second = await cancelUnknown(other, '**/api/documents', button(other, 'save-approve'));
    await first.restoreLookups();
    await second.restoreLookups();

    for (const [tab, { sent }] of [[page, first], [other, second]]) {
      await clearNotice(tab);
      await button(tab, 'save-approve').click();
      await notice(tab, 'ok', /^本次提交此前已保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/);
      assert.equal(sent.length, 2);
      assert.equal(sent[1].id, sent[0].id);
    }
    assert.notEqual(first.sent[0].id, second.sent[0].id);
    assert.deepEqual(await receipts('两个标签页'), ['2 APPROVED', '3 APPROVED']);
    await other.close();
    await page.unroute('**/api/documents');
  });

  test('a receipt typed again after its local draft was refused is a new receipt, booked again', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    const before = Number(await stockOf(api, seed.item.id));
    await fillReceipt(page, '放弃之后', '1');
    // The server cannot be asked across the reload, so the draft is offered.
    const restoreLookups = await cutLookups(page);
    const sent = await reloadWhileAsked(page, '**/api/documents', button(page, 'save-approve'));
    assert.match(await answerDialog(page, '放弃'), /^发现「其他入库」未提交的本地草稿/);
    await restoreLookups();
    await fillReceipt(page, '放弃之后', '1');
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/);
    await page.unroute('**/api/documents');
    assert.equal(sent.length, 2);
    assert.notEqual(sent[1].id, sent[0].id);
    assert.deepEqual(await receipts('放弃之后'), ['1 APPROVED', '1 APPROVED']);
    assert.equal(Number(await stockOf(api, seed.item.id)), before + 2);
  });

  test('a reload learns what became of a lost save: saved, told with its number, and its local draft gone', async () => {
    await openEntryPage(page, 'other-in', '其他入库');
    await fillReceipt(page, '重新载入得知', '4');
    await reloadWhileAsked(page, '**/api/documents', button(page, 'save-approve'));
    const text = await outcome(page, 'ok', /^此前未确认结果的提交：「其他入库单」已由服务器保存为 QTRK\d{8}-\d{4}，当前状态：已审核$/);
    await page.unroute('**/api/documents');
    await listRow(page, text.match(DOC_NO)[0]).waitFor();
    assert.equal(await page.locator('.confirm-box').count(), 0);
    const draftKey = await draftStorageKey(page, 'OTH_IN');
    assert.equal(await page.evaluate((key) => window.localStorage.getItem(key), draftKey), null);
    assert.deepEqual(await receipts('重新载入得知'), ['4 APPROVED']);
  });

  test('a supplier\'s phone changed again after another user put it back is changed', async () => {
    const supplier = await create(api, '/api/suppliers', { code: 'S09', name: '回填五金', phone: '111', status: true });
    const stored = async () => (await api('GET', '/api/suppliers')).find((s) => s.id === supplier.id);
    await reopenPage(page, 'supplier', '供应商');
    const row = page.locator('section.page tbody tr', { hasText: 'S09' });
    const save = page.locator('section.page [data-role="save"]');
    async function changePhone() {
      await row.locator('[data-role="edit"]').click();
      await page.locator('section.page [data-field="phone"]').fill('222');
    }
    await changePhone();
    const sent = await reloadWhileAsked(page, '**/api/suppliers/*', save, { method: 'PUT' });
    await outcome(page, 'ok', /^此前未确认结果的提交：「保存资料」已由服务器保存为 S09 回填五金$/);
    const { id, ...fields } = await stored();
    await api('PUT', `/api/suppliers/${id}`, { ...fields, phone: '111' });
    await reopenPage(page, 'supplier', '供应商');
    await row.filter({ hasText: '111' }).waitFor();

    await clearNotice(page);
    await changePhone();
    await save.click();
    await row.filter({ hasText: '222' }).waitFor();
    await page.unroute('**/api/suppliers/*');
    assert.equal(sent.length, 2);
    assert.notEqual(sent[1].id, sent[0].id);
    assert.equal((await stored()).phone, '222');
  });

  test('an account disabled again after another user enabled it is disabled', async () => {
    const clerk = await api('POST', '/api/users',
      { username: 'clerk9', display_name: '店员九', role: 'operator', active: true, password: 'Clerk-pass-9' });
    const account = async () => (await api('GET', '/api/users')).find((u) => u.username === 'clerk9');
    await reopenPage(page, 'users', '用户');
    const row = page.locator('section.page table[data-table="users"] tr[data-id]', { hasText: 'clerk9' });
    const sent = await reloadWhileAsked(page, '**/api/users/*', row.locator('[data-action="toggle"]', { hasText: '停用' }),
      { method: 'PUT' });
    await outcome(page, 'ok', /^此前未确认结果的提交：「启用\/停用用户」已由服务器保存/);
    const now = await account();
    const base = { username: now.username, display_name: now.display_name, role: now.role, active: now.active };
    await api('PUT', `/api/users/${clerk.id}`, { ...base, active: true, base });
    await reopenPage(page, 'users', '用户');
    await row.locator('[data-action="toggle"]', { hasText: '停用' }).click();
    await row.locator('[data-action="toggle"]', { hasText: '启用' }).waitFor();
    await page.unroute('**/api/users/*');
    assert.equal(sent.length, 2);
    assert.notEqual(sent[1].id, sent[0].id);
    assert.equal((await account()).active, false);
  });

  test('a sale confirmed over the credit limit, its answer lost, is sent again with its confirmation under its id', async () => {
    const customer = await create(api, '/api/customers', { code: 'C09', name: '赊账小店', credit_limit_cents: 1000, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 20, 100)]);
    const issues = async () => (await api('GET', '/api/documents?doc_type=SAL_OUT&page=1&keyword=' + encodeURIComponent('超额确认'))).rows;
    await openEntryPage(page, 'sales', '销售出库');
    await page.locator('[data-role="partner-select"]').selectOption({ label: 'C09 赊账小店' });
    await page.locator('[data-role="remark"]').fill('超额确认');
    await setLine(page, 0, { qty: '3', price: '10.00' });
    const sent = await dropFirstAnswer(page, '**/api/documents', { when: (body) => body && body.confirm_credit === true });
    const restoreLookups = await cutLookups(page);
    await button(page, 'save-approve').click();
    assert.match(await answerShown(page, '仍要继续审核吗？', '继续出库'), /仍要继续审核吗？$/);
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);
    await restoreLookups();

    await clearNotice(page);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^本次提交此前已保存为 XSCK\d{8}-\d{4}，当前状态：已审核$/);
    await page.unroute('**/api/documents');
    assert.equal(sent.length, 3);
    assert.deepEqual(sent.map((s) => s.body.confirm_credit), [false, true, true]);
    assert.equal(new Set(sent.map((s) => s.id)).size, 1);
    assert.deepEqual(sent[2].body, sent[1].body);
    assert.deepEqual((await issues()).map((r) => r.status), ['APPROVED']);
    assert.equal(customer.code, 'C09');
  });

  test('a draft deleted since its lost save: the next press says so and keeps the form, the one after saves anew', async () => {
    // Pressed again: 存为草稿 repeats the save, answered with the draft as now (deleted);
    // 保存并审核 under a draft's id is refused by the server naming the record.
    const cases = [
      { again: 'save-draft', said: /此后已被删除：本次(提交)?未保存/ },
      { again: 'save-approve', said: /QTRK\d{8}-\d{4}.*本次提交未保存/ },
    ];
    for (const { again, said } of cases) {
      const remark = `删除的草稿 ${again}`;
      await openEntryPage(page, 'other-in', '其他入库');
      await fillReceipt(page, remark, '6');
      const { sent, restoreLookups } = await cancelUnknown(page, '**/api/documents', button(page, 'save-draft'));
      await restoreLookups();
      const [draft] = (await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(remark)}`)).rows;
      await api('DELETE', `/api/documents/${draft.id}?version=${draft.version}`);

      await button(page, again).click();
      await notice(page, 'error', said);
      assert.equal(await page.locator('[data-role="remark"]').inputValue(), remark, again);
      await button(page, 'save-approve').click();
      await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/);
      await page.unroute('**/api/documents');
      assert.equal(sent.length, 3, again);
      assert.equal(sent[1].id, sent[0].id, again);
      assert.notEqual(sent[2].id, sent[0].id, again);
      assert.deepEqual(await receipts(remark), ['6 APPROVED'], again);
    }
  });

  test('生成调整草稿 after the draft it made was deleted makes a new draft', async () => {
    const { costDifference } = require('../support/seed');
    await costDifference(session, seed);
    await openPage(page, 'stock', '库存');
    await page.locator('section.page [data-role="check"]').click();
    const makeDraft = page.locator('section.page table[data-table="differences"] tbody tr', { hasText: 'I002' })
      .locator('button', { hasText: '生成调整草稿' });
    await clearNotice(page);
    const { sent, restoreLookups } = await cancelUnknown(page, '**/api/cost-adjustments/drafts', makeDraft);
    await restoreLookups();
    const [made] = (await api('GET', '/api/documents?doc_type=CST_ADJ&page=1')).rows;
    await api('DELETE', `/api/documents/${made.id}?version=${made.version}`);

    await clearNotice(page);
    await makeDraft.click();
    const text = await notice(page, 'ok', new RegExp(`^此前生成的草稿( ${made.doc_no})? 已被删除，已生成成本调整草稿 CBTZ\\d{8}-\\d{4}$`));
    await page.unroute('**/api/cost-adjustments/drafts');
    assert.equal(sent.length, 3);
    assert.equal(sent[1].id, sent[0].id);
    assert.notEqual(sent[2].id, sent[0].id);
    const { rows } = await api('GET', '/api/documents?doc_type=CST_ADJ&page=1');
    assert.deepEqual(rows.map((r) => r.doc_no), [text.match(/CBTZ\d{8}-\d{4}$/)[0]]);
  });

  test('an import whose answer was lost is looked up: 取消 says it was done, and the same file again while unknown repeats it', async () => {
    const dir = sheetDir('submission-ids');
    const file = await saveAnswer(session.context, session.server.origin, '/api/items/export?format=xlsx', dir, '商品.xlsx');
    const backups = async () => (await api('GET', '/api/restore/backups')).rows.filter((r) => r.file.includes('pre-import-item')).length;
    const before = await backups();
    await openPage(page, 'item', '商品');
    async function importFile() {
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.locator('section.page [data-file="import"]').click(),
      ]);
      await chooser.setFiles(file);
      await answerShown(page, '确认开始导入？', '开始导入');
    }
    const cases = [
      { lookups: true, expected: /^本次提交已由服务器保存：导入完成：新增 0 条，更新 \d+ 条；导入前已备份为 .+。$/, backups: 1 },
      { lookups: false, expected: /^本次提交此前已保存：导入完成：新增 0 条，更新 \d+ 条；导入前已备份为 .+。$/, backups: 2 },
    ];
    for (const { lookups, expected, backups: made } of cases) {
      await clearNotice(page);
      const sent = await dropFirstAnswer(page, '**/api/items/import');
      const restoreLookups = lookups ? null : await cutLookups(page);
      await importFile();
      assert.equal(await answerShown(page, '是否重试本次提交？', '取消'), RETRY_QUESTION);
      if (restoreLookups) {
        await notice(page, 'error', NOT_KNOWN);
        await restoreLookups();
        await clearNotice(page);
        await importFile();
      }
      await notice(page, 'ok', expected);
      await page.unroute('**/api/items/import');
      assert.equal(sent.length, lookups ? 1 : 2);
      assert.equal(typeof sent[0].id, 'string');
      if (!lookups) assert.equal(sent[1].id, sent[0].id);
      assert.equal(await backups(), before + made);
    }
  });
});

describe('one submission, one id, with several users on one browser', () => {
  let server;
  let browser;
  let context;
  let page;
  let adminPassword;
  const admin = (method, path, body) => apiCall(context, server.origin, method, path, body);

  // Signs `username` in on the shared tab, the previous user's session gone.
  async function signInHere(username, password) {
    await context.clearCookies();
    await signIn(page, server.origin, username, password);
    return throughPasswordChange(page, password);
  }

  before(async () => {
    server = await startNetwork(tempDataDir('submission-users'), 'Reset-pass-1');
    browser = await launchBrowser();
    context = await newContext(browser);
    page = await context.newPage();
    await signIn(page, server.origin, 'admin', 'Reset-pass-1');
    adminPassword = await throughPasswordChange(page, 'Reset-pass-1');
    await admin('POST', '/api/users', { username: 'clerk', display_name: '店员', role: 'admin', active: true, password: 'Clerk-pass-1' });
    await create(admin, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('a receipt lost by one user is told to that user at the next sign-in, not to the user who signed in between', async () => {
    const control = (name) => page.locator(`section.page [data-role="${name}"]`);
    async function receipt(amount) {
      await openPage(page, 'ar-ap', '收付款');
      await control('partner').selectOption({ label: 'C001 华联超市' });
      await control('amount').fill(amount);
    }
    await receipt('15.00');
    // The receipts page says what went wrong with a write in a dialog of its own.
    const sent = await dropFirstAnswer(page, '**/api/settlements');
    const restoreLookups = await cutLookups(page);
    await control('save').click();
    await page.locator('.confirm-box .confirm-text', { hasText: '是否重试本次提交？' }).waitFor();
    await page.locator('.confirm-box button', { hasText: '取消' }).click();
    assert.equal(await answerDialog(page, '知道了'), NOT_KNOWN);
    await restoreLookups();

    const clerkPassword = await signInHere('clerk', 'Clerk-pass-1');
    assert.equal(await page.locator('#outcome-notice').count(), 0);
    await receipt('15.00');
    await control('save').click();
    await notice(page, 'ok', '收付款单已保存');
    assert.notEqual(sent[1].id, sent[0].id);

    await signInHere('admin', adminPassword);
    await outcome(page, 'ok', /^此前未确认结果的提交：「收付款单」已由服务器保存为 收付款单 SK\d{8}-0001$/);
    await page.unroute('**/api/settlements');
    assert.deepEqual((await admin('GET', '/api/settlements?direction=1')).map((r) => r.amount_cents), [1500, 1500]);
    assert.ok(clerkPassword);
  });

  test('a password reset whose answer was lost, reset again after a reload, leaves the password the user set since', async () => {
    await admin('POST', '/api/users', { username: 'cashier', display_name: '出纳', role: 'operator', active: true, password: 'Cashier-pass-1' });
    await openPage(page, 'users', '用户');
    const row = page.locator('section.page table[data-table="users"] tr[data-id]', { hasText: 'cashier' });
    async function reset() {
      await row.locator('[data-action="password"]').click();
      await page.locator('section.page [data-field="password"]').fill('Reset-cash-1');
    }
    await reset();
    const restoreLookups = await cutLookups(page);
    const sent = await reloadWhileAsked(page, '**/api/users/*', page.locator('section.page [data-role="save"]'), { method: 'PUT' });
    await page.locator('section.page h2', { hasText: '用户' }).waitFor();
    assert.equal(await page.evaluate(() => JSON.stringify(window.sessionStorage).includes('Reset-cash-1')), false);

    // The cashier signs in with the reset password and sets one of its own.
    const own = await newContext(browser);
    const ownPage = await own.newPage();
    await signIn(ownPage, server.origin, 'cashier', 'Reset-cash-1');
    const ownPassword = await throughPasswordChange(ownPage, 'Reset-cash-1');
    await own.close();

    // The page cannot compare the password typed after the reload with the one sent: the
    // repeat is not taken as saved, and the form stays.
    await reset();
    await page.locator('section.page [data-role="save"]').click();
    await notice(page, 'error', /^本次提交此前已保存，但表单中的口令无法与该次提交核对：未作为已保存处理，表单内容已保留/);
    assert.equal(await page.locator('section.page [data-role="form-card"]').isVisible(), true);
    await restoreLookups();
    await page.unroute('**/api/users/*');
    assert.equal(sent.length, 2);
    assert.equal(sent[1].id, sent[0].id);
    const check = await newContext(browser);
    const login = await check.request.post(`${server.origin}/api/login`, {
      headers: { 'X-API-Version': '1' }, data: { username: 'cashier', password: ownPassword },
    });
    assert.equal(login.status(), 200);
    await check.close();
  });
});
