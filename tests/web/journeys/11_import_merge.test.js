// Master-data file exchange and the partner merge from the page: an import of the
// server's own export (the question, the encoded file name, the notice), a sheet rejected
// as a whole with its error list and the download of it, a file over the upload limit
// kept on the page, customers merged and unmerged with the lists following at once, and a
// customer form opened before another user's merge or undo that writes no limit its user
// left alone.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { noticeText, openPage, reopenPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create } = require('../support/seed');
const { sheetDir, addRows, saveAnswer } = require('../support/sheets');

describe('import and partner merge', () => {
  let session;
  let page;
  let dir;
  const api = (method, path, body) => session.api(method, path, body);
  const dialog = () => page.locator('.confirm-box');
  const dialogButton = (text) => dialog().locator('button', { hasText: text });

  // Clicks 导入, hands `file` to the file chooser and waits for the question.
  async function chooseForImport(file) {
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.locator('section.page [data-file="import"]').click(),
    ]);
    await chooser.setFiles(file);
    await dialog().waitFor();
    return dialog().locator('.confirm-text').textContent();
  }

  before(async () => {
    session = await signedInStandalone('import');
    page = session.page;
    dir = sheetDir('import');
    const unit = (await api('GET', '/api/units')).find((u) => u.code === 'KG');
    for (const [code, name] of [['I001', '螺丝'], ['I002', '螺母'], ['I003', '垫片']]) {
      await create(api, '/api/items', { code, name, unit_id: unit.id, tax_rate_bp: 0, status: true });
    }
  });

  after(async () => {
    await session?.close();
  });

  test('an import of the server\'s own export asks first, sends the name encoded and changes no item', async () => {
    const file = await saveAnswer(session.context, session.server.origin, '/api/items/export?format=xlsx', dir, '商品 清单.xlsx');
    await openPage(page, 'item', '商品');
    const question = await chooseForImport(file);
    assert.equal(question.split('\n')[0], '将从「商品 清单.xlsx」导入商品。');
    assert.match(question, /· 按商品编码匹配，已存在则更新，不存在则新增；/);
    assert.match(question, /· 单次最多 5000 行、5MB，任何一行有错误都会整批拒绝。/);

    const [request] = await Promise.all([
      page.waitForRequest((r) => r.url().endsWith('/api/items/import')),
      dialogButton('开始导入').click(),
    ]);
    assert.equal(request.headers()['x-file-name'], '%E5%95%86%E5%93%81%20%E6%B8%85%E5%8D%95.xlsx');
    const notice = await noticeText(page, 'ok');
    const match = /^导入完成：新增 0 条，更新 0 条；导入前已备份为 (.+)。$/.exec(notice);
    assert.ok(match, notice);
    const backups = await api('GET', '/api/restore/backups');
    assert.ok(backups.rows.some((row) => row.file === match[1]), `${match[1]} is listed among the backups`);
    const button = page.locator('section.page [data-file="import"]');
    assert.equal(await button.textContent(), '导入');
    assert.equal(await button.isEnabled(), true);
  });

  test('a sheet with 130 bad rows lists 100 of them and saves all 130 as CSV, writing nothing', async () => {
    const base = await saveAnswer(session.context, session.server.origin, '/api/items/export?format=xlsx', dir, 'export.xlsx');
    const sample = (await api('GET', '/api/items')).find((item) => item.code === 'I001');
    const rows = Array.from({ length: 130 }, (_, i) => ({
      商品编码: `BAD${String(i).padStart(3, '0')}`, 商品名称: `坏行${i}`, 计量单位: sample.unit, '税率%': '十三',
    }));
    const file = addRows(base, path.join(dir, 'bad.xlsx'), rows);
    const before = (await api('GET', '/api/items')).length;

    await openPage(page, 'item', '商品');
    await chooseForImport(file);
    await dialogButton('开始导入').click();
    await dialogButton('下载清单').waitFor();
    const text = await dialog().locator('.confirm-text').textContent();
    const listed = text.split('\n').filter((line) => line.startsWith('第 '));
    assert.equal(listed.length, 100);
    assert.match(listed[0], /^第 \d+ 行 · 税率%：/);
    assert.match(text, /\n…另有 30 条未显示\n\n是否下载完整错误清单？$/);

    const [download] = await Promise.all([page.waitForEvent('download'), dialogButton('下载清单').click()]);
    assert.equal(download.suggestedFilename(), 'item-import-errors.csv');
    const bytes = fs.readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = bytes.subarray(3).toString('utf8').split('\r\n');
    assert.equal(lines[0], '行号,列名,原因');
    assert.equal(lines.length, 131);
    assert.equal((await api('GET', '/api/items')).length, before);
  });

  test('a file over the 5 MB upload limit is refused on the page and never sent', async () => {
    const big = path.join(dir, 'big.xlsx');
    fs.writeFileSync(big, Buffer.alloc(5 * 1024 * 1024 + 1));
    const sent = [];
    const watch = (request) => { if (request.url().endsWith('/import')) sent.push(request.url()); };
    page.on('request', watch);
    try {
      await openPage(page, 'item', '商品');
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.locator('section.page [data-file="import"]').click(),
      ]);
      await chooser.setFiles(big);
      assert.equal(await noticeText(page, 'error'), '文件超过 5 MB 上限，请拆分后再导入');
    } finally {
      page.off('request', watch);
    }
    assert.deepEqual(sent, []);
    assert.equal(await dialog().isVisible(), false);
    assert.equal(await page.locator('section.page [data-file="import"]').isEnabled(), true);
  });

  describe('partner merge', () => {
    let merged;
    const panel = () => page.locator('section.page [data-role="merge-card"]');
    const candidate = (name) => panel().locator('table[data-table="merge-candidates"] tr', { hasText: name });
    const listed = (name) => page.locator('section.page table.table:not([data-table]) td', { hasText: name });

    async function openPanel() {
      await page.locator('section.page [data-file="merge"]').click();
      await panel().locator('h3', { hasText: '最近合并与撤销' }).waitFor();
    }

    before(async () => {
      await create(api, '/api/customers', { code: 'C001', name: 'A', credit_limit_cents: 0, status: true });
      merged = await create(api, '/api/customers', { code: 'C002', name: 'B', credit_limit_cents: 0, status: true });
    });

    test('the kept record alone is refused; merging B into A hides B everywhere; undo brings it back', async () => {
      await openPage(page, 'customer', '客户');
      await openPanel();
      assert.match(await panel().locator('.card-head .page-sub').textContent(), /^候选组 \d+ 组（高置信 \d+、中高 \d+、仅名称 \d+）。/);
      await candidate('A').locator('[data-merge="pick"]').check();
      await candidate('A').locator('[data-merge="keep"]').check();
      await panel().locator('[data-merge="run"]').click();
      assert.equal(await noticeText(page, 'error'), '请至少勾选一条要并入的档案，且不能只选保留档案');

      await candidate('B').locator('[data-merge="pick"]').check();
      await panel().locator('[data-merge="run"]').click();
      const question = await dialog().locator('.confirm-text').textContent();
      assert.match(question, /^将把以下 1 条档案合并到「A」：\nB\n\n预览结果：/);
      await dialogButton('确认合并').click();
      assert.equal(await noticeText(page, 'ok'), '已合并 1 条到「A」');
      assert.equal(await panel().isHidden(), true);
      // The list is read again after the merge: C001 is shown before and after, C002 only before.
      await listed('C001').waitFor();
      await listed('C002').waitFor({ state: 'detached' });

      await openPage(page, 'sales', '销售出库');
      const customers = await page.locator('section.page [data-role="partner-select"] option').allTextContents();
      assert.ok(customers.some((text) => text.includes('A')), customers.join('|'));
      assert.ok(!customers.some((text) => /(^|\s)B$/.test(text)), customers.join('|'));

      await openPage(page, 'customer', '客户');
      await openPanel();
      const log = panel().locator('table[data-table="merge-log"] tbody tr').first();
      assert.equal(await log.locator('td').nth(1).textContent(), 'C001 A');
      assert.equal(await log.locator('td').nth(4).textContent(), '已合并');
      await log.locator('[data-merge="undo"]').click();
      assert.match(await dialog().locator('.confirm-text').textContent(), /^撤销合并到「A」？/);
      await dialogButton('确认撤销').click();
      assert.equal(await noticeText(page, 'ok'), '已撤销合并');
      await listed('C002').waitFor();
      await openPanel();
      assert.equal(await panel().locator('table[data-table="merge-log"] tbody tr').first().locator('td').last().textContent(), '—');
    });

    test('a merge that can no longer be undone shows 不可撤销 with the server\'s reason', async () => {
      const reason = '被合并档案在合并后已有新业务，不能撤销';
      await page.route('**/api/partners/merge-log*', (route) => route.fulfill({
        json: [{ id: 7, created_at: '2026-12-01 10:00:00', target_code: 'C001', target_name: 'A', source_ids: [merged.id],
          actor: 'admin', undone_at: null, can_undo: false, undo_reason: reason }],
      }));
      try {
        await openPage(page, 'customer', '客户');
        await openPanel();
        const cell = panel().locator('table[data-table="merge-log"] tbody tr').first().locator('td').last();
        assert.equal(await cell.textContent(), '不可撤销');
        assert.equal(await cell.locator('span').getAttribute('title'), reason);
        assert.equal(await cell.locator('button').count(), 0);
      } finally {
        await page.unroute('**/api/partners/merge-log*');
      }
    });

    // The list of another user's page still shows the customers as it read them: the
    // merge and the undo below are that other user's.
    test('a customer form opened before a merge or an undo saves its phone and changes no limit', async () => {
      const kept = await create(api, '/api/customers', { code: 'C101', name: '保留甲', credit_limit_cents: 500000, status: true });
      const member = await create(api, '/api/customers', { code: 'C102', name: '成员乙', credit_limit_cents: 10000, status: true });
      const customer = async (id) => (await api('GET', '/api/customers')).find((c) => c.id === id);
      const form = page.locator('section.page [data-role="form"]');
      const formCard = page.locator('section.page [data-role="form-card"]');
      async function openMember(shown) {
        await reopenPage(page, 'customer', '客户');
        await listed('C102').locator('xpath=..').locator('[data-role="edit"]').click();
        assert.equal(await form.locator('[data-field="credit_limit_cents"]').inputValue(), shown);
      }
      async function save(changes) {
        for (const [field, value] of Object.entries(changes)) await form.locator(`[data-field="${field}"]`).fill(value);
        await page.locator('section.page [data-role="save"]').click();
      }

      await openMember('100');
      const merge = await api('POST', '/api/partners/merge', { target_id: kept.id, source_ids: [member.id] });
      await save({ phone: '555' });
      await formCard.waitFor({ state: 'hidden' });
      assert.equal((await customer(kept.id)).credit_limit_cents, 500000);
      assert.equal((await customer(member.id)).phone, '555');

      await openMember('5000');
      await api('POST', '/api/partners/undo', { log_id: merge.log_id });
      await save({ phone: '666' });
      await formCard.waitFor({ state: 'hidden' });
      assert.equal((await customer(member.id)).credit_limit_cents, 10000);
      assert.equal((await customer(member.id)).phone, '666');
      assert.equal((await customer(kept.id)).credit_limit_cents, 500000);

      await openMember('100');
      await api('POST', '/api/partners/merge', { target_id: kept.id, source_ids: [member.id] });
      await save({ phone: '777', credit_limit_cents: '200' });
      assert.equal(await noticeText(page, 'error'), '该客户的信用额度在表单打开后已变化，请重新打开该记录后再保存');
      assert.equal((await customer(kept.id)).credit_limit_cents, 500000);
      assert.equal((await customer(member.id)).phone, '666');
      await listed('C102').locator('xpath=..', { hasText: '5000.00' }).waitFor();
    });

    test('a customer showing a negative limit stored earlier saves its phone through the form', async () => {
      const old = await create(api, '/api/customers', { code: 'C103', name: '旧额度', credit_limit_cents: 0, status: true });
      const write = spawnSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30)
c.execute("UPDATE partner SET credit_limit_cents = -100 WHERE id = ?", (int(sys.argv[2]),))
c.execute("UPDATE customer SET credit_limit_cents = -100 WHERE id = ?", (int(sys.argv[2]),))
c.commit()`, path.join(session.server.dataDir, 'app.db'), String(old.id)], { encoding: 'utf8' });
      assert.equal(write.status, 0, write.stderr);
      await reopenPage(page, 'customer', '客户');
      await listed('C103').locator('xpath=..').locator('[data-role="edit"]').click();
      const form = page.locator('section.page [data-role="form"]');
      assert.equal(await form.locator('[data-field="credit_limit_cents"]').inputValue(), '-1');
      await form.locator('[data-field="phone"]').fill('888');
      await page.locator('section.page [data-role="save"]').click();
      await page.locator('section.page [data-role="form-card"]').waitFor({ state: 'hidden' });
      const saved = (await api('GET', '/api/customers')).find((c) => c.id === old.id);
      assert.equal(saved.phone, '888');
      assert.equal(saved.credit_limit_cents, -100);
    });
  });
});
