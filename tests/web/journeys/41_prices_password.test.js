// Prices nobody typed, and a first password change whose answer was lost. Every form whose
// price is its user's to give (sales and purchases, their returns and orders) asks for a
// price left as drawn; a sale or a sales return is booked at 0 only once its user said so,
// from its form or from a draft's 审核 or a sales order's 确认 in its list row. A forced
// password change whose answer was lost ends on the login screen saying the new password may
// be in force, never on a card that keeps refusing. Lost answers are made by dropping the
// answer after the server committed the write.
'use strict';

const { request } = require('playwright-core');
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, newContext, apiCall, whileWorking } = require('../support/browser');
const { signedInStandalone, signIn, changePassword, throughPasswordChange } = require('../support/session');
const { startNetwork, tempDataDir } = require('../support/server');
const { line, document, sellingBasics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, listRow, answerDialog } = require('../support/documents');
const { dropFirstAnswer, cutLookups, RETRY_QUESTION } = require('../support/lost');

describe('prices nobody typed', () => {
  let session;
  let page;
  let seed;
  let customer;
  const api = (method, path, body) => session.api(method, path, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);
  const statuses = async (type) => (await api('GET', `/api/documents?doc_type=${type}&page=1`)).rows.map((r) => `${r.doc_no} ${r.status}`).sort();

  before(async () => {
    session = await signedInStandalone('prices-password');
    page = session.page;
    ({ seed, customer } = await sellingBasics(api));
  });

  after(async () => {
    await session?.close();
  });

  // The order form's first row.
  async function setOrderLine(values) {
    const row = control('lines').locator('tr').first();
    if (values.qty !== undefined) await row.locator('[data-role="qty"]').fill(values.qty);
    if (values.price !== undefined) await row.locator('[data-role="price"]').fill(values.price);
  }

  test('a 销售退货 or a purchase form asks for a price left as drawn; a return at 0 is booked only when its user says so', async () => {
    const cases = [
      { key: 'sales-return', title: '销售退货', type: 'SAL_RET', partner: ['partner-select', 'C001 华联超市'], saved: /^已保存并审核：XSTH/,
        zero: '第 1 行的单价为 0，审核后按 0 元计退货金额，客户应收不减少。确认按 0 元审核吗？' },
      { key: 'purchase', title: '采购入库', type: 'PUR_IN', partner: ['partner-select', 'S001 五金批发'], saved: /^已保存并审核：CGRK/ },
      { key: 'purchase-return', title: '采购退货', type: 'PUR_RET', partner: ['partner-select', 'S001 五金批发'], saved: /^已保存并审核：CGTH/ },
      { key: 'purchase-orders', title: '采购订单', type: 'PUR_ORDER', partner: ['partner', 'S001 五金批发'], saved: /^订单已确认：CGDD/,
        press: 'save-confirm', set: setOrderLine },
    ];
    for (const c of cases) {
      const press = () => button(page, c.press || 'save-approve').click();
      const set = c.set || ((values) => setLine(page, 0, values));
      await openEntryPage(page, c.key, c.title);
      await control(c.partner[0]).selectOption({ label: c.partner[1] });
      const before = await statuses(c.type);
      await set({ qty: '2' });
      await clearNotice(page);
      await press();
      await notice(page, 'error', '请填写第 1 行的单价');
      assert.deepEqual(await statuses(c.type), before, c.key);

      if (c.zero) {
        await set({ price: '0' });
        await press();
        assert.equal(await answerDialog(page, '返回修改'), c.zero, c.key);
        assert.deepEqual(await statuses(c.type), before, c.key);
        await clearNotice(page);
        await press();
        assert.equal(await answerDialog(page, '按 0 元审核'), c.zero, c.key);
      } else {
        await set({ price: '1.50' });
        await clearNotice(page);
        await press();
      }
      await notice(page, 'ok', c.saved);
      assert.equal((await statuses(c.type)).length, before.length + 1, c.key);
    }
  });

  test('a sales draft or order at 0 is approved from its list row only after the question its form asks', async () => {
    const cases = [
      { key: 'sales', title: '销售出库', type: 'SAL_OUT', act: 'approve', yes: '按 0 元审核', done: '已审核',
        asked: '第 1 行的单价为 0，审核后按 0 元计销售收入。确认按 0 元审核吗？', then: /^审核后才会写库存流水，确认继续？$/ },
      { key: 'sales-return', title: '销售退货', type: 'SAL_RET', act: 'approve', yes: '按 0 元审核', done: '已审核',
        asked: '第 1 行的单价为 0，审核后按 0 元计退货金额，客户应收不减少。确认按 0 元审核吗？', then: /^审核后才会写库存流水，确认继续？$/ },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', act: 'confirm', yes: '按 0 元确认', done: '订单已确认',
        asked: '第 2 行的单价为 0，转出库后按 0 元计销售收入。确认按 0 元确认吗？', then: /^确认订单后不可再改单/, second: true },
    ];
    for (const c of cases) {
      const lines = c.second ? [line(seed.item, 1, 500), line(seed.item, 2, 0)] : [line(seed.item, 2, 0)];
      const draft = await document(api, c.type, seed.warehouse, customer, lines, { draft: true });
      await openEntryPage(page, c.key, c.title);
      const press = () => listRow(page, draft.doc_no).locator(`[data-act="${c.act}"]`).click();

      await press();
      assert.equal(await answerDialog(page, '返回修改'), c.asked, c.key);
      assert.equal((await api('GET', `/api/documents/${draft.id}`)).status, 'DRAFT', c.key);
      assert.equal(await page.locator('.confirm-box').count(), 0, c.key);

      await clearNotice(page);
      await press();
      assert.equal(await answerDialog(page, c.yes), c.asked, c.key);
      assert.match(await answerDialog(page, '确定'), c.then, c.key);
      await notice(page, 'ok', c.done);
      assert.equal((await api('GET', `/api/documents/${draft.id}`)).status, 'APPROVED', c.key);
    }
  });
});

