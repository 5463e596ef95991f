// A tab whose sign-in another sign-in in the same browser replaced: a press there says so
// and how to go on, keeps what the form holds and sends nothing; after the same user signed
// in again elsewhere, the press is carried out under that sign-in.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { apiCall } = require('../support/browser');
const { signedInNetwork, signInFrom, signInNewUser } = require('../support/session');
const { basics } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button } = require('../support/documents');

test('a press in a tab whose sign-in was replaced: another user\'s sign-in is named with the ways on and the form kept; the same user\'s is gone on under', async () => {
  const { server, browser, context, page, password } = await signedInNetwork('replaced-sign-in');
  const api = (method, p, body) => apiCall(context, server.origin, method, p, body);
  // Signs `username` in from a second tab of the same browser: the cookie is now theirs.
  async function signInElsewhere(username, pw) {
    const second = await context.newPage();
    await second.goto(`${server.origin}/`);
    assert.equal(await signInFrom(second, username, pw), 200);
    await second.close();
  }
  async function receiptsOf(remark) {
    const { rows } = await api('GET', `/api/documents?doc_type=OTH_IN&page=1&keyword=${encodeURIComponent(remark)}`);
    return rows.length;
  }

  try {
    await basics(api);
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
  } finally {
    await browser.close();
    await server.stop();
  }
});
