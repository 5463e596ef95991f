// Saving inside the desktop window, with the shell's host object shimmed as in the bridge
// journey: a file the shell wrote is reported, a cancelled save dialog says nothing, and a
// file the shell could not write shows the failure, for every kind of export.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { newContext, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { basics, line, document } = require('../support/seed');

// native_io.saveFile answers window.__saveAnswer: true (written), false (cancelled) or
// "refuse" (the call fails, as when the chosen file cannot be written).
function saveShim() {
  window.__saves = 0;
  window.__saveAnswer = true;
  window.__posted = [];
  const listeners = new Set();
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    hostObjects: {
      native_io: {
        saveFile: () => {
          window.__saves += 1;
          if (window.__saveAnswer === 'refuse') return Promise.reject(new Error('写入文件失败'));
          return Promise.resolve(window.__saveAnswer);
        },
        openFile: () => Promise.resolve('{"ok":false}'),
      },
      updater_win: { statusJson: () => Promise.resolve('{"manifest_version":""}') },
    },
    postMessage: (message) => window.__posted.push(message),
    addEventListener: (type, listener) => { if (type === 'message') listeners.add(listener); },
    removeEventListener: (type, listener) => listeners.delete(listener),
  };
  window.__shellSend = (data) => [...listeners].forEach((listener) => listener({ data }));
}

const FAILED = '文件保存失败，请换一个位置或文件名再试';

describe('saving in the desktop window', () => {
  let session;
  let page;

  before(async () => {
    session = await signedInStandalone('shell-saves');
    const seed = await basics((method, path, body) => session.api(method, path, body));
    await document((method, path, body) => session.api(method, path, body), 'PUR_IN', seed.warehouse, seed.supplier,
      [line(seed.item, 1, 100)]);
    const context = await newContext(session.browser);
    await context.addCookies(await session.context.cookies());
    await context.addInitScript(saveShim);
    page = await context.newPage();
    await page.goto(`${session.server.origin}/`);
    await page.locator('section.page h2').first().waitFor();
  });

  after(async () => {
    await page?.context().close();
    await session?.close();
  });

  // The notice once the save asked of the shell has been answered and the page has acted
  // on the answer: {kind, text}, kind empty while the notice is hidden.
  async function noticeAfterSave(click) {
    await page.evaluate(() => {
      const notice = document.getElementById('notice');
      notice.hidden = true;
      notice.className = 'notice';
      notice.textContent = '';
    });
    const before = await page.evaluate(() => window.__saves);
    await click();
    await page.waitForFunction((n) => window.__saves > n, before);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    return page.evaluate(() => {
      const notice = document.getElementById('notice');
      return notice.hidden ? { kind: '', text: '' } : { kind: notice.className.replace('notice', '').trim(), text: notice.textContent };
    });
  }

  const exports = [
    { name: 'a document as CSV', page: ['purchase', '采购入库'], button: '[data-role="list-table"] [data-act="csv"]', done: '已导出 CSV' },
    { name: 'a document as Excel', page: ['purchase', '采购入库'], button: '[data-role="list-table"] [data-act="xlsx"]', done: '已导出 Excel' },
    { name: 'a report as CSV', page: ['reports', '报表'], button: '[data-export="csv"][data-table="stock-ledger"]', done: '已导出 CSV' },
    { name: 'a report as Excel', page: ['reports', '报表'], button: '[data-export="xlsx"][data-table="stock-ledger"]', done: '已导出 Excel' },
  ];

  for (const exp of exports) {
    test(`${exp.name}: written is reported, cancelled is silent, unwritable shows the failure`, async () => {
      await openPage(page, ...exp.page);
      const button = page.locator(`section.page ${exp.button}`).first();
      await button.waitFor();
      for (const [answer, expected] of [
        [true, { kind: 'ok', text: exp.done }],
        [false, { kind: '', text: '' }],
        ['refuse', { kind: 'error', text: FAILED }],
      ]) {
        await page.evaluate((a) => { window.__saveAnswer = a; }, answer);
        assert.deepEqual(await noticeAfterSave(() => button.click()), expected, `answer ${answer}`);
      }
    });
  }

  test('a PDF the shell could not write shows the failure; one it wrote is reported', async () => {
    await openPage(page, 'reports', '报表');
    const button = page.locator('section.page [data-print="pdf"][data-table="stock-ledger"]');
    for (const [code, kind, text] of [['error', 'error', 'PDF 导出失败'], ['ok', 'ok', 'PDF 已导出']]) {
      const posted = await page.evaluate(() => window.__posted.length);
      await button.click();
      await page.waitForFunction((n) => window.__posted.length > n, posted);
      await page.evaluate((c) => window.__shellSend({ code: c, event: 'printPdf' }), code);
      await page.locator(`#notice.${kind}`, { hasText: text }).waitFor();
    }
  });
});
