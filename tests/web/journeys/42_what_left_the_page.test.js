// Only what left the page is a submission, and only the server's word on an id settles it.
// A changed form pressed while the server cannot be asked about its earlier send sends
// nothing and leaves nothing: once that earlier send is learnt saved (in the background,
// in another tab, at a new sign-in), a reload or the sign-in tells that one and the local
// draft names what it booked; no "not received" is told of the press that never left. A
// write the server booked whose answer comes back as a gateway's 502 or 504 is no answer:
// the page asks as for a lost answer, says the outcome is not known, and a changed form
// asks the server before anything is sent. The restore wizard closes its confirmation's
// id before it says the restore did not run, so that the confirmation arriving later
// restores nothing. Gateways are made by answering in the browser's network in place of
// the server, after the server has carried the write out.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { apiCall, whileWorking } = require('../support/browser');
const { signedInStandalone, signedInNetwork } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');
const {
  notice, clearNotice, openEntryPage, setLine, button, answerDialog, answerShown,
} = require('../support/documents');
const {
  dropFirstAnswer, cutLookups, cancelUnknown, answerLookups, holdWrite, outcome, NOT_KNOWN,
} = require('../support/lost');

const EARLIER_UNKNOWN = '此前的提交是否已保存尚无法确认，本次未提交，表单内容已保留，请稍后再试';
const KEPT = /^此前的提交已由服务器保存为 .+；之后在表单中所做的修改尚未保存，已保留在表单中，再次保存即作为新的提交$/;
const gatewayQuestion = (status) => `收到的不是服务器对本次提交的答复（HTTP ${status}，可能来自网关或代理），` +
  '本次提交是否已保存尚不知道。是否重试本次提交？';
const gateway = (status) => (route) => route.fulfill({
  status, contentType: 'text/html', body: `<html><body><h1>${status} Gateway</h1></body></html>`,
});

const control = (p, name) => p.locator(`section.page [data-role="${name}"]`);

// The ids the pages of `context` ask the server about (look-ups and closes), in order.
function watchLookups(context) {
  const asked = [];
  context.on('request', (request) => {
    const match = /^\/api\/requests\/([^/]+)/.exec(new URL(request.url()).pathname);
    if (match) asked.push(decodeURIComponent(match[1]));
  });
  return asked;
}

// The 其他入库 receipts whose remark holds `text`, as "remark status".
async function receipts(api, text) {
  const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(text)}`);
  return rows.map((row) => `${row.remark} ${row.status}`).sort();
}

// A 其他入库 form in `p` holding `text` and 3 at 2.00, saved while its answer is lost and
// the server cannot be asked (取消); then changed and pressed again while the server still
// cannot be asked: nothing is sent. Answers the first send and lets the page ask again.
async function receiptPressedTwiceUnknown(p, text) {
  await openEntryPage(p, 'other-in', '其他入库');
  await clearNotice(p);
  await control(p, 'remark').fill(text);
  await setLine(p, 0, { qty: '3', price: '2.00' });
  const lost = await cancelUnknown(p, '**/api/documents', button(p, 'save-approve'));
  await p.unroute('**/api/documents');
  await control(p, 'remark').fill(`${text}（更正）`);
  await clearNotice(p);
  await button(p, 'save-approve').click();
  await notice(p, 'error', EARLIER_UNKNOWN);
  await lost.restoreLookups();
  assert.equal(lost.sent.length, 1, 'the changed press sent nothing');
  return lost.sent[0];
}

// The local draft question once the 其他入库 page is drawn: it names the receipt the first
// send booked; restored, the form holds the correction and saves it as a new receipt.
async function draftNamesTheBookedReceipt(p, api, text) {
  await whileWorking(p, p.locator('.confirm-box'));
  const [booked] = (await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(text)}`)).rows;
  const question = await answerDialog(p, '恢复');
  assert.match(question, new RegExp(`此前的提交已由服务器保存为 ${booked.doc_no}，草稿中是其后所做的修改，尚未保存，` +
    '恢复后再次保存即作为新的提交。是否恢复？$'));
  await notice(p, 'ok', `已恢复本地草稿，可继续填写；此前的提交已由服务器保存为 ${booked.doc_no}，草稿中是其后所做的修改，尚未保存，恢复后再次保存即作为新的提交`);
  assert.equal(await control(p, 'remark').inputValue(), `${text}（更正）`);
  assert.deepEqual(await receipts(api, text), [`${text} APPROVED`]);
  await clearNotice(p);
  await button(p, 'save-approve').click();
  await notice(p, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/);
  assert.deepEqual(await receipts(api, text), [`${text} APPROVED`, `${text}（更正） APPROVED`]);
  assert.equal(await p.locator('#outcome-notice:visible', { hasText: '未收到' }).count(), 0);
}

