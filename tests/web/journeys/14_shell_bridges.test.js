// The page inside the desktop shells, through shims injected before the page loads: the
// Windows shell's host objects (`native_io`, `updater_win`) and web messages, and the
// other host's message handlers. Saves and opens go through the shell, the updater is
// driven through its adapter, the PDF reply completes the export, and the dirty state is
// pushed once per change.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { newContext, noticeText, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { basics } = require('../support/seed');
const { openEntryPage, setLine, button, notice, clearNotice } = require('../support/documents');
const { sheetDir, saveAnswer } = require('../support/sheets');

// Records every call into window.__calls; `status` is what statusJson answers, `opened`
// what openFile answers. window.__shellSend(data) posts a shell-to-page message.
function windowsShim({ status, opened }) {
  window.__calls = [];
  window.__status = status;
  window.__opened = opened;
  const listeners = new Set();
  const record = (name, answer) => (...args) => {
    window.__calls.push([name, ...args]);
    return Promise.resolve(typeof answer === 'function' ? answer() : answer);
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    hostObjects: {
      native_io: {
        saveFile: record('saveFile', true),
        openFile: record('openFile', () => JSON.stringify(window.__opened)),
      },
      updater_win: {
        statusJson: record('statusJson', () => JSON.stringify(window.__status)),
        checkNow: record('checkNow', ''),
        setOptions: record('setOptions', ''),
        downloadUpdate: record('downloadUpdate', ''),
        cancelPrefetch: record('cancelPrefetch', ''),
        installUpdate: record('installUpdate', ''),
      },
    },
    postMessage: (message) => window.__calls.push(['postMessage', message]),
    addEventListener: (type, listener) => { if (type === 'message') listeners.add(listener); },
    removeEventListener: (type, listener) => listeners.delete(listener),
  };
  window.__shellSend = (data) => [...listeners].forEach((listener) => listener({ data }));
}

function otherHostShim() {
  window.__states = [];
  window.webkit = { messageHandlers: { vantriState: { postMessage: (message) => window.__states.push(message) } } };
}

