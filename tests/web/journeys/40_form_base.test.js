// A form's base is what it showed, or what its own save stored. A stored draft whose
// approval was refused, or whose save's answer was lost, and which another user changed
// since, is not saved or approved over that change: the next save is refused in words and
// the form keeps its typing. A 用户 form corrected after its own lost save keeps the role
// another administrator gave the account, and 系统参数 tells a box both changed. The print
// template editor names what was typed in a box another administrator changed after its
// own save, and goes on from that save only until it shows what came after. A local draft
// of a new form changed after its lost save booked a document names that document when a
// new tab offers it and restores it. Another
// user's changes are made through the API, beside the page; lost answers are made by
// dropping the answer after the server committed the write.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { whileWorking, reopenPage, openPage } = require('../support/browser');
const { signedInStandalone } = require('../support/session');
const { create, basics, line, document } = require('../support/seed');
const { notice, clearNotice, openEntryPage, setLine, button, answerDialog } = require('../support/documents');
const { pressLosingTheAnswer, pressLearningTheEarlierSave } = require('../support/lost');

const CHANGED_BY_OTHERS = '单据已被他人修改，请刷新后重试';

describe('a form goes on from what it showed or its own save stored', () => {
  let session;
  let page;
  let seed;
  const api = (method, path, body) => session.api(method, path, body);
  const control = (name) => page.locator(`section.page [data-role="${name}"]`);

  // Another user sets every line of draft `id` to `cents`: a new version of the draft.
  async function theirPrice(id, cents) {
    const doc = await api('GET', `/api/documents/${id}`);
    const lines = doc.lines.map((l) => ({
      item_id: l.item_id, qty: l.qty, price_cents: cents, tax_rate_bp: l.tax_rate_bp, price_includes_tax: l.price_includes_tax,
    }));
    const fields = ['doc_type', 'warehouse_id', 'target_warehouse_id', 'doc_date', 'partner_id', 'partner', 'biz_category',
      'salesperson_id', 'remark'];
    const body = Object.fromEntries(fields.map((key) => [key, doc[key]]));
    await api('PUT', `/api/documents/${id}`, { ...body, lines, version: doc.version, save_as_draft: true });
  }

  // Presses `name` and answers the first word the page gives, as "kind text", or "dialog"
  // for a question.
  async function pressTold(name) {
    await clearNotice(page);
    await button(page, name).click();
    const shown = page.locator('#notice:not([hidden])');
    await whileWorking(page, shown.or(page.locator('.confirm-box')));
    if (await page.locator('.confirm-box').count()) return 'dialog';
    return `${(await shown.getAttribute('class')).replace('notice', '').trim()} ${await shown.textContent()}`;
  }

  // Draft `id` as stored: "status price-of-its-first-line remark".
  async function stored(id) {
    const doc = await api('GET', `/api/documents/${id}`);
    return `${doc.status} ${doc.lines[0].price_cents} ${doc.remark}`;
  }

  // Mounts page `key` anew, leaving the form shown before as it is.
  async function remount(key, title) {
    await openEntryPage(page, 'unit', '计量单位');
    await openEntryPage(page, key, title);
  }

  async function openDraft(key, title, draft) {
    await remount(key, title);
    await page.locator('section.page tr[data-id]', { hasText: draft.doc_no }).locator('[data-act="edit"]').click();
    await control('cancel-edit').waitFor();
  }

  before(async () => {
    session = await signedInStandalone('form-base');
    page = session.page;
    seed = await basics(api);
    await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 3, 100)]);
  });

  after(async () => {
    await session?.close();
  });

  test('a sale whose approval was refused, then changed by another user, is refused on 保存并审核 and keeps the typing', async () => {
    const open = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
    const limited = await create(api, '/api/customers', { code: 'C002', name: '街角小店', credit_limit_cents: 100, status: true });
    const cases = [
      {
        why: 'stock', customer: open, first: '5',
        async refused() { await notice(page, 'error', /^库存不足/); },
      },
      {
        why: 'credit', customer: limited, first: '3',
        async refused() { assert.match(await answerDialog(page, '取消'), /^超出客户信用额度：.*。仍要继续审核吗？$/); },
      },
    ];
    for (const c of cases) {
      const draft = await document(api, 'SAL_OUT', seed.warehouse, c.customer, [line(seed.item, 2, 500)], { draft: true });
      await openDraft('sales', '销售出库', draft);
      await setLine(page, 0, { qty: c.first });
      await clearNotice(page);
      await button(page, 'save-approve').click();
      await c.refused();
      assert.equal(await stored(draft.id), 'DRAFT 500 ', c.why);

      await theirPrice(draft.id, 900);
      await setLine(page, 0, { qty: '1' });
      assert.equal(await pressTold('save-approve'), `error ${CHANGED_BY_OTHERS}`, c.why);
      assert.equal(await stored(draft.id), 'DRAFT 900 ', c.why);
      assert.equal(await page.locator('[data-role="lines"] tbody tr').first().locator('[data-col="qty"]').inputValue(), '1', c.why);
    }
  });

  test('a stored draft saved again after its own lost save and another user\'s change is refused, never saved over it', async () => {
    const customer = await create(api, '/api/customers', { code: 'C003', name: '东门商行', credit_limit_cents: 0, status: true });
    const cases = [
      // The form changed after the lost save: the press learns that save, the next one saves.
      { key: 'other-in', title: '其他入库', type: 'OTH_IN', partner: null, press: 'save-draft', learn: 'press' },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', partner: customer, press: 'save-draft', learn: 'press' },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', partner: customer, press: 'save-confirm', learn: 'press' },
      { key: 'sales-orders', title: '销售订单', type: 'SAL_ORDER', partner: customer, press: 'save-confirm', learn: 'refresh' },
      // The form left as it was sent: the press sends it again and approves.
      { key: 'other-in', title: '其他入库', type: 'OTH_IN', partner: null, press: 'save-approve', learn: null },
    ];
    for (const c of cases) {
      const name = `${c.type} ${c.press} ${c.learn}`;
      const draft = await document(api, c.type, seed.warehouse, c.partner, [line(seed.item, 2, 150)], { draft: true });
      await openDraft(c.key, c.title, draft);
      await control('remark').fill('第一次修改');
      await clearNotice(page);
      await pressLosingTheAnswer(page, '**/api/documents/*', () => button(page, c.press).click(), 'PUT');
      await theirPrice(draft.id, 900);

      if (c.learn) await control('remark').fill('第二次修改');
      if (c.learn === 'refresh') {
        await clearNotice(page);
        await control('refresh').click();
        await page.locator('#notice', { hasText: '已由服务器保存' }).waitFor();
      } else if (c.learn === 'press') {
        await pressLearningTheEarlierSave(page, () => button(page, c.press).click());
      }
      assert.equal(await pressTold(c.press), `error ${CHANGED_BY_OTHERS}`, name);
      assert.equal(await stored(draft.id), 'DRAFT 900 第一次修改', name);
      assert.equal(await control('remark').inputValue(), c.learn ? '第二次修改' : '第一次修改', name);
    }
  });

  test('a 用户 form corrected after its own lost save keeps another administrator\'s change, or is refused for one of the same field', async () => {
    const cases = [
      { username: 'op1', theirs: { role: 'viewer' }, refused: false, after: 'viewer 改正后的名称' },
      { username: 'op2', theirs: { display_name: '他人的名称' }, refused: true, after: 'operator 他人的名称' },
    ];
    for (const c of cases) {
      const made = await api('POST', '/api/users',
        { username: c.username, display_name: '操作员', role: 'operator', active: true, password: 'Op-pass-01' });
      const account = async () => (await api('GET', '/api/users')).find((u) => u.id === made.id);
      await remount('users', '用户');
      await page.locator('section.page tr', { hasText: c.username }).locator('[data-action="edit"]').click();
      const name = control('form-card').locator('[data-field="display_name"]');
      await name.fill('第一次的名称');
      await clearNotice(page);
      await pressLosingTheAnswer(page, '**/api/users/*', () => control('save').click(), 'PUT');

      const now = await account();
      const shown = { username: now.username, display_name: now.display_name, role: now.role, active: now.active };
      await api('PUT', `/api/users/${made.id}`, { ...shown, ...c.theirs, base: shown });
      await name.fill('改正后的名称');
      await pressLearningTheEarlierSave(page, () => control('save').click());
      await clearNotice(page);
      await control('save').click();
      if (c.refused) {
        await notice(page, 'error', /在表单打开后已被修改/);
        assert.equal(await name.inputValue(), '改正后的名称', c.username);
      } else {
        await control('form-card').waitFor({ state: 'hidden' });
      }
      const stored = await account();
      assert.equal(`${stored.role} ${stored.display_name}`, c.after, c.username);
    }
  });

  test('an item form corrected after its own lost save of its barcodes goes on from the list that save stored', async () => {
    const made = await create(api, '/api/items', { code: 'I40', name: '可乐', unit_id: 1 });
    const stored = async () => (await api('GET', '/api/items')).find((i) => i.id === made.id);
    await api('PUT', `/api/items/${made.id}/barcodes`, { barcodes: ['690001'] });
    await remount('item', '商品');
    await page.locator('section.page tbody tr', { hasText: 'I40' }).locator('[data-role="edit"]').click();
    const card = control('form-card');
    await card.waitFor();
    await card.locator('[data-role="add-barcode"]').click();
    await card.locator('[data-role="barcode"]').last().fill('690002');
    await clearNotice(page);
    await pressLosingTheAnswer(page, '**/api/items/*', () => control('save').click(), 'PUT');

    const { id, ...fields } = await stored();
    await api('PUT', `/api/items/${id}`, { ...fields, name: '可乐 330ml' });
    await card.locator('[data-role="add-barcode"]').click();
    await card.locator('[data-role="barcode"]').last().fill('690003');
    await pressLearningTheEarlierSave(page, () => control('save').click());
    await clearNotice(page);
    await control('save').click();
    await card.waitFor({ state: 'hidden' });
    const now = await stored();
    assert.equal(now.name, '可乐 330ml');
    assert.deepEqual(now.barcodes, ['690001', '690002', '690003']);
  });

  test('系统参数 corrected after its own lost save tells a box another administrator changed, and saves one nobody else did', async () => {
    const form = () => page.locator('section.page form[data-role="settings"]');
    const box = (name) => form().locator(`[data-field="${name}"]`);
    const submit = () => form().locator('button[type="submit"]').click();
    const cases = [
      {
        theirs: { name: '他人的名称' },
        told: '此前的提交已由服务器保存；系统参数「公司名称」（你输入的「改正后的名称」）在该次保存后已被他人修改，页面已显示现在的值，之后在其中的输入未保存，请核对后再保存',
        after: '他人的名称 0571-0000',
      },
      { theirs: { phone: '0571-1111' }, told: null, after: '改正后的名称 0571-1111' },
    ];
    for (const c of cases) {
      const before = await api('GET', '/api/settings');
      const { cost_basis_changed_at: _, ...values } = before;
      await api('PUT', '/api/settings', { ...values, company: { ...before.company, name: '原名称', phone: '0571-0000' }, base: before });
      await remount('settings', '系统参数');
      await box('company_name').fill('第一次的名称');
      await clearNotice(page);
      await pressLosingTheAnswer(page, '**/api/settings', submit, 'PUT');

      const now = await api('GET', '/api/settings');
      const { cost_basis_changed_at: __, ...shown } = now;
      await api('PUT', '/api/settings', { ...shown, company: { ...now.company, ...c.theirs }, base: now });
      await box('company_name').fill('改正后的名称');
      // Every notice the press shows, so that words shown before the page knows which
      // boxes keep the typing (and replaced once it does) are caught too.
      await page.evaluate(() => {
        const el = document.getElementById('notice');
        window.shownNotices = [];
        new MutationObserver(() => { if (!el.hidden && el.textContent) window.shownNotices.push(el.textContent); })
          .observe(el, { childList: true, characterData: true, subtree: true, attributes: true });
      });
      const words = await pressLearningTheEarlierSave(page, submit);
      if (c.told) {
        assert.deepEqual([...new Set(await page.evaluate(() => window.shownNotices))], [c.told]);
        assert.equal(words, c.told);
        assert.equal(await box('company_name').inputValue(), '他人的名称');
      } else {
        assert.equal(await box('company_name').inputValue(), '改正后的名称');
      }
      await clearNotice(page);
      await submit();
      await notice(page, 'ok', '系统参数已保存');
      const company = (await api('GET', '/api/settings')).company;
      assert.equal(`${company.name} ${company.phone}`, c.after);
    }
  });

  test('the template editor after its own lost save keeps another administrator\'s change, naming a box both changed, and never saves over a later one', async () => {
    const [target] = await api('GET', '/api/print/targets');
    const editor = (name) => page.locator(`section.page [data-role="${name}"]`);
    const storedTemplate = async (id) => {
      const t = await api('GET', `/api/print-templates/${id}`);
      return `${t.header_text} ${t.footer_text}`;
    };
    // Another administrator changes template `id`, sending it whole with the version read.
    async function theirTemplate(id, changes) {
      const { id: _, updated_at: __, updated_by: ___, created_at: ____, created_by: _____, ...t } =
        await api('GET', `/api/print-templates/${id}`);
      await api('PUT', `/api/print-templates/${id}`, { ...t, ...changes });
    }
    const cases = [
      {
        // Both changed the header after the lost save: the stored one shows, the typed one is named.
        code: 'TPL-BOTH', theirs: { header_text: '他人的页眉' }, later: null,
        told: /^已按模板现在保存的内容（含你此前已保存的修改）更新编辑器：「页眉文本」（你输入的「之后的页眉」）在你此前保存后也被他人修改/,
        header: '他人的页眉', refused: false, after: '他人的页眉 第一次的页脚',
      },
      {
        // Another administrator changed the footer the lost save wrote, and a third put it
        // back after the editor showed the change: that last change is refused, not saved over.
        code: 'TPL-BACK', theirs: { footer_text: '他人的页脚' }, later: { footer_text: '第一次的页脚' },
        told: /^已按模板现在保存的内容（含你此前已保存的修改）更新编辑器，你的改动已保留/,
        header: '之后的页眉', refused: true, after: '之后的页眉 第一次的页脚',
      },
    ];
    for (const c of cases) {
      const tmpl = await api('POST', '/api/print-templates', {
        name: `模板 ${c.code}`, code: c.code, target_type: target.type, target_key: target.key, margin_mm: 12,
        header_text: '原页眉', footer_text: '原页脚', columns: target.builtin.columns,
      });
      await reopenPage(page, 'print-templates', '打印模板');
      await page.locator('section.page table[data-table="templates"] tr', { hasText: c.code }).locator('[data-action="edit"]').click();
      await editor('editor').waitFor();
      await editor('footer_text').fill('第一次的页脚');
      await clearNotice(page);
      await pressLosingTheAnswer(page, '**/api/print-templates/*', () => editor('save').click(), 'PUT');

      await theirTemplate(tmpl.id, c.theirs);
      await editor('header_text').fill('之后的页眉');
      await clearNotice(page);
      await editor('save').click();
      await notice(page, 'ok', c.told);
      assert.equal(await editor('header_text').inputValue(), c.header, c.code);
      if (c.later) await theirTemplate(tmpl.id, c.later);

      await clearNotice(page);
      await editor('save').click();
      if (c.refused) {
        await notice(page, 'error', '模板已被其他人修改，请刷新后重试');
        assert.equal(await storedTemplate(tmpl.id), '原页眉 第一次的页脚', c.code);
        assert.equal(await editor('header_text').inputValue(), '之后的页眉', c.code);
        // The way on: 刷新 takes the template as stored now, keeping the typing.
        await clearNotice(page);
        await editor('refresh').click();
        await notice(page, 'ok', /^已按模板现在保存的内容更新编辑器，你的改动已保留/);
        await clearNotice(page);
        await editor('save').click();
      }
      await notice(page, 'ok', '模板已保存');
      assert.equal(await storedTemplate(tmpl.id), c.after, c.code);
    }
  });

  test('a new form changed after its lost save booked a document leaves a local draft that a new tab offers naming that document', async () => {
    await create(api, '/api/customers', { code: 'C009', name: '西街百货', credit_limit_cents: 0, status: true });
    const qty = (row) => page.locator('section.page [data-role="lines"] tbody tr').first().locator(row);
    const cases = [
      {
        key: 'other-in', title: '其他入库', press: 'save-approve',
        async fill(n) { await setLine(page, 0, { item: 'I001 螺丝', qty: n, price: '1.00' }); },
        async change(n) { await setLine(page, 0, { qty: n }); },
        async restored() { return qty('[data-col="qty"]').inputValue(); },
      },
      {
        key: 'sales-orders', title: '销售订单', press: 'save-confirm',
        async fill(n) {
          await control('partner').selectOption({ label: 'C009 西街百货' });
          await control('lines').locator('tr').first().locator('[data-role="qty"]').fill(n);
          await control('lines').locator('tr').first().locator('[data-role="price"]').fill('1');
        },
        async change(n) { await control('lines').locator('tr').first().locator('[data-role="qty"]').fill(n); },
        async restored() { return control('lines').locator('tr').first().locator('[data-role="qty"]').inputValue(); },
      },
    ];
    for (const c of cases) {
      await openEntryPage(page, 'unit', '计量单位');
      await openEntryPage(page, c.key, c.title);
      await c.fill('3');
      await clearNotice(page);
      await pressLosingTheAnswer(page, '**/api/documents', () => button(page, c.press).click(), 'POST');
      await c.change('5');
      const learnt = await pressLearningTheEarlierSave(page, () => button(page, c.press).click());
      const booked = learnt.match(/^此前的提交已由服务器保存为 (\S+?)[；，]/)[1];

      // The tab is closed: the page writes its local draft as it goes.
      await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
      const tab = await session.context.newPage();
      await page.close();
      page = tab;
      await page.goto(session.server.origin);
      await page.locator('section.page h2').first().waitFor();
      const opening = openPage(page, c.key, c.title);
      const question = await answerDialog(page, '恢复');
      await opening;
      assert.match(question, new RegExp(`^发现「${c.title}」未提交的本地草稿（保存于 \\d{2}-\\d{2} \\d{2}:\\d{2}）：` +
        `此前的提交已由服务器保存为 ${booked}，草稿中是其后所做的修改，尚未保存，恢复后再次保存即作为新的提交。是否恢复？$`), c.key);
      await notice(page, 'ok', `已恢复本地草稿，可继续填写；此前的提交已由服务器保存为 ${booked}，草稿中是其后所做的修改，尚未保存，恢复后再次保存即作为新的提交`);
      assert.equal(await c.restored(), '5', c.key);
    }
  });
});
