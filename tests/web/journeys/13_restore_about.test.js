// The restore wizard and the about page on a network-mode server of their own (the
// restore ends the server): a backup listed and prechecked, nothing that changes anything
// offered to a non-administrator, the administrator's restore, the server exiting and
// the outcome shown after the restart; a large backup's check and confirmation waited for
// as long as the server reads, and a confirmation whose answer was lost looked up; the
// diagnostics, their copy and the server's update card.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startNetwork, tempDataDir } = require('../support/server');
const { launchBrowser, newContext, apiCall, noticeText, openPage } = require('../support/browser');
const { signIn, throughPasswordChange, signInNewUser, sessionPage } = require('../support/session');
const { notice } = require('../support/documents');

describe('restore and about', () => {
  let dataDir;
  let server;
  let browser;
  let admin;
  let adminPage;
  let password;
  const users = {};

  async function signInAdmin(initial) {
    admin = await newContext(browser);
    adminPage = await admin.newPage();
    await signIn(adminPage, server.origin, 'admin', initial);
    return throughPasswordChange(adminPage, initial);
  }

  const rowValue = (scope, label) => scope.locator('tr', { has: scope.page().locator('th').getByText(label, { exact: true }) }).locator('td');

  before(async () => {
    dataDir = tempDataDir('restore');
    server = await startNetwork(dataDir, 'Admin-pass-1');
    browser = await launchBrowser();
    password = await signInAdmin('Admin-pass-1');
    for (const [username, role] of [['clerk', 'operator'], ['guest', 'viewer']]) {
      await apiCall(admin, server.origin, 'POST', '/api/users',
        { username, display_name: username, role, active: true, password: `${username}-pass-1` });
      users[username] = await signInNewUser(browser, server.origin, username, `${username}-pass-1`);
    }
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('about: the diagnostics rows and their copy, and the server\'s update card while unconfigured', async () => {
    await openPage(adminPage, 'about', '关于与诊断');
    const diagnostics = adminPage.locator('section.page [data-role="diagnostics"]');
    await diagnostics.locator('table').waitFor();
    assert.equal(await rowValue(diagnostics, '运行形态').textContent(), '网络版');
    assert.match(await rowValue(diagnostics, '当前用户').textContent(), /^admin（admin）$/);
    assert.equal(await adminPage.locator('section.page img[alt="岚跃进销存"]').getAttribute('src'), '/icons/about-512.png');
    await admin.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    await adminPage.locator('section.page [data-role="copy"]').click();
    assert.equal(await noticeText(adminPage, 'ok'), '诊断信息已复制');
    const copied = await adminPage.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied.split('\n').length, 10);
    assert.match(copied, /^应用：\S+ \S+\n运行形态：网络版\nschema：v\d+，迁移 \d+ 条\n/);

    const update = adminPage.locator('section.page [data-role="update"]');
    assert.equal(await rowValue(update, '状态').textContent(), '未配置更新源（[update] manifest_url / manifest_file 为空）');
    assert.deepEqual(await update.locator('button').allTextContents(), ['检查更新', '下载并校验', '安装更新']);
    const guest = users.guest.page;
    await openPage(guest, 'about', '关于与诊断');
    await guest.locator('section.page [data-role="update"] table').waitFor();
    assert.deepEqual(await guest.locator('section.page [data-role="update"] button').allTextContents(), ['检查更新']);
  });

  test('about: failing diagnostics leave nothing to copy and the update card still loads; sizes in MB', async () => {
    const page = users.clerk.page;
    await page.route('**/api/diagnostics', (route) => route.fulfill({ status: 500, json: { code: 'DB_ERROR', message: '读取失败' } }));
    try {
      await openPage(page, 'about', '关于与诊断');
      await page.locator('section.page [data-role="update"] table').waitFor();
      assert.equal(await page.locator('section.page [data-role="diagnostics"]').textContent(), '读取失败');
      await page.locator('section.page [data-role="copy"]').click();
      assert.equal(await noticeText(page, 'error'), '诊断信息尚未读取成功');
    } finally {
      await page.unroute('**/api/diagnostics');
    }
    await page.route('**/api/diagnostics', (route) => route.fulfill({
      json: { app: 'vantri', version: '1.2.3', mode: 'server', database_path: '/data/app.db', database_bytes: 5242880, build: {} },
    }));
    try {
      await openPage(page, 'restore', '备份与恢复');
      await openPage(page, 'about', '关于与诊断');
      const diagnostics = page.locator('section.page [data-role="diagnostics"]');
      assert.equal(await rowValue(diagnostics, '数据库文件').textContent(), '/data/app.db（5.0 MB）');
      assert.equal(await rowValue(diagnostics, '构建').textContent(), '— · —');
    } finally {
      await page.unroute('**/api/diagnostics');
    }
  });

  // An administrator's page in a context of its own (whose clock the test may move on).
  async function ownAdminPage(prepare) {
    const own = await sessionPage({ browser, context: admin }, prepare);
    await own.page.goto(`${server.origin}/`);
    await own.page.locator('section.page h2').first().waitFor();
    return own;
  }
  const clockedAdminPage = () => ownAdminPage((context) => context.clock.install());

  // The restore page with `file` prechecked; its precheck card.
  async function prechecked(page, file) {
    await openPage(page, 'restore', '备份与恢复');
    await page.locator('section.page table[data-table="backups"] tr', { hasText: file }).locator('[data-role="precheck-file"]').click();
    return page.locator('section.page [data-role="precheck"]');
  }

  const readingText = (file, what) => `正在读取备份 ${file}${what}…大的备份需要几十秒到几分钟，请稍候`;

  test('restore: a large backup\'s check is waited for as long as the server reads, saying so, and asked for again starts no second check', async () => {
    const { file } = await apiCall(admin, server.origin, 'POST', '/api/backup', {});
    const { context, page } = await clockedAdminPage();
    try {
      // The server answers as it does for a backup of gigabytes: once the page's clock
      // has run well past the time-out of an ordinary request.
      const checked = [];
      let answer;
      const read = new Promise((resolve) => { answer = resolve; });
      await page.route('**/api/restore/precheck', async (route) => {
        checked.push(JSON.parse(route.request().postData()).file);
        await read;
        await route.continue().catch(() => {});
      });
      await openPage(page, 'restore', '备份与恢复');
      const precheck = page.locator('section.page table[data-table="backups"] tr', { hasText: file }).locator('[data-role="precheck-file"]');
      const card = page.locator('section.page [data-role="precheck"]');
      await precheck.click();
      await card.locator('[data-role="reading"]').waitFor();
      await page.clock.fastForward(60000);
      await precheck.click();
      await page.clock.fastForward(60000);
      assert.equal(await card.textContent(), readingText(file, ''));
      assert.equal(await page.locator('.confirm-box').count(), 0, 'no question whether to send the check again');

      answer();
      await card.locator('h3', { hasText: '预检查结果' }).waitFor();
      assert.equal(await rowValue(card, '可恢复').textContent(), '是');
      assert.deepEqual(checked, [file], 'one check of the file');
      assert.equal(await page.locator('#notice.error').count(), 0);
    } finally {
      await context.close();
    }
  });

  test('restore: a confirmation that never reached the server is found not carried out and can be confirmed again', async () => {
    const { file } = await apiCall(admin, server.origin, 'POST', '/api/backup', {});
    const { context, page } = await ownAdminPage();
    try {
      const apply = (await prechecked(page, file)).locator('[data-role="apply"]');
      await apply.click();
      let sent = 0;
      await page.route('**/api/restore/apply', (route) => { sent += 1; return route.abort(); });
      await page.locator('.confirm-box button', { hasText: '确认恢复' }).click();
      assert.equal(await noticeText(page, 'error'),
        '恢复请求没有执行，数据库未改动（程序没有收到或没有完成这次确认）；如需恢复，请再次点击「恢复到该备份」');
      assert.equal(await apply.isEnabled(), true);
      assert.equal(sent, 1);
      assert.equal((await apiCall(admin, server.origin, 'GET', '/api/restore/result')).pending, undefined);
    } finally {
      await context.close();
    }
  });

  test('restore: listed, prechecked, offered only to the administrator, applied, and reported after the restart', async () => {
    const { file } = await apiCall(admin, server.origin, 'POST', '/api/backup', {});

    const clerk = users.clerk.page;
    await openPage(clerk, 'restore', '备份与恢复');
    const row = clerk.locator('section.page table[data-table="backups"] tr', { hasText: file });
    await row.locator('[data-role="precheck-file"]').click();
    const check = clerk.locator('section.page [data-role="precheck"]');
    await check.locator('h3', { hasText: '预检查结果' }).waitFor();
    assert.equal(await rowValue(check, '完整性检查').textContent(), '通过');
    assert.equal(await rowValue(check, '可恢复').textContent(), '是');
    assert.equal(await check.locator('[data-role="apply"]').count(), 0);

    // Another backup, of other content, that another program will copy over the one shown.
    await apiCall(admin, server.origin, 'POST', '/api/units', { code: 'LATER', name: 'LATER' });
    const other = (await apiCall(admin, server.origin, 'POST', '/api/backup', {})).file;

    await openPage(adminPage, 'restore', '备份与恢复');
    assert.equal(await adminPage.locator('section.page [data-role="result"]').textContent(), '暂无恢复记录。');
    await adminPage.locator('section.page table[data-table="backups"] tr', { hasText: file }).locator('[data-role="precheck-file"]').click();
    const apply = adminPage.locator('section.page [data-role="apply"]');
    const dialog = adminPage.locator('.confirm-box');
    // Between the precheck on screen and the confirmation, the file becomes another backup:
    // the confirmation is refused, nothing is staged, and the file's precheck is shown again
    // as it is now, which is what the next confirmation restores.
    await apply.waitFor();
    fs.copyFileSync(path.join(dataDir, 'backups', other), path.join(dataDir, 'backups', file));
    await apply.click();
    await dialog.locator('button', { hasText: '确认恢复' }).click();
    assert.equal(await noticeText(adminPage, 'error'),
      `备份在预检查后被改动：${file}；恢复未执行，数据库未改动，请重新预检查后再确认`);
    assert.equal(await adminPage.locator('section.page [data-role="result"]').textContent(), '暂无恢复记录。');

    await apply.click();
    assert.match(await dialog.locator('.confirm-text').textContent(), new RegExp(`^将用 ${file.replace(/\./g, '\\.')} 覆盖当前数据库`));
    await dialog.locator('button', { hasText: '确认恢复' }).click();
    assert.equal(await noticeText(adminPage, 'ok'), '已进入维护状态，程序即将退出；重新打开后将完成恢复');
    assert.equal(await adminPage.locator('section.page [data-role="precheck"]').textContent(),
      '恢复已安排，程序正在退出。请重新启动程序，完成后会在本页显示结果。');
    assert.equal(await adminPage.locator('section.page [data-role="result"]').textContent(),
      `恢复已安排：${file}，程序重新启动后完成恢复并在此显示结果`);
    await server.exited;

    server = await startNetwork(dataDir, null);
    await admin.close();
    await signInAdmin(password);
    await openPage(adminPage, 'restore', '备份与恢复');
    const result = adminPage.locator('section.page [data-role="result"]');
    await result.locator('[data-role="clear"]').waitFor();
    const schema = (await apiCall(admin, server.origin, 'GET', '/api/health')).schema_version;
    assert.ok((await result.locator('p').first().textContent()).startsWith(`上次恢复成功：${file}（schema v${schema}）`));
    await result.locator('[data-role="clear"]').click();
    assert.equal(await noticeText(adminPage, 'ok'), '恢复记录已清除');
    assert.equal(await result.textContent(), '暂无恢复记录。');
  });

  // The administrator confirms the restore of a new backup; the confirmation reaches the
  // server, which stages the restore and stops, and its answer is lost on the way back. The
  // server is started again on its port (the restore is carried out, and the restored
  // database still holds the admin's session) before the user answers 重试, after
  // `meanwhile`. The confirmations sent.
  async function loseTheConfirmationAnswer(meanwhile) {
    const { file } = await apiCall(admin, server.origin, 'POST', '/api/backup', {});
    await openPage(adminPage, 'restore', '备份与恢复');
    await adminPage.locator('section.page [data-role="refresh"]').click();
    await adminPage.locator('section.page table[data-table="backups"] tr', { hasText: file }).locator('[data-role="precheck-file"]').click();
    await adminPage.locator('section.page [data-role="apply"]').click();
    const sent = [];
    await adminPage.route('**/api/restore/apply', async (route) => {
      sent.push({ body: JSON.parse(route.request().postData()), id: route.request().headers()['x-request-id'] });
      await route.fetch();
      await server.exited;
      return route.abort();
    });
    try {
      const dialog = adminPage.locator('.confirm-box');
      await dialog.locator('button', { hasText: '确认恢复' }).click();
      await dialog.locator('.confirm-text', { hasText: '无法连接程序，恢复请求是否已执行尚不清楚' }).waitFor();
      server = await startNetwork(dataDir, null, Number(new URL(server.origin).port));
      await meanwhile();
      await dialog.locator('button', { hasText: '重试' }).click();
      await notice(adminPage, 'ok',
        new RegExp(`^该恢复请求已执行：${file.replace(/\./g, '\\.')} 已于 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 恢复，本次未再次恢复$`));
    } finally {
      await adminPage.unroute('**/api/restore/apply');
    }
    assert.equal(sent.length, 1, 'the confirmation is not sent again');
    assert.equal(typeof sent[0].body.request_id, 'string');
    assert.equal(sent[0].id, sent[0].body.request_id);
    assert.equal(await adminPage.locator('section.page [data-role="precheck"]').isHidden(), true);
    return { file, sent };
  }

  test('restore: a confirmation whose answer was lost is looked up once the restarted server answers, never sent again', async () => {
    const { file, sent } = await loseTheConfirmationAnswer(async () => {});
    const result = adminPage.locator('section.page [data-role="result"]');
    assert.ok((await result.locator('p').first().textContent()).startsWith(`上次恢复成功：${file}（`));
    const answer = await apiCall(admin, server.origin, 'GET', '/api/restore/result');
    assert.equal(answer.pending, undefined, 'nothing is staged again');
    assert.equal(answer.result.file, file);
    assert.equal(answer.result.client_request_id, sent[0].body.request_id);
  });

  test('restore: a lost confirmation is found carried out after 清除记录 too, and not staged again', async () => {
    await loseTheConfirmationAnswer(async () => {
      await apiCall(admin, server.origin, 'POST', '/api/restore/result/clear', {});
    });
    assert.equal(await adminPage.locator('section.page [data-role="result"] p').first().textContent(), '暂无恢复记录。');
    const answer = await apiCall(admin, server.origin, 'GET', '/api/restore/result');
    assert.equal(answer.pending, undefined, 'nothing is staged again');
    assert.equal(answer.result, null);
  });

  test('restore: a confirmation is waited for as long as the server reads the backup, saying so, and then staged', async () => {
    const { file } = await apiCall(admin, server.origin, 'POST', '/api/backup', {});
    const { context, page } = await clockedAdminPage();
    try {
      const card = await prechecked(page, file);
      await card.locator('[data-role="apply"]').click();
      let answer;
      const read = new Promise((resolve) => { answer = resolve; });
      let confirmations = 0;
      await page.route('**/api/restore/apply', async (route) => {
        confirmations += 1;
        await read;
        await route.continue().catch(() => {});
      });
      await page.locator('.confirm-box button', { hasText: '确认恢复' }).click();
      const status = card.locator('[data-role="applying"]');
      await status.waitFor();
      await page.clock.fastForward(120000);
      assert.equal(await status.textContent(), readingText(file, ' 并核对内容'));
      assert.equal(await card.locator('[data-role="apply"]').isDisabled(), true);
      assert.equal(await page.locator('.confirm-box').count(), 0, 'no question whether to send the confirmation again');

      answer();
      assert.equal(await noticeText(page, 'ok'), '已进入维护状态，程序即将退出；重新打开后将完成恢复');
      assert.equal(await card.textContent(), '恢复已安排，程序正在退出。请重新启动程序，完成后会在本页显示结果。');
      assert.equal(confirmations, 1);
      await server.exited;
    } finally {
      await context.close();
    }
    server = await startNetwork(dataDir, null);
  });
});