describe('only what left the page, and only the server\'s word', () => {
  let session;
  let page;
  let seed;
  let asked;
  const api = (method, p, body) => session.api(method, p, body);

  before(async () => {
    session = await signedInStandalone('what-left-the-page');
    page = session.page;
    asked = watchLookups(session.context);
    seed = await basics(api);
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 100, 100)]);
  });

  after(async () => {
    await session?.close();
  });

  test('a changed receipt refused while the server cannot be asked leaves nothing: learnt in the background or in another tab, a reload names what the first booked', async () => {
    const learnt = [
      {
        how: 'in the background',
        async learn() {
          await control(page, 'refresh').click();
          await outcome(page, 'ok', /「其他入库单」已由服务器保存为 QTRK/);
        },
      },
      {
        how: 'in another tab',
        async learn() {
          const other = await session.context.newPage();
          await other.goto(`${session.server.origin}/#/reports`);
          await outcome(other, 'ok', /「其他入库单」已由服务器保存为 QTRK/);
          await other.close();
        },
      },
    ];
    for (const c of learnt) {
      const text = `未离页${learnt.indexOf(c)}`;
      asked.length = 0;
      const first = await receiptPressedTwiceUnknown(page, text);
      await c.learn();
      await page.reload();
      await draftNamesTheBookedReceipt(page, api, text);
      assert.deepEqual([...new Set(asked)], [first.id], c.how);
    }
  });

  test('收付款: a changed payment refused while the server cannot be asked is not told as not received after a reload', async () => {
    await openEntryPage(page, 'ar-ap', '收付款');
    await control(page, 'direction').selectOption('-1');
    await control(page, 'partner').selectOption({ label: 'S001 五金批发' });
    await control(page, 'amount').fill('50.00');
    await control(page, 'note').fill('未离页付款');
    asked.length = 0;
    const sent = await dropFirstAnswer(page, '**/api/settlements');
    const restoreLookups = await cutLookups(page);
    await control(page, 'save').click();
    await answerShown(page, '是否重试本次提交？', '取消');
    assert.equal(await answerDialog(page, '知道了'), NOT_KNOWN);
    await control(page, 'note').fill('未离页付款（更正）');
    await control(page, 'save').click();
    assert.equal(await answerDialog(page, '知道了'), EARLIER_UNKNOWN);
    await restoreLookups();
    await page.unroute('**/api/settlements');
    assert.equal(sent.length, 1, 'the changed press sent nothing');

    await page.reload();
    const told = await outcome(page, 'ok', /「收付款单」已由服务器保存为 收付款单 /);
    assert.doesNotMatch(told, /未收到/);
    const payments = (await api('GET', '/api/settlements?direction=-1')).map((r) => `${r.amount_cents} ${r.note}`);
    assert.deepEqual(payments, ['5000 未离页付款']);
    assert.deepEqual([...new Set(asked)], [sent[0].id]);
  });

  test('a write booked whose answer is a gateway\'s 502 or 504 is asked about as lost, and the corrected form books nothing more', async () => {
    const customer = await create(api, '/api/customers', { code: 'C042', name: '网关超市', credit_limit_cents: 0, status: true });
    let order = null;
    const convertQty = (p) => control(p, 'convert-lines').locator('[data-role="convert-qty"]');
    const roads = [
      {
        key: 'other-in', title: '其他入库', path: '**/api/documents',
        async fill(p, n) {
          await control(p, 'remark').fill(`网关${n}`);
          await setLine(p, 0, { qty: '3', price: '2.00' });
        },
        press: (p) => button(p, 'save-approve').click(),
        change: (p, n) => control(p, 'remark').fill(`网关${n}（更正）`),
        booked: async (n) => (await receipts(api, `网关${n}`)).length,
      },
      {
        key: 'ar-ap', title: '收付款', path: '**/api/settlements', alert: true,
        async fill(p, n) {
          await control(p, 'direction').selectOption('-1');
          await control(p, 'partner').selectOption({ label: 'S001 五金批发' });
          await control(p, 'amount').fill('50.00');
          await control(p, 'note').fill(`网关付款${n}`);
        },
        press: (p) => control(p, 'save').click(),
        change: (p, n) => control(p, 'note').fill(`网关付款${n}（更正）`),
        booked: async (n) => (await api('GET', '/api/settlements?direction=-1'))
          .filter((r) => r.note.startsWith(`网关付款${n}`)).length,
      },
      {
        // 下推 of an order line of 5: 4 sent, then 5 in its place.
        key: 'sales-orders', title: '销售订单', path: '**/api/documents/*/convert',
        async fill(p) {
          order = await document(api, 'SAL_ORDER', seed.warehouse, customer, [line(seed.item, 5, 100)]);
          await control(p, 'refresh').click();
          await p.locator('section.page tr[data-id]', { hasText: order.doc_no }).locator('[data-act="convert"]').click();
          await convertQty(p).fill('4');
        },
        press: (p) => control(p, 'convert-submit').click(),
        change: (p) => convertQty(p).fill('5'),
        booked: async () => (await api('GET', `/api/documents/${order.id}`)).lines[0].converted_qty,
      },
    ];
    for (const road of roads) {
      for (const status of [502, 504]) {
        const name = `${road.key} ${status}`;
        await openEntryPage(page, road.key, road.title);
        await clearNotice(page);
        await road.fill(page, status);
        // The first write reaches the server, which carries it out; the gateway answers.
        const sent = [];
        await page.route(road.path, async (route) => {
          if (route.request().method() !== 'POST') return route.continue();
          sent.push(route.request().headers()['x-request-id']);
          if (sent.length > 1) return route.continue();
          await route.fetch();
          return gateway(status)(route);
        });
        const restoreLookups = await answerLookups(page, gateway(status));
        await road.press(page);
        assert.equal(await answerShown(page, '是否重试本次提交？', '取消'), gatewayQuestion(status), name);
        if (road.alert) assert.equal(await answerDialog(page, '知道了'), NOT_KNOWN, name);
        else await notice(page, 'error', NOT_KNOWN);
        await restoreLookups();
        const once = await road.booked(status);

        await road.change(page, status);
        await clearNotice(page);
        await road.press(page);
        if (road.alert) assert.match(await answerDialog(page, '知道了'), KEPT, name);
        else await notice(page, 'error', KEPT);
        await page.unroute(road.path);
        assert.deepEqual(await road.booked(status), once, name);
        assert.equal(sent.length, 1, name);
      }
    }
  });

  test('the restore wizard closes its confirmation before saying it did not run: arriving later, it restores nothing', async () => {
    const { file } = await api('POST', '/api/backup', {});
    await openEntryPage(page, 'restore', '备份与恢复');
    await page.locator('section.page table[data-table="backups"] tr', { hasText: file }).locator('[data-role="precheck-file"]').click();
    await control(page, 'apply').click();
    const hold = await holdWrite(page, '**/api/restore/apply');
    await page.locator('.confirm-box button', { hasText: '确认恢复' }).click();
    await notice(page, 'error', '恢复请求没有执行，数据库未改动（程序没有收到或没有完成这次确认）；如需恢复，请再次点击「恢复到该备份」');
    const late = await hold.release();
    assert.equal(late.status, 409);
    assert.equal(late.body.code, 'REQUEST_ABANDONED');
    assert.equal(fs.existsSync(path.join(session.server.dataDir, '.restore-request.json')), false);
    const result = await api('GET', '/api/restore/result');
    assert.equal(result.pending, undefined);
    assert.equal(result.result, null);
  });
});

describe('a new sign-in', () => {
  let net;
  let api;
  let asked;
  before(async () => {
    net = await signedInNetwork('what-left-the-page-net');
    api = (method, p, body) => apiCall(net.context, net.server.origin, method, p, body);
    asked = watchLookups(net.context);
    await basics(api);
  });

  after(async () => {
    await net?.browser.close();
    await net?.server.stop();
  });

  test('a changed receipt refused while the server cannot be asked, then signed in anew: the first is told saved and the draft names it', async () => {
    const { page, context, password } = net;
    const first = await receiptPressedTwiceUnknown(page, '重新登录');
    await context.clearCookies();
    await control(page, 'refresh').click();
    const card = page.locator('.login-card');
    await whileWorking(page, card);
    await card.locator('input[name="username"]').fill('admin');
    await card.locator('input[name="password"]').fill(password);
    await card.locator('button[type="submit"]').click();
    await draftNamesTheBookedReceipt(page, api, '重新登录');
    await outcome(page, 'ok', /「其他入库单」已由服务器保存为 QTRK/);
    assert.deepEqual([...new Set(asked)], [first.id]);
  });
});
