// A tab whose sign-in another sign-in in the same browser replaced: a press there says so
// and how to go on, keeps what the form holds and sends nothing; after the same user signed
// in again elsewhere, the press is carried out under that sign-in.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, newContext, apiCall } = require('../support/browser');
const { signIn, throughPasswordChange, signInNewUser } = require('../support/session');
const { startNetwork, tempDataDir } = require('../support/server');
const { basics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button } = require('../support/documents');

describe('a press in a tab whose sign-in was replaced', () => {
  let server;
  let browser;
  let context;
  let page;
  let password;
  const api = (method, p, body) => apiCall(context, server.origin, method, p, body);

  before(async () => {
    server = await startNetwork(tempDataDir('replaced-sign-in'), 'Admin-pass-1');
    browser = await launchBrowser();
    context = await newContext(browser);
    page = await context.newPage();
    await signIn(page, server.origin, 'admin', 'Admin-pass-1');
    password = await throughPasswordChange(page, 'Admin-pass-1');
    await basics(api);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // Signs `username` in from a second tab of the same browser: the cookie is now theirs.
  async function signInElsewhere(username, pw) {
    const second = await context.newPage();
    await second.goto(`${server.origin}/`);
    const status = await second.evaluate(async ([name, secret]) => {
      const answer = await fetch('/api/login', {
        method: 'POST', headers: { 'Content-Type': 'application/json', 'X-API-Version': '1' },
        body: JSON.stringify({ username: name, password: secret }),
      });
      return answer.status;
    }, [username, pw]);
    assert.equal(status, 200);
    await second.close();
  }

  async function receiptsOf(remark) {
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(remark)}`);
    return rows.length;
  }

  test('another user\'s sign-in: the words name it and the ways on, the form keeps its content; the same user\'s: carried out', async () => {
    await api('POST', '/api/users', { username: 'clerk', display_name: '店员', role: 'operator', active: true, password: 'Clerk-pass-1' });
    const clerk = await signInNewUser(browser, server.origin, 'clerk', 'Clerk-pass-1');
    await clerk.context.close();

    await openEntryPage(page, 'other-in', '其他入库');
    await clearNotice(page);
    await page.locator('section.page [data-role="remark"]').fill('登录被替换');
    await setLine(page, 0, { qty: '2', price: '1.00' });
    await signInElsewhere('clerk', clerk.password);
    await button(page, 'save-approve').click();
    await notice(page, 'error', '此浏览器已在其他页面以「clerk」登录，替换了本页的登录「admin」，本次未提交，表单内容仍保留在本页：' +
      '请在其他页面重新以「admin」登录后再提交，或刷新页面以「clerk」继续');
    assert.equal(await page.locator('section.page [data-role="remark"]').inputValue(), '登录被替换');

    await signInElsewhere('admin', password);
    assert.equal(await receiptsOf('登录被替换'), 0);
    await clearNotice(page);
    await button(page, 'save-approve').click();
    await notice(page, 'ok', /^已保存并审核：QTRK\d{8}-\d{4}$/);
    assert.equal(await receiptsOf('登录被替换'), 1);
  });
});