describe('a first password change whose answer was lost', () => {
  const MAYBE_CHANGED = '口令可能已修改：未收到修改口令的答复，本页的登录已失效。请用刚设置的新口令重新登录；新口令无法登录时，请用原口令登录';
  const USERS = ['op1', 'op2', 'op3', 'op4', 'op5'];
  let server;
  let browser;

  before(async () => {
    server = await startNetwork(tempDataDir('lost-password-change'), 'Admin-pass-1');
    browser = await launchBrowser();
    const admin = await newContext(browser);
    const adminPage = await admin.newPage();
    await signIn(adminPage, server.origin, 'admin', 'Admin-pass-1');
    await throughPasswordChange(adminPage, 'Admin-pass-1');
    // Accounts whose password the administrator set: each must change it at its next sign-in.
    const api = (method, path, body) => apiCall(admin, server.origin, method, path, body);
    for (const username of USERS) {
      const shown = { username, display_name: '操作员', role: 'operator', active: true };
      await api('POST', '/api/users', { ...shown, password: 'Created-pass-0' });
      const { id } = (await api('GET', '/api/users')).find((u) => u.username === username);
      await api('PUT', `/api/users/${id}`, { ...shown, password: 'First-pass-1', base: shown });
    }
    await admin.close();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // Whether `username` signs in with `password`.
  async function signsIn(username, password) {
    const check = await newContext(browser);
    const login = await check.request.post(`${server.origin}/api/login`, { headers: { 'X-API-Version': '1' }, data: { username, password } });
    await check.close();
    return login.ok();
  }

  // The first POST to `path` from `page` is carried out by the server and nothing of its
  // answer reaches the browser, not even the session cookie it sets: the connection broke
  // before the answer came.
  async function loseConnection(page, path) {
    let lost = false;
    await page.route(path, async (route) => {
      const sent = route.request();
      if (lost || sent.method() !== 'POST') return route.continue();
      lost = true;
      const outside = await request.newContext();
      await outside.post(sent.url(), { headers: await sent.allHeaders(), data: sent.postDataBuffer() });
      await outside.dispose();
      return route.abort();
    });
  }

  test('is told from the sign-in left: changed and going on, maybe changed at the login screen, or not yet changed on its card', async () => {
    const CHANGE = '**/api/password/change';
    const cases = [
      // The answer lost after the browser took the new session's cookie.
      { username: 'op1', lose: (p) => dropFirstAnswer(p, CHANGE), answer: '取消', ends: 'changed' },
      { username: 'op2', lose: (p) => dropFirstAnswer(p, CHANGE), answer: '重试', ends: 'changed' },
      // Nothing of the answer came back: the change ended the page's session.
      { username: 'op3', lose: (p) => loseConnection(p, CHANGE), answer: '取消', ends: 'login' },
      { username: 'op4', lose: (p) => loseConnection(p, CHANGE), answer: '重试', ends: 'login' },
      // The change never reached the server.
      { username: 'op5', lose: (p) => dropFirstAnswer(p, CHANGE, { reach: false }), answer: '取消', ends: 'card' },
    ];
    for (const c of cases) {
      const context = await newContext(browser);
      const page = await context.newPage();
      const card = page.locator('.login-card');
      await signIn(page, server.origin, c.username, 'First-pass-1');
      await c.lose(page);
      // 取消: the server cannot be asked what became of the change either.
      const restoreLookups = c.answer === '取消' ? await cutLookups(page) : null;
      await changePassword(page, 'First-pass-1', 'Second-pass-2');
      assert.equal(await answerDialog(page, c.answer), RETRY_QUESTION, c.username);

      if (c.ends === 'changed') {
        await notice(page, 'ok', '口令已修改');
        await page.locator('section.page h2').first().waitFor();
      } else if (c.ends === 'login') {
        await whileWorking(page, card.locator('[data-role="hint"]', { hasText: MAYBE_CHANGED }));
        assert.equal(await card.locator('h2').textContent(), '登录 岚跃进销存', c.username);
        assert.equal(await card.locator('input[name="username"]').inputValue(), c.username);
        await card.locator('input[name="password"]').fill('Second-pass-2');
        await card.locator('button[type="submit"]').click();
      } else {
        await notice(page, 'error', '口令尚未修改，可再次点「保存并继续」');
        assert.equal(await card.locator('h2').textContent(), '修改口令', c.username);
        await card.locator('button[type="submit"]').click();
      }
      await whileWorking(page, page.locator('section.page h2').first());
      if (restoreLookups) await restoreLookups();
      assert.deepEqual([await signsIn(c.username, 'Second-pass-2'), await signsIn(c.username, 'First-pass-1')], [true, false], c.username);
      await context.close();
    }
  });
});
