// A save whose request is lost on the way: the user is asked, and the retry sends the
// very same body, so one record results.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');

describe('lost write', () => {
  let session;
  let page;

  before(async () => {
    session = await signedInStandalone('lost-write');
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('an aborted save asks to retry and the retry sends the identical body once', async () => {
    await openPage(page, 'warehouse', '仓库');

    const bodies = [];
    await page.route('**/api/warehouses', async (route) => {
      const request = route.request();
      if (request.method() !== 'POST') return route.continue();
      bodies.push(request.postData());
      return bodies.length === 1 ? route.abort() : route.continue();
    });

    await page.locator('[data-role="add"]').click();
    await page.locator('[data-field="code"]').fill('WH9');
    await page.locator('[data-field="name"]').fill('二号库');
    await page.locator('[data-role="save"]').click();
    const dialog = page.locator('.confirm-box');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.confirm-text').textContent(), '网络连接失败，请检查网络后重试。是否重试本次提交？');
    assert.deepEqual(await dialog.locator('button').allTextContents(), ['取消', '重试']);
    await dialog.locator('button', { hasText: '重试' }).click();
    await page.locator('section.page tbody tr', { hasText: 'WH9' }).waitFor();

    assert.equal(bodies.length, 2);
    assert.equal(bodies[1], bodies[0]);
    const stored = (await session.api('GET', '/api/warehouses')).filter((w) => w.code === 'WH9');
    assert.equal(stored.length, 1);
    assert.equal(await page.locator('.confirm-mask').count(), 0);
  });
});
