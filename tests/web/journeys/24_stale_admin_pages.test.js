// The settings and user pages opened before another administrator's change: a save writes
// only what this page's user changed, so the other administrator's switches, role and
// state stay; a setting or an account both changed is refused in the server's words, the
// settings page then reading the settings again (keeping its user's typing where nobody
// else changed the setting, so its next save passes) and the user page showing the
// accounts as they are now.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');

describe('stale administrator pages', () => {
  let session;
  let page;

  const api = (method, path, body) => session.api(method, path, body);
  const field = (name) => page.locator(`section.page [data-field="${name}"]`);

  // Another administrator's save of the settings page: the settings as stored with
  // `changes` over them, and those stored settings as the base.
  async function theirSettings(changes) {
    const shown = await api('GET', '/api/settings');
    const { cost_basis_changed_at: _, ...values } = shown;
    await api('PUT', '/api/settings', { ...values, ...changes, base: shown });
  }

  // Another administrator's save of the user page for the account as stored.
  async function theirUserSave(id, changes) {
    const row = (await api('GET', '/api/users')).find((u) => u.id === id);
    const shown = { username: row.username, display_name: row.display_name, role: row.role, active: row.active };
    await api('PUT', `/api/users/${id}`, { ...shown, ...changes, base: shown });
  }

  before(async () => {
    session = await signedInStandalone('stale-admin');
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  test('a stale settings page keeps another administrator\'s negative stock and cost basis', async () => {
    await reopenPage(page, 'settings', '系统参数');
    await page.locator('section.page [data-role="cost-state"]', { hasText: '当前' }).waitFor();
    await theirSettings({ allow_negative_stock: true, cost_basis: 'NET' });

    await field('company_phone').fill('0571-1234');
    await page.locator('section.page button[type="submit"]').click();
    assert.equal(await noticeText(page, 'ok'), '系统参数已保存');
    let stored = await api('GET', '/api/settings');
    assert.equal(stored.allow_negative_stock, true);
    assert.equal(stored.cost_basis, 'NET');
    assert.equal(stored.company.phone, '0571-1234');
    // The page now shows the settings as stored.
    assert.equal(await field('allow_negative_stock').isChecked(), true);
    assert.equal(await field('cost_basis').inputValue(), 'NET');

    await theirSettings({ company: { ...stored.company, phone: '0571-6666' } });
    await field('company_phone').fill('0571-7777');
    await field('company_address').fill('长街 1 号');
    await page.locator('section.page button[type="submit"]').click();
    assert.equal(await noticeText(page, 'error'),
      '系统参数「联系电话」在页面打开后已被修改，页面已显示现在的值，请核对后再保存');
    stored = await api('GET', '/api/settings');
    assert.equal(stored.company.phone, '0571-6666');
    assert.equal(stored.company.address, '');
    // The page read the settings again: the phone both changed shows what is stored, the
    // address its user typed stays, and the next save passes.
    await page.waitForFunction(() => document.querySelector('section.page [data-field="company_phone"]').value === '0571-6666');
    assert.equal(await field('company_address').inputValue(), '长街 1 号');
    await page.locator('section.page button[type="submit"]').click();
    assert.equal(await noticeText(page, 'ok'), '系统参数已保存');
    stored = await api('GET', '/api/settings');
    assert.deepEqual([stored.company.phone, stored.company.address], ['0571-6666', '长街 1 号']);
  });

  test('a stale user list resets a password without restoring the role or the state, and its 启用 of an account enabled meanwhile keeps the other admin\'s change', async () => {
    const created = await api('POST', '/api/users',
      { username: 'u1', display_name: '收银一', role: 'operator', password: 'password-1' });
    await reopenPage(page, 'users', '用户');
    const row = page.locator('section.page table[data-table="users"] tbody tr', { hasText: 'u1' });
    await row.waitFor();
    await theirUserSave(created.id, { role: 'viewer', active: false });

    await row.locator('[data-action="password"]').click();
    await field('password').fill('password-2');
    await page.locator('section.page [data-role="save"]').click();
    await page.locator('section.page [data-role="form-card"]').waitFor({ state: 'hidden' });
    const stored = (await api('GET', '/api/users')).find((u) => u.id === created.id);
    assert.equal(stored.role, 'viewer');
    assert.equal(stored.active, false);

    // The list still shows 启用 for an account another admin enabled meanwhile: the toggle
    // asks for what is already stored, and leaves the account as that admin left it.
    await theirUserSave(created.id, { active: true, display_name: '收银甲' });
    await row.locator('[data-action="toggle"]', { hasText: '启用' }).click();
    await row.locator('[data-action="toggle"]', { hasText: '停用' }).waitFor();
    const enabled = (await api('GET', '/api/users')).find((u) => u.id === created.id);
    assert.equal(enabled.active, true);
    assert.equal(enabled.display_name, '收银甲');
    assert.equal(enabled.role, 'viewer');
  });
});
