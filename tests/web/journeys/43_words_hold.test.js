// Every word the page says holds. A 系统参数 or 用户 form whose press meets the end of its
// sign-in (the look-up of its earlier lost save answered 401) is still there, typing
// included, once the same user signs in again, and saves what it holds. A stored draft's
// 保存并审核 or 存为草稿 told again after its lost answer names the document as it is now,
// reversed or approved by another user since, whether the press is repeated or the page
// asks the server. Another user's acts are made through the API, beside the page; a sign-in
// is ended by clearing the browser's cookies.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { apiCall, reopenPage, whileWorking } = require('../support/browser');
const { signedInNetwork, signInAgain } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');
const { notice, clearNotice, openEntryPage, button, answerDialog } = require('../support/documents');
const { cancelUnknown, RETRY_QUESTION } = require('../support/lost');

const EARLIER_UNKNOWN = '此前的提交是否已保存尚无法确认，本次未提交，表单内容已保留，请稍后再试';
const EARLIER_SAVED = /^此前的提交已由服务器保存(为 \S+)?；之后在表单中所做的修改尚未保存，已保留在表单中，再次保存即作为新的提交$/;
const RESUMED = '已重新登录：本页表单中的输入仍在，尚未提交，请核对后再保存';

describe('words that hold', () => {
  let net;
  let page;
  let seed;
  const api = (method, p, body) => apiCall(net.context, net.server.origin, method, p, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  before(async () => {
    net = await signedInNetwork('words-hold');
    page = net.page;
    seed = await basics(api);
  });

  after(async () => {
    await net?.browser.close();
    await net?.server.stop();
  });

  test('系统参数 and 用户 whose press meets the end of the sign-in keep their typing through the next sign-in and save it', async () => {
    const made = await api('POST', '/api/users',
      { username: 'op1', display_name: '操作员', role: 'operator', active: true, password: 'Op-pass-01' });
    const cases = [
      {
        key: 'settings',
        title: '系统参数',
        async open() {},
        box: () => page.locator('section.page form[data-role="settings"] [data-field="company_name"]'),
        save: () => page.locator('section.page form[data-role="settings"] button[type="submit"]').click(),
        path: '**/api/settings',
        done: () => page.locator('#notice.ok', { hasText: '系统参数已保存' }),
        async stored() { return (await api('GET', '/api/settings')).company.name; },
      },
      {
        key: 'users',
        title: '用户',
        async open() { await page.locator('section.page tr', { hasText: 'op1' }).locator('[data-action="edit"]').click(); },
        box: () => control('form-card').locator('[data-field="display_name"]'),
        save: () => control('save').click(),
        path: '**/api/users/*',
        done: (text = '登录结束后的输入') => page.locator('section.page tr', { hasText: 'op1' }).filter({ hasText: text }),
        async stored() { return (await api('GET', '/api/users')).find((u) => u.id === made.id).display_name; },
      },
    ];
    // Met where: the look-up of an earlier lost save of the form (nothing is sent), or the
    // save itself (refused before the server looked at it).
    for (const [c, where] of cases.flatMap((one) => [[one, 'look-up'], [one, 'save']])) {
      const name = `${c.key} ${where}`;
      await reopenPage(page, c.key, c.title);
      await c.open();
      await c.box().fill(`第一次的输入 ${where}`);
      let restoreLookups = async () => {};
      if (where === 'look-up') {
        await clearNotice(page);
        ({ restoreLookups } = await cancelUnknown(page, c.path, { click: c.save }, { method: 'PUT' }));
        await page.unroute(c.path);
      }

      await c.box().fill('登录结束后的输入');
      await net.context.clearCookies();
      await restoreLookups();
      await clearNotice(page);
      await c.save();
      if (where === 'look-up') await notice(page, 'error', EARLIER_UNKNOWN);
      await signInAgain(page, 'admin', net.password);
      await whileWorking(page, page.locator('section.page h2', { hasText: c.title }));
      assert.equal(await c.box().inputValue(), '登录结束后的输入', name);
      assert.equal(await page.locator('#notice').textContent(), RESUMED, name);

      // The earlier save, told at the sign-in, may be told once more before the press saves.
      await clearNotice(page);
      await c.save();
      const told = page.locator('#notice.error', { hasText: EARLIER_SAVED });
      await whileWorking(page, told.or(c.done()));
      if (await told.count()) {
        assert.equal(await c.box().inputValue(), '登录结束后的输入', name);
        await clearNotice(page);
        await c.save();
      }
      await whileWorking(page, c.done());
      assert.equal(await c.stored(), '登录结束后的输入', name);
      // The next case starts from another value.
      await c.open();
      await c.box().fill('另一个值');
      await clearNotice(page);
      await c.save();
      await whileWorking(page, c.done('另一个值'));
    }
  });

  test('a stored draft\'s save told again after its lost answer names the document as it is now', async () => {
    // Another user's act on document `id` as it is now.
    const theirs = async (id, act) => {
      const now = await api('GET', `/api/documents/${id}`);
      await api('POST', `/api/documents/${id}/${act}`, { version: now.version });
    };
    const customer = await create(api, '/api/customers', { code: 'C43', name: '街角小店', credit_limit_cents: 0, status: true });
    const receipt = { key: 'other-in', title: '其他入库', type: 'OTH_IN', partner: null };
    const order = { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', partner: customer };
    const cases = [
      {
        why: '保存并审核 pressed again, reversed meanwhile', form: receipt, press: 'save-approve', act: 'approve', theirs: 'reverse',
        road: 'repeat', told: (no) => `本次提交此前已保存：${no} 已保存并审核，但该单据此后已被反审核，当前状态：已作废`,
      },
      {
        why: '保存并审核 asked about, reversed meanwhile', form: receipt, press: 'save-approve', act: 'approve', theirs: 'reverse',
        road: 'look-up', told: (no) => `本次提交已由服务器保存：${no} 已保存并审核，但该单据此后已被反审核，当前状态：已作废`,
      },
      {
        why: '存为草稿 pressed again, approved meanwhile', form: receipt, press: 'save-draft', act: '', theirs: 'approve',
        road: 'repeat', told: (no) => `本次提交此前已保存：${no} 草稿已保存，但该单据此后已被审核，当前状态：已审核`,
      },
      {
        why: '订单 存为草稿 pressed again, confirmed meanwhile', form: order, press: 'save-draft', act: '', theirs: 'approve',
        road: 'repeat', told: (no) => `本次提交此前已保存：${no} 订单草稿已保存，但该单据此后已被确认，当前状态：已确认`,
      },
    ];
    for (const c of cases) {
      const { form } = c;
      const draft = await document(api, form.type, seed.warehouse, form.partner, [line(seed.item, 3, 100)], { draft: true });
      await openEntryPage(page, 'unit', '计量单位');
      await openEntryPage(page, form.key, form.title);
      await page.locator('section.page tr[data-id]', { hasText: draft.doc_no }).locator('[data-act="edit"]').click();
      await control('cancel-edit').waitFor();
      await control('remark').fill(c.why);
      await clearNotice(page);
      const path = `**/api/documents/${draft.id}${c.act ? `/${c.act}` : ''}`;
      const method = c.act ? 'POST' : 'PUT';
      if (c.road === 'repeat') {
        const { restoreLookups } = await cancelUnknown(page, path, button(page, c.press), { method });
        await page.unroute(path);
        await restoreLookups();
        await theirs(draft.id, c.theirs);
        await clearNotice(page);
        await button(page, c.press).click();
      } else {
        // The answer lost after the server carried the write out, and the other user's act
        // made before the page asks what became of it.
        await page.route(path, async (route) => {
          if (route.request().method() !== method) return route.continue();
          await route.fetch();
          await theirs(draft.id, c.theirs);
          return route.abort();
        });
        await button(page, c.press).click();
        assert.equal(await answerDialog(page, '取消'), RETRY_QUESTION, c.why);
        await page.unroute(path);
      }
      await notice(page, 'ok', c.told(draft.doc_no));
    }
  });

  test('a tab whose lost 系统参数 save another tab told saved says nothing of it not received after a reload', async () => {
    const form = () => page.locator('section.page form[data-role="settings"]');
    const box = () => form().locator('[data-field="company_name"]');
    const save = () => form().locator('button[type="submit"]').click();
    await reopenPage(page, 'settings', '系统参数');
    await box().fill('另一页告知的保存');
    await clearNotice(page);
    const { restoreLookups } = await cancelUnknown(page, '**/api/settings', { click: save }, { method: 'PUT' });
    await page.unroute('**/api/settings');
    // Corrected and pressed while the server cannot be asked: nothing is sent.
    await box().fill('之后的修改');
    await clearNotice(page);
    await save();
    await notice(page, 'error', EARLIER_UNKNOWN);
    await restoreLookups();

    const other = await net.context.newPage();
    await other.goto(`${net.server.origin}/`);
    await whileWorking(other, other.locator('#outcome-notice', { hasText: '「保存系统参数」已由服务器保存' }));
    await other.close();

    // The outcome line is drawn with the page, once the settings are in the form.
    await page.reload();
    await whileWorking(page, page.locator('section.page h2', { hasText: '系统参数' }));
    await page.waitForFunction(() => document.querySelector('section.page [data-field="company_name"]')?.value === '另一页告知的保存');
    const line = page.locator('#outcome-notice');
    const told = (await line.count()) && (await line.isVisible()) ? await line.textContent() : '';
    assert.doesNotMatch(told, /未收到/);
    assert.equal((await api('GET', '/api/settings')).company.name, '另一页告知的保存');
  });
});
