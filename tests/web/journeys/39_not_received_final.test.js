// "Not received" is final, and only the server's word on an id counts. A send the page gave
// up on (a reset, or its own time limit) while the request was still on its way is told
// not received only once the server has closed its id: when it arrives late it is refused
// and books nothing, after the same press sent again, after a changed form sent in its
// place, and a tab opened meanwhile says nothing of an id another tab is sending. A
// look-up answered by a gateway or a busy server is no answer: the change is not sent. A
// row's 审核 repeated over a reversal names the document as it is now. A page that cannot
// ask who is signed in says so, never that a sign-in ended. Late arrivals are made by
// holding a request in the network and letting it reach the server afterwards.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { apiCall, whileWorking } = require('../support/browser');
const { signedInStandalone, signedInNetwork, signInFrom } = require('../support/session');
const { basics, line, document } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, listRow, answerDialog } = require('../support/documents');
const {
  dropFirstAnswer, cutLookups, answerLookups, holdWrite, outcome, RETRY_QUESTION, NOT_KNOWN,
} = require('../support/lost');

const NOT_RECEIVED = '服务器未收到本次提交，未保存任何内容';
const TIMED_OUT_QUESTION = '请求超过 15 秒未响应，请检查网络后重试。是否重试本次提交？';
const SAVED = /^已保存并审核：QTRK\d{8}-\d{4}$/;
const EARLIER_UNKNOWN = '此前的提交是否已保存尚无法确认，本次未提交，表单内容已保留，请稍后再试';
const ABANDONED = 'REQUEST_ABANDONED';

describe('a send told not received', () => {
  let session;
  let page;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);
  const remark = (p) => p.locator('section.page [data-role="remark"]');

  // The receipts whose remark holds `text`, as their remarks.
  async function receipts(text) {
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(text)}`);
    return rows.map((row) => row.remark).sort();
  }

  // A fresh 其他入库 form in `p` holding `text` and 3 at 2.00.
  async function fillReceipt(p, text) {
    await openEntryPage(p, 'other-in', '其他入库');
    await clearNotice(p);
    await remark(p).fill(text);
    await setLine(p, 0, { qty: '3', price: '2.00' });
  }

  // Presses 保存并审核 while the send is held in the network, answers 取消 while the
  // server cannot be asked, and waits for the page to say it does not know. Answers the
  // held send and the function that lets the page ask again.
  async function loseUnknown(p) {
    const hold = await holdWrite(p, '**/api/documents');
    const restoreLookups = await cutLookups(p);
    await button(p, 'save-approve').click();
    assert.equal(await answerDialog(p, '取消'), RETRY_QUESTION);
    await notice(p, 'error', NOT_KNOWN);
    return { hold, restoreLookups };
  }

  // What the held send got once it reached the server.
  async function arrivesLate(hold) {
    const late = await hold.release();
    assert.equal(late.status, 409, JSON.stringify(late.body));
    assert.equal(late.body.code, ABANDONED);
    assert.match(late.body.message, /此前已告知未收到.*本次未保存任何内容/);
  }

  before(async () => {
    session = await signedInStandalone('not-received-final');
    page = session.page;
    seed = await basics(api);
  });

  after(async () => {
    await session?.close();
  });

  const givingUp = [
    { name: 'a reset', timeOut: false, question: RETRY_QUESTION },
    { name: 'the page\'s own time limit', timeOut: true, question: TIMED_OUT_QUESTION },
  ];
  for (const { name, timeOut, question } of givingUp) {
    test(`a send given up by ${name}, 取消 and told not received, then pressed again: the late arrival books nothing`, async () => {
      const text = `未收到-${timeOut ? '超时' : '重置'}`;
      await fillReceipt(page, text);
      const hold = await holdWrite(page, '**/api/documents', { timeOut });
      await button(page, 'save-approve').click();
      assert.equal(await answerDialog(page, '取消'), question);
      await notice(page, 'error', NOT_RECEIVED);
      const first = await hold.held;

      await clearNotice(page);
      const posts = await dropFirstAnswer(page, '**/api/documents', { when: () => false });
      await button(page, 'save-approve').click();
      await notice(page, 'ok', SAVED);
      await page.unroute('**/api/documents');
      assert.notEqual(posts[0].id, first.id);

      await arrivesLate(hold);
      assert.deepEqual(await receipts(text), [text]);
    });
  }

  test('a changed form sent in place of a send not received: the late arrival books nothing', async () => {
    const text = '未收到-改后';
    await fillReceipt(page, text);
    const { hold, restoreLookups } = await loseUnknown(page);
    await restoreLookups();

    await remark(page).fill(`${text}（更正）`);
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', SAVED);
    await outcome(page, 'error', '此前未确认结果的提交：「其他入库单」服务器未收到，未保存任何内容');

    await arrivesLate(hold);
    assert.deepEqual(await receipts(text), [`${text}（更正）`]);
  });

  test('a tab opened while another sends the same id again says nothing of it, before or after it is booked', async () => {
    const text = '未收到-别页';
    await fillReceipt(page, text);
    // This tab asks nothing meanwhile: what it sends is what the other tab sees.
    const { hold, restoreLookups } = await loseUnknown(page);
    const first = await hold.held;

    // The same press again: the same id, its send reset too; the question to send it
    // again stays open while the other tab starts.
    const again = await holdWrite(page, '**/api/documents');
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await whileWorking(page, page.locator('.confirm-box'));
    assert.equal((await again.held).id, first.id);

    const other = await session.context.newPage();
    const asked = [];
    other.on('request', (request) => { if (request.url().includes(first.id)) asked.push(request.method()); });
    await other.goto(`${session.server.origin}/#/reports`);
    await whileWorking(other, other.locator('section.page h2', { hasText: '报表' }));
    await other.waitForLoadState('networkidle');
    const notReceived = other.locator('#outcome-notice:visible', { hasText: '未收到' });
    assert.equal(await notReceived.count(), 0);
    assert.deepEqual(asked, []);

    await page.unroute('**/api/documents');
    assert.equal(await answerDialog(page, '重试'), RETRY_QUESTION);
    await notice(page, 'ok', SAVED);
    assert.equal(await notReceived.count(), 0);
    await other.close();
    await restoreLookups();

    // The first send arriving now is the same request, already carried out: answered, not booked.
    const late = await hold.release();
    assert.equal(late.status, 200, JSON.stringify(late.body));
    assert.equal(late.body.repeated, true);
    assert.deepEqual(await receipts(text), [text]);
  });

  const notTheServersWord = [
    {
      name: 'a gateway (502)',
      answer: (route) => route.fulfill({ status: 502, contentType: 'text/html', body: '<html><body>502 Bad Gateway</body></html>' }),
    },
    {
      name: 'a busy server (503)',
      answer: async (route) => route.fulfill({
        status: 503,
        contentType: 'application/json',
        headers: { 'X-Vantri-Database': databaseId },
        json: { code: 'DB_BUSY', message: '数据库繁忙，请稍后重试' },
      }),
    },
  ];
  let databaseId = '';
  for (const { name, answer } of notTheServersWord) {
    test(`a look-up answered by ${name}: the changed form is not sent, and is once the server answers`, async () => {
      databaseId = await page.evaluate(() => fetch('/api/health').then((r) => r.json()).then((h) => h.database_id));
      const text = `网关-${name.slice(-4, -1)}`;
      await fillReceipt(page, text);
      const { hold, restoreLookups } = await loseUnknown(page);
      const answered = await answerLookups(page, answer);
      await restoreLookups();

      await remark(page).fill(`${text}（更正）`);
      await clearNotice(page);
      await button(page, 'save-approve').click();
      await notice(page, 'error', EARLIER_UNKNOWN);
      assert.equal(await remark(page).inputValue(), `${text}（更正）`);
      assert.deepEqual(await receipts(text), []);

      await answered();
      await clearNotice(page);
      await button(page, 'save-approve').click();
      await notice(page, 'ok', SAVED);
      await arrivesLate(hold);
      assert.deepEqual(await receipts(text), [`${text}（更正）`]);
    });
  }

  test('a row\'s 审核 repeated after its lost answer, the document reversed meanwhile: the words name it reversed', async () => {
    const draft = await document(api, 'OTH_IN', seed.warehouse, null, [line(seed.item, 3, 100)], { draft: true });
    // Opened anew, so that its list holds the draft.
    await openEntryPage(page, 'unit', '计量单位');
    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    const restoreLookups = await cutLookups(page);
    await dropFirstAnswer(page, `**/api/documents/${draft.id}/approve`);
    const pressApprove = async () => {
      await listRow(page, draft.doc_no).locator('[data-act="approve"]').click();
      await answerDialog(page, '确定');
    };
    await pressApprove();
    assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION);
    await notice(page, 'error', NOT_KNOWN);

    // Someone else reverses the approved document before the row is pressed again.
    const approved = await api('GET', `/api/documents/${draft.id}`);
    await api('POST', `/api/documents/${draft.id}/reverse`, { version: approved.version });
    await clearNotice(page);
    await pressApprove();
    await notice(page, 'ok', `本次提交此前已保存：${draft.doc_no} 已审核，但该单据此后已被反审核，当前状态：已作废`);
    await page.unroute(`**/api/documents/${draft.id}/approve`);
    await restoreLookups();
  });
});

