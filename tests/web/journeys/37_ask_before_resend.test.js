// A page asks before it sends again. A form changed after its own send whose answer was lost
// is not sent as a new submission before the page has learnt what became of that send: a
// press first asks the server, says the earlier one was saved (and sends nothing), and only
// the next press sends the changed form — also when another tab learnt the outcome. A
// local draft of a submission another tab learnt saved is not written again by its own tab.
// A write refused for a stale sign-in and sent again under the same user's new one is not
// told "not received" meanwhile. A sign-in whose answer was lost is no submission. Lost
// answers are made by dropping the answer after the server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { apiCall, whileWorking } = require('../support/browser');
const { signedInStandalone, signedInNetwork, signInFrom } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');
const {
  notice, clearNotice, openEntryPage, setLine, button, answerDialog, answerShown, draftStorageKey,
} = require('../support/documents');
const { dropFirstAnswer, cutLookups, cancelUnknown, outcome, RETRY_QUESTION, NOT_KNOWN } = require('../support/lost');

const KEPT = /^此前的提交已由服务器保存为 .+；之后在表单中所做的修改尚未保存，已保留在表单中，再次保存即作为新的提交$/;

describe('a form changed after its lost send', () => {
  let session;
  let page;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);
  const control = (p, name) => p.locator(`section.page [data-role="${name}"]`);

  // Documents of `type` whose remark holds `remark`, as "quantity status".
  async function documents(type, remark) {
    const { rows } = await api('GET', `/api/documents?doc_type=${type}&page=1&keyword=${encodeURIComponent(remark)}`);
    return rows.map((row) => `${row.total_qty} ${row.status}`).sort();
  }

  before(async () => {
    session = await signedInStandalone('ask-before-resend');
    page = session.page;
    seed = await basics(api);
    const customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 100, 100)]);
    order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 10, 100)]);
  });

  after(async () => {
    await session?.close();
  });

  // The entry forms: the first save, the note changed after it, what is booked.
  const entry = (key, title, type, remark, extra) => ({
    key, title, path: '**/api/documents',
    async first(p) {
      if (extra) await extra(p);
      await control(p, 'remark').fill(remark);
      await setLine(p, 0, { qty: '3', price: '2.00' });
      await button(p, 'save-approve').click();
    },
    change: (p) => control(p, 'remark').fill(`${remark}（更正备注）`),
    again: (p) => button(p, 'save-approve').click(),
    saved: /^已保存并审核：[A-Z]+\d{8}-\d{4}$/,
    booked: () => documents(type, remark),
    once: ['3 APPROVED'],
    twice: ['3 APPROVED', '3 APPROVED'],
  });
  let order;
  const convertQty = (p) => control(p, 'convert-lines').locator('[data-role="convert-qty"]');
  const payments = async () => (await api('GET', '/api/settlements?direction=-1')).map((r) => `${r.amount_cents} ${r.note}`).sort();
  const cases = [
    entry('other-in', '其他入库', 'OTH_IN', '更正入库'),
    entry('sales', '销售出库', 'SAL_OUT', '更正出库', (p) => control(p, 'partner-select').selectOption({ label: 'C001 华联超市' })),
    {
      key: 'ar-ap', title: '收付款', path: '**/api/settlements', alert: true,
      async first(p) {
        await control(p, 'direction').selectOption('-1');
        await control(p, 'partner').selectOption({ label: 'S001 五金批发' });
        await control(p, 'amount').fill('7.00');
        await control(p, 'note').fill('更正付款');
        await control(p, 'save').click();
      },
      change: (p) => control(p, 'note').fill('更正付款（更正备注）'),
      again: (p) => control(p, 'save').click(),
      saved: '收付款单已保存',
      booked: payments,
      once: ['700 更正付款'],
      twice: ['700 更正付款', '700 更正付款（更正备注）'],
    },
    {
      key: 'sales-orders', title: '销售订单', path: '**/api/documents/*/convert',
      async first(p) {
        await p.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
        await convertQty(p).fill('2');
        await control(p, 'convert-submit').click();
      },
      change: (p) => convertQty(p).fill('3'),
      again: (p) => control(p, 'convert-submit').click(),
      saved: /^已生成销售出库单：XSCK\d{8}-\d{4}$/,
      booked: async () => (await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty,
      once: '2',
      twice: '5',
    },
  ];

  // Presses the first save of `c` in `p` while its answer is lost and the server cannot be
  // asked, answers 取消, and lets the page ask again.
  async function loseFirst(p, c) {
    const sent = await dropFirstAnswer(p, c.path);
    const restoreLookups = await cutLookups(p);
    await c.first(p);
    if (c.alert) {
      await answerShown(p, '是否重试本次提交？', '取消');
      assert.equal(await answerDialog(p, '知道了'), NOT_KNOWN);
    } else {
      assert.equal(await answerDialog(p, '取消'), RETRY_QUESTION);
      await notice(p, 'error', NOT_KNOWN);
    }
    await restoreLookups();
    await p.unroute(c.path);
    return sent;
  }

  // Opens the page of `c` and loses its first save's answer as loseFirst does.
  async function openAndLose(c) {
    await openEntryPage(page, c.key, c.title);
    await clearNotice(page);
    return loseFirst(page, c);
  }

  // A second tab of the browser, opened at `route`, asks at its start and learns the
  // receipt was saved. Answers the tab.
  async function learntInAnotherTab(route) {
    const other = await session.context.newPage();
    await other.goto(session.server.origin + route);
    await outcome(other, 'ok', /「其他入库单」已由服务器保存为 QTRK/);
    return other;
  }

  // The changed form pressed: the page says the first was saved and books nothing; the
  // next press books the changed form.
  async function pressTwice(p, c) {
    await clearNotice(p);
    await c.again(p);
    if (c.alert) assert.match(await answerDialog(p, '知道了'), KEPT, c.key);
    else await notice(p, 'error', KEPT);
    assert.deepEqual(await c.booked(), c.once, c.key);
    await clearNotice(p);
    await c.again(p);
    await notice(p, 'ok', c.saved);
    assert.deepEqual(await c.booked(), c.twice, c.key);
  }

  test('a note (or a 下推 quantity) changed after a lost answer, then saved: the first is told and the next press saves the change', async () => {
    for (const c of cases) {
      await openAndLose(c);
      await c.change(page);
      await pressTwice(page, c);
    }
  });

  test('the same when another tab learnt what became of the first', async () => {
    const c = entry('other-in', '其他入库', 'OTH_IN', '别页得知');
    await openAndLose(c);
    await (await learntInAnotherTab('/#/other-in')).close();

    await c.change(page);
    await pressTwice(page, c);
  });

  test('a tab closed after another tab learnt its lost receipt leaves no draft to offer', async () => {
    const c = entry('other-in', '其他入库', 'OTH_IN', '关页之前');
    await openAndLose(c);
    const key = await draftStorageKey(page, 'OTH_IN');
    const draft = () => page.evaluate((k) => window.localStorage.getItem(k), key);
    assert.notEqual(await draft(), null);

    const other = await learntInAnotherTab('/#/reports');
    assert.equal(await draft(), null);

    // The tab still holding the saved receipt goes away: the page's leaving flushes its draft.
    await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    assert.equal(await draft(), null);
    await other.goto(session.server.origin + '/#/other-in');
    await whileWorking(other, other.locator('section.page h2', { hasText: '其他入库' }));
    assert.equal(await other.locator('.confirm-box').count(), 0);
    assert.equal(await draft(), null);
    await other.close();
    assert.deepEqual(await c.booked(), c.once);
  });
});

