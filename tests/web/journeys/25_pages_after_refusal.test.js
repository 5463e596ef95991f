// Two administrators, each in a browser context of their own: after a refusal for a change
// the other made meanwhile the page can be saved from (the settings page reads the settings
// again, on the refusal and when 系统参数 is chosen again; the template editor takes the
// template as stored now on 刷新), and a record gone meanwhile leaves its list. Stored texts
// that hold line breaks are shown whole and kept whole by a save that leaves them alone.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, openPage, reopenPage } = require('../support/browser');
const { signedInStandalone, sessionPage } = require('../support/session');
const { create } = require('../support/seed');
const { notice, line, button, listRow, openEntryPage, browserToday } = require('../support/documents');

describe('pages after a refusal', () => {
  let session;
  let page;
  let other;

  const api = (method, path, body) => session.api(method, path, body);
  const on = (p) => ({
    field: (name) => p.locator(`section.page [data-field="${name}"]`),
    control: (name) => p.locator(`section.page [data-role="${name}"]`),
    row: (table, text) => p.locator(`section.page table[data-table="${table}"] tbody tr`, { hasText: text }),
  });
  const mine = () => on(page);
  const theirs = () => on(other.page);
  const tagName = (locator) => locator.evaluate((el) => el.tagName);

  // Clicks `button` of page `p` and waits for the server's answer to the PUT it sends to
  // `path`: a notice left from an earlier save is not taken for this one's.
  async function putBy(p, button, path) {
    const answered = p.waitForResponse((r) => r.request().method() === 'PUT' && r.url().endsWith(path));
    await button.click();
    return answered;
  }

  before(async () => {
    session = await signedInStandalone('refused-pages');
    page = session.page;
    other = await sessionPage(session);
    await other.page.goto(session.server.origin + '/');
    await other.page.locator('section.page h2').first().waitFor();
  });

  after(async () => {
    await other?.context.close();
    await session?.close();
  });

  describe('settings', () => {
    const save = (p) => putBy(p, p.locator('section.page button[type="submit"]'), '/api/settings');

    test('a save refused for a setting changed meanwhile shows the stored settings, keeps the other typing, and the next save passes', async () => {
      await reopenPage(page, 'settings', '系统参数');
      await mine().control('cost-state').filter({ hasText: '当前' }).waitFor();
      await reopenPage(other.page, 'settings', '系统参数');
      await theirs().control('cost-state').filter({ hasText: '当前' }).waitFor();
      await theirs().field('session_idle_minutes').fill('60');
      await save(other.page);
      assert.equal(await noticeText(other.page, 'ok'), '系统参数已保存');

      await mine().field('session_idle_minutes').fill('45');
      await mine().field('company_phone').fill('0571-1234');
      await save(page);
      const refusal = await noticeText(page, 'error');
      await page.waitForFunction(() =>
        document.querySelector('section.page [data-field="session_idle_minutes"]').value === '60');
      assert.equal(await mine().field('company_phone').inputValue(), '0571-1234');
      assert.equal(refusal, '系统参数「会话空闲超时」在页面打开后已被修改，页面已显示现在的值，请核对后再保存');

      await save(page);
      assert.equal(await noticeText(page, 'ok'), '系统参数已保存');
      const stored = await api('GET', '/api/settings');
      assert.equal(stored.session_idle_minutes, 60);
      assert.equal(stored.company.phone, '0571-1234');
    });

    test('choosing 系统参数 again reads the settings again and keeps the typing', async () => {
      await theirs().field('company_name').fill('岚跃商行');
      await save(other.page);

      await mine().field('company_address').fill('长街 1 号');
      await openPage(page, 'settings', '系统参数');
      await page.waitForFunction(() =>
        document.querySelector('section.page [data-field="company_name"]').value === '岚跃商行');
      assert.equal(await mine().field('company_address').inputValue(), '长街 1 号');
      await mine().field('session_absolute_hours').fill('10');
      await save(page);
      assert.equal(await noticeText(page, 'ok'), '系统参数已保存');
      const stored = await api('GET', '/api/settings');
      assert.deepEqual([stored.company.name, stored.company.address, stored.session_absolute_hours], ['岚跃商行', '长街 1 号', 10]);
    });

    test('a company address with a line break is shown whole, kept by a save of the phone and by an edit', async () => {
      const address = '上海市新街 2 号\n3 楼 301';
      const current = await api('GET', '/api/settings');
      await api('PUT', '/api/settings', { company: { ...current.company, address } });
      await reopenPage(page, 'settings', '系统参数');
      const box = mine().field('company_address');
      await page.waitForFunction((text) =>
        document.querySelector('section.page [data-field="company_address"]').value === text, address);
      assert.equal(await tagName(box), 'TEXTAREA');

      await mine().field('company_phone').fill('0571-5555');
      await save(page);
      assert.equal(await noticeText(page, 'ok'), '系统参数已保存');
      let stored = await api('GET', '/api/settings');
      assert.equal(stored.company.phone, '0571-5555');
      assert.equal(stored.company.address, address);

      await box.fill('上海市新街 12 号\n3 楼 301');
      await save(page);
      stored = await api('GET', '/api/settings');
      assert.equal(stored.company.address, '上海市新街 12 号\n3 楼 301');
    });
  });

  describe('print templates', () => {
    const header = '岚跃商行\n地址：新街 2 号';
    let tmpl;

    const openEditor = async (p) => {
      await on(p).row('templates', 'TPL1').locator('[data-action="edit"]').click();
      await on(p).control('editor').waitFor();
    };

    before(async () => {
      const [target] = await api('GET', '/api/print/targets');
      tmpl = await api('POST', '/api/print-templates', {
        name: '出库单', code: 'TPL1', target_type: target.type, target_key: target.key, margin_mm: 12,
        header_text: header, footer_text: '谢谢惠顾\n欢迎再来', columns: target.builtin.columns,
      });
    });

    test('a stale edit is refused; 刷新 leaves an editor on the stored template that keeps its typing and saves', async () => {
      await reopenPage(page, 'print-templates', '打印模板');
      await openEditor(page);

      await reopenPage(other.page, 'print-templates', '打印模板');
      await openEditor(other.page);
      await theirs().control('footer_text').fill('多谢光临');
      await theirs().control('save').click();
      assert.equal(await noticeText(other.page, 'ok'), '模板已保存');

      await mine().control('margin_mm').fill('8');
      await mine().control('save').click();
      assert.equal(await noticeText(page, 'error'), '模板已被其他人修改，请刷新后重试');
      await mine().control('refresh').click();
      await page.locator('#notice.ok', { hasText: '已按模板现在保存的内容更新编辑器' }).waitFor();
      assert.equal(await mine().control('footer_text').inputValue(), '多谢光临');
      assert.equal(await mine().control('margin_mm').inputValue(), '8');
      await mine().control('save').click();
      await page.locator('#notice.ok', { hasText: '模板已保存' }).waitFor();

      const stored = await api('GET', `/api/print-templates/${tmpl.id}`);
      assert.deepEqual([stored.margin_mm, stored.footer_text, stored.header_text], [8, '多谢光临', header]);
      assert.equal(stored.version, tmpl.version + 2);
      // The list shows the template as saved before the next test opens it.
      await mine().row('templates', 'TPL1').locator('td:nth-child(6)', { hasText: String(stored.version) }).waitFor();
    });

    test('the header is shown whole and an edit of it keeps its line breaks', async () => {
      await openEditor(page);
      assert.equal(await tagName(mine().control('header_text')), 'TEXTAREA');
      assert.equal(await mine().control('header_text').inputValue(), header);
      await mine().control('header_text').fill('岚跃商行\n地址：新街 12 号');
      const answer = await putBy(page, mine().control('save'), `/api/print-templates/${tmpl.id}`);
      assert.equal(answer.status(), 200);
      const stored = await api('GET', `/api/print-templates/${tmpl.id}`);
      assert.equal(stored.header_text, '岚跃商行\n地址：新街 12 号');
      assert.equal(stored.footer_text, '多谢光临');
    });

    test('刷新 after a refused save: what only its user changed is kept, what the other changed shows as stored, columns included', async () => {
      const [target] = await api('GET', '/api/print/targets');
      const before = await api('GET', `/api/print-templates/${tmpl.id}`);
      const keys = before.columns.map((c) => c.column_key);
      const label = (key) => target.columns.find((c) => c.key === key).label;
      assert.ok(keys.length >= 5);
      assert.deepEqual([before.columns[1].visible, before.columns[4].bold], [true, false]);
      const rows = (p) => on(p).control('columns').locator('tbody tr');
      const cell = (p, index, col) => rows(p).nth(index).locator(`[data-col="${col}"]`);
      // Each column as the editor shows it: key, visible, width, bold.
      const shownColumns = () => rows(page).evaluateAll((trs) => trs.map((tr) => [
        tr.querySelector('td:nth-child(2) .page-sub').textContent, tr.querySelector('[data-col="visible"]').checked,
        Number(tr.querySelector('[data-col="width_mm"]').value), tr.querySelector('[data-col="bold"]').checked]));
      const column = (index, changes) => {
        const c = before.columns[index];
        return [c.column_key, c.visible, c.width_mm, c.bold].map((value, at) => (at in changes ? changes[at] : value));
      };
      // Columns 4 and 5 swapped; 1 at 31 mm (this user), 2 hidden and 5 bold (the other),
      // 3 at 44 mm (both changed it: the other's value).
      const merged = [column(0, { 2: 31 }), column(1, { 1: false }), column(2, { 2: 44 }), column(4, { 3: true }), column(3, {}),
        ...keys.slice(5).map((_, i) => column(i + 5, {}))];

      await reopenPage(page, 'print-templates', '打印模板');
      await openEditor(page);
      await reopenPage(other.page, 'print-templates', '打印模板');
      await openEditor(other.page);
      await cell(other.page, 1, 'visible').uncheck();
      await cell(other.page, 2, 'width_mm').fill('44');
      await cell(other.page, 4, 'bold').check();
      await theirs().control('margin_mm').fill('15');
      await theirs().control('header_text').fill('他人的页眉');
      await theirs().control('save').click();
      assert.equal(await noticeText(other.page, 'ok'), '模板已保存');

      await cell(page, 0, 'width_mm').fill('31');
      await cell(page, 2, 'width_mm').fill('33');
      await rows(page).nth(4).locator('[data-move="-1"]').click();
      await mine().control('header_text').fill('我的页眉');
      await mine().control('footer_text').fill('我的页脚');
      await mine().control('save').click();
      assert.equal(await noticeText(page, 'error'), '模板已被其他人修改，请刷新后重试');
      await mine().control('refresh').click();
      const refreshed = await notice(page, 'ok', /^已按模板现在保存的内容更新编辑器/);
      assert.deepEqual(await shownColumns(), merged);
      assert.deepEqual([await mine().control('margin_mm').inputValue(), await mine().control('header_text').inputValue(),
        await mine().control('footer_text').inputValue()], ['15', '他人的页眉', '我的页脚']);
      assert.equal(refreshed,
        `已按模板现在保存的内容更新编辑器：「页眉文本」（你输入的「我的页眉」）、「${label(keys[2])}」列在编辑器打开后也被他人修改，已显示现在保存的值；` +
        '你的其余改动已保留，请核对后保存');

      const answer = await putBy(page, mine().control('save'), `/api/print-templates/${tmpl.id}`);
      assert.equal(answer.status(), 200);
      const stored = await api('GET', `/api/print-templates/${tmpl.id}`);
      assert.deepEqual(stored.columns.map((c) => [c.column_key, c.visible, c.width_mm, c.bold]), merged);
      assert.deepEqual([stored.margin_mm, stored.header_text, stored.footer_text], [15, '他人的页眉', '我的页脚']);
    });
  });

  describe('users', () => {
    const saveForm = () => page.locator('section.page [data-role="save"]').click();
    const stored = async (id) => (await api('GET', '/api/users')).find((u) => u.id === id);

    test('a display name with a line break is shown whole, kept by a role-only save on a stale list and by an edit', async () => {
      const name = '店员\n一号';
      const created = await api('POST', '/api/users',
        { username: 'clerk1', display_name: name, role: 'operator', password: 'password-1' });
      await reopenPage(page, 'users', '用户');
      const row = mine().row('users', 'clerk1');
      await row.waitFor();
      // Another administrator disables the account after this list was read.
      await reopenPage(other.page, 'users', '用户');
      await theirs().row('users', 'clerk1').locator('[data-action="toggle"]', { hasText: '停用' }).click();
      await theirs().row('users', 'clerk1').locator('[data-action="toggle"]', { hasText: '启用' }).waitFor();

      await row.locator('[data-action="edit"]').click();
      assert.equal(await tagName(mine().field('display_name')), 'TEXTAREA');
      assert.equal(await mine().field('display_name').inputValue(), name);
      await mine().field('role').selectOption('viewer');
      await saveForm();
      await mine().control('form-card').waitFor({ state: 'hidden' });
      let now = await stored(created.id);
      assert.deepEqual([now.display_name, now.role, now.active], [name, 'viewer', false]);

      await row.locator('[data-action="edit"]').click();
      await mine().field('display_name').fill('店员\n甲');
      await saveForm();
      await mine().control('form-card').waitFor({ state: 'hidden' });
      now = await stored(created.id);
      assert.deepEqual([now.display_name, now.role], ['店员\n甲', 'viewer']);
    });

    test('an account deleted meanwhile: the refused save leaves the list showing the accounts as they are now', async () => {
      const created = await api('POST', '/api/users',
        { username: 'clerk2', display_name: '临时', role: 'operator', password: 'password-1' });
      await reopenPage(page, 'users', '用户');
      await mine().row('users', 'clerk2').locator('[data-action="edit"]').click();
      await api('DELETE', `/api/users/${created.id}`);
      await mine().field('role').selectOption('viewer');
      await saveForm();
      assert.equal(await noticeText(page, 'error'), '用户不存在或已删除');
      await mine().row('users', 'clerk2').waitFor({ state: 'detached' });
    });
  });

  describe('stored drafts', () => {
    let item;
    let today;

    // Opens the stored draft `answer` (of a POST) on its entry page, lets `change` edit it,
    // saves it as a draft and answers the document as stored then.
    async function editDraft(key, title, answer, change) {
      await openEntryPage(page, key, title);
      await listRow(page, answer.doc_no).locator('button', { hasText: '编辑' }).click();
      await notice(page, 'ok', `正在编辑草稿 ${answer.doc_no}`);
      await change();
      await button(page, 'save-draft').click();
      await notice(page, 'ok', '草稿已保存');
      return api('GET', `/api/documents/${answer.id}`);
    }

    before(async () => {
      item = await create(api, '/api/items', { code: 'DR1', name: '铜线', unit_id: 1 });
      today = (await browserToday(page)).replace(/^(\d{4})(\d{2})(\d{2})$/, '$1-$2-$3');
    });

    test('a free partner name and a remark with line breaks are shown whole and kept by a save of the quantity', async () => {
      const draft = await api('POST', '/api/documents', {
        doc_type: 'OTH_IN', warehouse_id: 1, doc_date: today, partner: '张三\n李四', remark: '月末\n补录',
        save_as_draft: true, lines: [{ item_id: item.id, qty: '1', price_cents: 100 }],
      });
      const stored = await editDraft('other-in', '其他入库', draft, async () => {
        assert.equal(await tagName(page.locator('[data-role="partner-text"]')), 'TEXTAREA');
        assert.equal(await page.locator('[data-role="partner-text"]').inputValue(), '张三\n李四');
        await line(page, 0).locator('[data-col="qty"]').fill('3');
      });
      assert.deepEqual([stored.partner, stored.remark, stored.lines[0].qty], ['张三\n李四', '月末\n补录', '3']);
    });

    test('an adjustment reason with a line break is shown whole and kept by a save of the amount', async () => {
      const draft = await api('POST', '/api/documents', {
        doc_type: 'CST_ADJ', warehouse_id: 0, doc_date: today, save_as_draft: true,
        lines: [{ item_id: item.id, qty: '0', price_cents: 0, warehouse_id: 1, adjust_cents: -100, adjust_reason: '成本重算\n差异' }],
      });
      const stored = await editDraft('cost-adjust', '成本调整单', draft, async () => {
        assert.equal(await line(page, 0).locator('[data-col="reason"]').inputValue(), '成本重算\n差异');
        await line(page, 0).locator('[data-col="adjust"]').fill('-2.00');
      });
      assert.deepEqual([stored.lines[0].adjust_reason, stored.lines[0].adjust_cents], ['成本重算\n差异', -200]);
    });
  });

  test('an item deleted meanwhile: the refused save leaves the list showing the items as they are now', async () => {
    const item = await create(api, '/api/items', { code: 'GONE1', name: '旧货', unit_id: 1 });
    await openPage(page, 'item', '商品');
    const listed = page.locator('section.page tbody tr', { hasText: 'GONE1' });
    await listed.locator('[data-role="edit"]').click();
    await page.locator('section.page [data-role="form-card"]').waitFor();
    await api('DELETE', `/api/items/${item.id}`);
    await page.locator('section.page [data-role="form"] [data-field="name"]').fill('旧货（改）');
    await page.locator('section.page [data-role="save"]').click();
    assert.match(await noticeText(page, 'error'), /不存在/);
    await listed.waitFor({ state: 'detached' });
  });
});