describe('a stale sign-in whose "me" cannot be asked', () => {
  let net;
  let api;
  before(async () => {
    net = await signedInNetwork('not-received-me');
    api = (method, p, body) => apiCall(net.context, net.server.origin, method, p, body);
    await basics(api);
  });

  after(async () => {
    await net?.browser.close();
    await net?.server.stop();
  });

  const unanswered = [
    { name: 'no answer', answer: (route) => route.abort() },
    { name: 'a gateway\'s 502', answer: (route) => route.fulfill({ status: 502, contentType: 'text/html', body: 'Bad Gateway' }) },
  ];
  for (const { name, answer } of unanswered) {
    test(`a write refused CSRF_INVALID while /api/me gets ${name}: the page says it cannot tell, never that the sign-in ended`, async () => {
      const { page, context, server, password } = net;
      const text = `令牌-${name.length}`;
      await openEntryPage(page, 'other-in', '其他入库');
      await clearNotice(page);
      await page.locator('section.page [data-role="remark"]').fill(text);
      await setLine(page, 0, { qty: '2', price: '1.00' });
      // The same user signs in again in a second tab: this tab's token is stale.
      const second = await context.newPage();
      await second.goto(`${server.origin}/`);
      assert.equal(await signInFrom(second, 'admin', password), 200);
      await second.close();

      await page.route('**/api/me', answer);
      await button(page, 'save-approve').click();
      await notice(page, 'error', '本页的登录「admin」已不再有效，暂时无法向服务器确认此浏览器当前的登录：' +
        '本次未提交，表单内容仍保留在本页，请稍后再试');
      assert.equal(await page.locator('section.page [data-role="remark"]').inputValue(), text);
      await page.unroute('**/api/me', answer);

      await clearNotice(page);
      await button(page, 'save-approve').click();
      await notice(page, 'ok', SAVED);
      const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(text)}`);
      assert.equal(rows.length, 1);
    });
  }
});