describe('network sign-ins', () => {
  let net;
  let api;
  before(async () => {
    net = await signedInNetwork('ask-before-resend-net');
    api = (method, p, body) => apiCall(net.context, net.server.origin, method, p, body);
    const seed = await basics(api);
    await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 100, 100)]);
  });

  after(async () => {
    await net?.browser.close();
    await net?.server.stop();
  });

  test('a lost answer then 重试 under a stale token: the sale goes under the new sign-in and is not told "not received"', async () => {
    const { page, context, server, password } = net;
    await openEntryPage(page, 'sales', '销售出库');
    await clearNotice(page);
    await page.locator('section.page [data-role="partner-select"]').selectOption({ label: 'C001 华联超市' });
    await page.locator('section.page [data-role="remark"]').fill('旧令牌重试');
    await setLine(page, 0, { qty: '2', price: '5.00' });
    // The same user signs in again in a second tab: this tab's token is stale.
    const second = await context.newPage();
    await second.goto(`${server.origin}/`);
    assert.equal(await signInFrom(second, 'admin', password), 200);
    await second.close();

    // Look-ups of the id are watched; the send under the new sign-in waits until every
    // look-up the page made has been answered, so a word on it would be on the line first.
    let asked = 0;
    let answered = 0;
    let settle = () => {};
    const allAnswered = () => new Promise((resolve) => {
      if (asked === answered) resolve();
      else settle = resolve;
    });
    await page.route('**/api/requests/*', async (route) => {
      asked += 1;
      const response = await route.fetch();
      await route.fulfill({ response });
      answered += 1;
      if (asked === answered) settle();
    });
    const posts = [];
    await page.route('**/api/documents', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      posts.push(route.request().headers()['x-request-id']);
      if (posts.length === 1) return route.abort();
      if (posts.length >= 3) await allAnswered();
      return route.continue();
    });
    await button(page, 'save-approve').click();
    assert.equal(await answerDialog(page, '重试'), RETRY_QUESTION);
    await notice(page, 'ok', /^已保存并审核：XSCK\d{8}-\d{4}$/);
    await page.unroute('**/api/documents');
    await page.unroute('**/api/requests/*');
    assert.equal(posts.length, 3);
    assert.equal(new Set(posts).size, 1);
    assert.equal(await page.locator('#outcome-notice:visible', { hasText: '未收到' }).count(), 0);
    const { rows } = await api('GET', `/api/documents?doc_type=SAL_OUT&page=1&keyword=${encodeURIComponent('旧令牌重试')}`);
    assert.equal(rows.length, 1);
  });

  test('a sign-in whose answer was lost, 取消, then signed in: no submission is kept or told', async () => {
    const { page, context, password } = net;
    // The session ends; the page's next read brings up the sign-in screen.
    await context.clearCookies();
    await page.locator('section.page [data-role="refresh"]').click();
    await whileWorking(page, page.locator('.login-card'));

    const card = page.locator('.login-card');
    await card.locator('input[name="username"]').fill('admin');
    await card.locator('input[name="password"]').fill(password);
    const sent = await dropFirstAnswer(page, '**/api/login');
    const restoreLookups = await cutLookups(page);
    await card.locator('button[type="submit"]').click();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', '网络连接失败，请检查网络后重试');
    await restoreLookups();
    await page.unroute('**/api/login');
    assert.equal(sent[0].id, undefined);
    const pending = await page.evaluate(() => Object.keys(window.localStorage)
      .filter((k) => k.startsWith('vantri.pending.v1')).map((k) => window.localStorage.getItem(k)));
    assert.ok(pending.every((list) => !JSON.parse(list).length), pending.join());

    await card.locator('button[type="submit"]').click();
    await whileWorking(page, page.locator('section.page h2').first());
    await clearNotice(page);
    assert.equal(await page.locator('#outcome-notice:visible').count(), 0);
  });
});