describe('shell bridges', () => {
  let session;
  let dir;
  const api = (method, path, body) => session.api(method, path, body);

  // A page of its own in the session of the standalone sign-in, with `shim` run first
  // (and the page's timers on a clock the test moves, with `clock`).
  async function shellPage(shim, arg, clock) {
    const context = await newContext(session.browser);
    await context.addCookies(await session.context.cookies());
    await context.addInitScript(shim, arg);
    const page = await context.newPage();
    if (clock) await page.clock.install();
    await page.goto(`${session.server.origin}/`);
    await page.locator('section.page h2').first().waitFor();
    return page;
  }

  const calls = (page, name) => page.evaluate((n) => window.__calls.filter((call) => call[0] === n), name);
  const waitForCall = (page, name) => page.waitForFunction((n) => window.__calls.some((call) => call[0] === n), name);
  const send = (page, data) => page.evaluate((d) => window.__shellSend(d), data);

  before(async () => {
    session = await signedInStandalone('bridges');
    dir = sheetDir('bridges');
    await basics(api);
  });

  after(async () => {
    await session?.close();
  });

  describe('Windows shell', () => {
    let page;
    const quiet = { manifest_version: '', auto_check: false, prefetch: false };

    before(async () => {
      page = await shellPage(windowsShim, { status: quiet, opened: { ok: false } });
    });

    after(async () => {
      await page?.context().close();
    });

    test('a CSV export is saved through saveFile with the byte-order mark; an import opens through openFile', async () => {
      await openPage(page, 'item', '商品');
      await page.locator('section.page [data-file="csv"]').click();
      await waitForCall(page, 'saveFile');
      const [[, name, base64]] = await calls(page, 'saveFile');
      assert.match(name, /\.csv$/);
      const bytes = Buffer.from(base64, 'base64');
      assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
      assert.match(bytes.toString('utf8'), /I001/);

      const file = await saveAnswer(session.context, session.server.origin, '/api/items/export?format=xlsx', dir, 'items.xlsx');
      const opened = { base64: fs.readFileSync(file).toString('base64'), name: '商品.xlsx', ok: true, size: fs.statSync(file).size };
      await page.evaluate((answer) => { window.__opened = answer; }, opened);
      await page.locator('section.page [data-file="import"]').click();
      const box = page.locator('.confirm-box');
      await box.waitFor();
      assert.deepEqual(await calls(page, 'openFile'), [['openFile', 'Excel 文件', '*.xlsx']]);
      assert.match(await box.locator('.confirm-text').textContent(), /^将从「商品\.xlsx」导入商品。/);
      await box.locator('button', { hasText: '开始导入' }).click();
      assert.match(await noticeText(page, 'ok'), /^导入完成：新增 0 条，更新 0 条；/);

      await page.evaluate(() => { window.__opened = { ok: false }; });
      await page.locator('section.page [data-file="import"]').click();
      await page.waitForFunction(() => window.__calls.filter((call) => call[0] === 'openFile').length === 2);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.equal(await box.count(), 0);
    });

    test('a PDF export posts the request as JSON text and the shell\'s reply completes it', async () => {
      await openPage(page, 'reports', '报表');
      await page.locator('section.page [data-print="pdf"][data-table="stock-ledger"]').click();
      await waitForCall(page, 'postMessage');
      const [[, message]] = await calls(page, 'postMessage');
      assert.equal(typeof message, 'string');
      const request = JSON.parse(message);
      assert.deepEqual(Object.keys(request), ['kind', 'filename']);
      assert.equal(request.kind, 'printPdf');
      assert.match(request.filename, /\.pdf$/);
      assert.equal(await page.locator('section.print-view').count(), 1);

      await send(page, { code: 'ok', event: 'printPdf' });
      assert.equal(await noticeText(page, 'ok'), 'PDF 已导出');
      assert.equal(await page.locator('section.print-view').count(), 0);
      assert.equal(await page.evaluate(() => typeof window.vantriPdfDone), 'undefined');
    });

    test('the update card: check results, the options sent whole, and no PDF reply taken for an update', async () => {
      await openPage(page, 'about', '关于与诊断');
      const card = page.locator('section.page [data-role="update"]');
      await card.locator('h3', { hasText: '软件更新' }).waitFor();
      assert.equal(await card.locator('tr', { hasText: '检查结果' }).locator('td').textContent(), '尚未检查');

      for (const [code, text] of [['MANIFEST_PARSE_ERROR', '检查失败（网络或清单验签未通过）'], ['UPDATE_UNAVAILABLE', '未配置更新源']]) {
        await clearNotice(page);
        await card.locator('[data-action="check"]').click();
        assert.equal(await card.locator('[data-action="check"]').textContent(), '检查中…');
        await send(page, { code, detail: '', event: 'checkNow', status: JSON.stringify(quiet) });
        await notice(page, 'error', text);
        assert.equal(await card.locator('tr', { hasText: '检查结果' }).locator('td').textContent(), text);
      }

      await page.evaluate(() => {
        window.__updateCallbacks = [];
        Object.keys(window).filter((key) => /^vantriUpdate\w+Done$/.test(key)).forEach((key) => {
          const original = window[key];
          window[key] = (payload) => {
            window.__updateCallbacks.push(key);
            return original(payload);
          };
        });
      });
      await send(page, { code: 'ok', event: 'printPdf' });
      await card.locator('[data-option="prefetch"]').check();
      await page.locator('.confirm-box button', { hasText: '开启' }).click();
      await waitForCall(page, 'setOptions');
      assert.deepEqual(await calls(page, 'setOptions'), [['setOptions', false, true]]);
      await send(page, { code: 'UPDATED', detail: '', event: 'setOptions', status: { ...quiet, prefetch: true } });
      await card.locator('[data-option="prefetch"]:checked').waitFor();
      assert.deepEqual(await page.evaluate(() => window.__updateCallbacks), ['vantriUpdateOptionsDone']);
    });
    test('a running background download shows its progress and the card asks again while it is shown', async () => {
      const running = { manifest_version: '2.1.0', manifest_build: 210, manifest_size: 5678, download_state: 'RUNNING',
        download_progress: '1234/5678 (22%)', auto_check: true, prefetch: true };
      await page.evaluate((status) => { window.__status = status; }, running);
      await openPage(page, 'item', '商品');
      await openPage(page, 'about', '关于与诊断');
      const card = page.locator('section.page [data-role="update"]');
      const download = card.locator('tr', { hasText: '后台下载' }).locator('td');
      await download.filter({ hasText: '正在后台下载' }).waitFor();
      assert.equal(await download.textContent(), '正在后台下载 2.1.0（1.2 KB / 5.5 KB）');
      assert.equal(await card.locator('tr', { hasText: '待安装版本' }).locator('td').textContent(), '2.1.0（构建 210）');
      assert.equal(await card.locator('[data-action="download"]').isDisabled(), true);
      assert.equal(await card.locator('[data-action="cancel"]').count(), 1);

      const asked = (await calls(page, 'statusJson')).length;
      await page.evaluate((status) => { window.__status = status; }, { ...running, download_state: 'DONE', pending_local_path: 'C:\\u.exe' });
      await page.waitForFunction((n) => window.__calls.filter((call) => call[0] === 'statusJson').length > n, asked);
      await download.filter({ hasText: '已下载并校验' }).waitFor();
      assert.equal(await download.textContent(), '已下载并校验：C:\\u.exe（1.2 KB）');
      assert.equal(await card.locator('[data-action="download"]').textContent(), '已下载');
      await page.evaluate((status) => { window.__status = status; }, { manifest_version: '', auto_check: false, prefetch: false });
    });
  });

  test('a mandatory update blocks the page until 立即安装, which downloads and then installs', async () => {
    const status = { manifest_version: '2.0.0', manifest_build: 200, mandatory: true, mandatory_reason: 'SECURITY', manifest_size: 0 };
    const page = await shellPage(windowsShim, { status, opened: { ok: false } });
    try {
      const box = page.locator('.confirm-box');
      await box.waitFor();
      const text = await box.locator('.confirm-text').textContent();
      assert.ok(text.startsWith('当前版本必须升级（安全漏洞修复）：2.0.0（构建 200）。'), text);
      assert.match(text, /安装时会重新下载安装包并退出程序，升级后才能继续使用。$/);
      assert.deepEqual(await box.locator('button').allTextContents(), ['立即安装']);
      await page.keyboard.press('Escape');
      await page.locator('.confirm-mask').click({ position: { x: 2, y: 2 } });
      assert.equal(await box.count(), 1);

      await box.locator('button', { hasText: '立即安装' }).click();
      await waitForCall(page, 'downloadUpdate');
      assert.deepEqual(await calls(page, 'installUpdate'), []);
      await send(page, { code: 'DOWNLOADED', detail: '', event: 'downloadUpdate', status: { ...status, pending_local_path: 'C:\\u.exe' } });
      await waitForCall(page, 'installUpdate');
    } finally {
      await page.context().close();
    }
  });

  test('the other host hears {dirty:true} once after typing and {dirty:false} after saving', async () => {
    const page = await shellPage(otherHostShim, undefined, true);
    try {
      await openEntryPage(page, 'other-in', '其他入库');
      await page.clock.runFor(2000);
      assert.deepEqual(await page.evaluate(() => window.__states), [{ dirty: false }]);
      await setLine(page, 0, { item: 'I001 螺丝', qty: '1', price: '2' });
      await page.clock.runFor(3000);
      assert.deepEqual(await page.evaluate(() => window.__states), [{ dirty: false }, { dirty: true }]);
      await button(page, 'save-draft').click();
      await notice(page, 'ok', /^已存为草稿：/);
      await page.clock.runFor(3000);
      assert.deepEqual(await page.evaluate(() => window.__states), [{ dirty: false }, { dirty: true }, { dirty: false }]);
    } finally {
      await page.context().close();
    }
  });
});
