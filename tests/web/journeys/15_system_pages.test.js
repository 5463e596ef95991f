// The system pages over the real server: users with the built-in administrator's limits,
// the audit log's readable details and filters, the settings with the cost basis read
// back, and the print template editor with its layout hint and paper presets.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { noticeText, reopenPage, rowTexts, whileWorking } = require('../support/browser');
const { signedInStandalone, sessionPage, onlyPermissions } = require('../support/session');
const { create } = require('../support/seed');

const READ_ONLY = ['user.read', 'audit.read', 'setting.read', 'print.template.read', 'stock.read', 'finance.read'];

describe('system pages', () => {
  let session;
  let page;
  const sent = [];

  const api = (method, path, body) => session.api(method, path, body);
  const control = (name, on = page) => on.locator(`section.page [data-role="${name}"]`);
  const rows = (key, on = page) => on.locator(`section.page table[data-table="${key}"] tbody tr`);
  const dialog = () => page.locator('.confirm-box');

  // The page `key` for a read-only user, in a context of its own with this session's cookie.
  async function readOnlyPage(key, title) {
    const own = await sessionPage(session, (context) => context.route('**/api/me', onlyPermissions(READ_ONLY)));
    await own.page.goto(`${session.server.origin}/#/${key}`);
    await own.page.locator('section.page h2', { hasText: title }).waitFor();
    return own;
  }

  function lastSent(method, pathname) {
    return sent.filter((r) => r.method === method && r.url.pathname === pathname).at(-1);
  }

  before(async () => {
    session = await signedInStandalone('system', (watched) => {
      watched.on('request', (request) => {
        const url = new URL(request.url());
        if (!url.pathname.startsWith('/api/')) return;
        let body = null;
        try { body = JSON.parse(request.postData()); } catch { body = null; }
        sent.push({ method: request.method(), url, body });
      });
    });
    page = session.page;
  });

  after(async () => {
    await session?.close();
  });

  describe('users', () => {
    const userRow = (name) => rows('users').filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${name}$`) }) });
    const field = (name) => page.locator(`section.page [data-field="${name}"]`);

    test('the built-in administrator keeps its name, role and state; only its display name changes', async () => {
      await reopenPage(page, 'users', '用户');
      const admin = userRow('admin');
      for (const action of ['toggle', 'delete']) {
        const button = admin.locator(`[data-action="${action}"]`);
        assert.equal(await button.isDisabled(), true);
        assert.equal(await button.getAttribute('title'), '内置管理员不能停用、删除或降级');
      }
      assert.match(await admin.locator('td').nth(3).textContent(), /内置账号，不可停用或删除/);

      await admin.locator('[data-action="edit"]').click();
      for (const name of ['username', 'role', 'active']) assert.equal(await field(name).isDisabled(), true);
      await field('display_name').fill('老板');
      await control('save').click();
      await userRow('admin').locator('td', { hasText: '老板' }).waitFor();
      const put = lastSent('PUT', `/api/users/${await admin.getAttribute('data-id')}`);
      assert.deepEqual(put.body, { username: 'admin', display_name: '老板', role: 'admin', active: true,
        base: { username: 'admin', display_name: '管理员', role: 'admin', active: true } });
    });

    test('a new account starts as 只读 and 启用 and needs its initial password', async () => {
      await page.locator('section.page [data-role="new"]').click();
      assert.equal(await field('role').locator('option:checked').textContent(), '只读');
      assert.equal(await field('active').isChecked(), true);
      await field('username').fill('clerk');
      await control('save').click();
      assert.equal(await noticeText(page, 'error'), '请填写初始口令');
      await field('password').fill('clerk-pass-1');
      await control('save').click();
      await userRow('clerk').waitFor();
      assert.deepEqual((await rowTexts(userRow('clerk'))).slice(2, 4), ['只读', '启用']);
      assert.equal(lastSent('POST', '/api/users').body.role, 'viewer');
    });

    test('the row actions: an empty reset password is refused, 停用 and 删除 act on the account', async () => {
      const clerk = userRow('clerk');
      await clerk.locator('[data-action="password"]').click();
      await control('save').click();
      assert.equal(await noticeText(page, 'error'), '口令不能为空');
      await control('cancel').click();

      await clerk.locator('[data-action="toggle"]').click();
      await clerk.locator('td:nth-child(4)', { hasText: '停用' }).waitFor();
      assert.equal(await clerk.locator('[data-action="toggle"]').textContent(), '启用');

      await clerk.locator('[data-action="delete"]').click();
      assert.equal(await dialog().locator('.confirm-text').textContent(), '确认删除用户 clerk？该账号会立即退出登录。');
      await dialog().locator('button', { hasText: '确定' }).click();
      await clerk.waitFor({ state: 'detached' });
    });

    test('a role unknown to the page is shown as its code and kept when the account is saved', async () => {
      const auditor = { id: 77, username: 'audit1', display_name: '审计', role: 'auditor', active: true,
        created_at: '2026-03-01 09:00:00', updated_at: '' };
      let put = null;
      // The save's answer stands for the server's: it names this database and the id.
      const database = await page.evaluate(() => fetch('/api/health').then((answer) => answer.json()).then((h) => h.database_id));
      await page.route((url) => url.pathname.startsWith('/api/users'), async (route) => {
        if (route.request().method() === 'PUT') {
          put = route.request().postDataJSON();
          const headers = { 'X-Request-Seen': route.request().headers()['x-request-id'], 'X-Vantri-Database': database };
          return route.fulfill({ json: auditor, headers });
        }
        const response = await route.fetch();
        return route.fulfill({ response, json: [...(await response.json()), auditor] });
      });
      try {
        await reopenPage(page, 'users', '用户');
        const row = userRow('audit1');
        assert.deepEqual((await rowTexts(row)).slice(2, 5), ['auditor', '启用', '2026-03-01 09:00:00']);
        await row.locator('[data-action="edit"]').click();
        assert.equal(await field('role').inputValue(), 'auditor');
        await field('display_name').fill('审计员');
        await control('save').click();
        await page.locator('section.page [data-role="form-card"]').waitFor({ state: 'hidden' });
        assert.deepEqual(put, { username: 'audit1', display_name: '审计员', role: 'auditor', active: true,
          base: { username: 'audit1', display_name: '审计', role: 'auditor', active: true } });
      } finally {
        await page.unrouteAll({ behavior: 'wait' });
      }
    });

    test('without user writing there is no 新建用户 and no row action', async () => {
      const own = await readOnlyPage('users', '用户');
      try {
        await rows('users', own.page).first().waitFor();
        assert.equal(await control('new', own.page).count(), 0);
        assert.equal(await rows('users', own.page).locator('button').count(), 0);
      } finally {
        await own.context.close();
      }
    });
  });

  describe('audit log', () => {
    let fixture = null;
    let accountsFail = false;

    before(async () => {
      await session.context.route((url) => url.pathname === '/api/audit-logs', (route) => (fixture ? route.fulfill({ json: fixture }) : route.continue()));
      await session.context.route('**/api/fund-accounts', (route) => (accountsFail ? route.fulfill({ status: 500, json: {} }) : route.continue()));
    });

    test('a payment from a fund account reads as one line with the account name, once the names arrive', async () => {
      const supplier = await create(api, '/api/suppliers', { code: 'S001', name: '五金批发', status: true });
      const [cash] = await api('GET', '/api/fund-accounts');
      await api('POST', '/api/settlements', {
        direction: -1, partner_key: `S:${supplier.id}`, partner_name: supplier.name, amount_cents: 123456,
        account_id: cash.id, method: 'CASH', allocations: [],
      });
      // The account names are held back until the log is drawn.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/api/fund-accounts', async (route) => {
        await held;
        await route.continue();
      });
      try {
        await reopenPage(page, 'audit', '审计日志');
        const payment = rows('audit').filter({ hasText: '核销单' }).first();
        const summary = payment.locator('td').last();
        await summary.filter({ hasText: `账户 #${cash.id}` }).waitFor();
        release();
        await summary.filter({ hasText: `账户 ${cash.name}` }).waitFor();
        assert.equal(await summary.textContent(), `付款 · 金额 1,234.56 元 · 账户 ${cash.name}`);
        assert.equal(await payment.locator('td').nth(4).textContent(), '新建');
      } finally {
        release();
        await page.unrouteAll({ behavior: 'wait' });
      }
    });

    test('a blank 操作人 sends no actor; a name is sent trimmed', async () => {
      const filter = (name) => page.locator(`section.page [data-filter="${name}"]`);
      const query = async (actor) => {
        await filter('actor').fill(actor);
        const [request] = await Promise.all([
          page.waitForRequest((r) => new URL(r.url()).pathname === '/api/audit-logs'),
          page.locator('section.page form button[type="submit"]').click(),
        ]);
        return new URL(request.url()).searchParams;
      };
      const blank = await query('   ');
      assert.equal(blank.has('actor'), false);
      assert.equal(blank.get('page'), '1');
      assert.equal(blank.get('page_size'), '50');
      assert.equal((await query(' admin ')).get('actor'), 'admin');
      await page.locator('section.page [data-role="reset"]').click();
      assert.equal(await filter('actor').inputValue(), '');
    });

    test('details of known shapes are translated, anything else is shown unchanged', async () => {
      const cases = [
        [{ entity: 'document', action: 'approve', detail: '{"doc_type":"SAL_OUT_REVERSE"}' }, '销售出库回冲'],
        [{ entity: 'document', action: 'approve', detail: '{"doc_type":"PUR_IN","qty":"3","amount_cents":150000}' },
          '采购入库 · 数量 3 · 金额 1,500.00 元'],
        [{ entity: 'document', action: 'reverse', detail: '' }, '红字回冲'],
        [{ entity: 'document', action: 'delete', detail: '' }, '—'],
        [{ entity: 'document', action: 'convert_order', detail: '{"out_doc_no":"XSCK-1","qty":"2"}' }, '转出库 XSCK-1 · 数量 2'],
        [{ entity: 'settlement', action: 'create', detail: '{"direction":-1,"amount_cents":123456,"account_id":3}' },
          '付款 · 金额 1,234.56 元 · 账户 #3'],
        [{ entity: 'settlement', action: 'create', detail: '{"direction":1,"amount_cents":100,"account_id":0}' },
          '收款 · 金额 1.00 元 · 账户 未指定'],
        [{ entity: 'settlement', action: 'reverse', detail: '{"reverses":"FK-7"}' }, '原单 FK-7（红字冲回）'],
        [{ entity: 'user', action: 'role_change', detail: '{"from":"viewer","to":"boss"}' }, '角色从 只读 改为 boss'],
        [{ entity: 'user', action: 'update', detail: '{"role":"operator","active":false}' }, '角色 操作员 · 停用'],
        [{ entity: 'user', action: 'update', detail: '{"note":1}' }, '{"note":1}'],
        [{ entity: 'setting', action: 'update', entity_no: 'company_phone', detail: '{"from":"","to":"0571-1"}' },
          '联系电话从 未设置 改为 0571-1'],
        [{ entity: 'setting', action: 'update', entity_no: '', detail: '{"from":"a","to":null}' }, '参数从 a 改为 未设置'],
        [{ entity: 'item', action: 'create', detail: '新增商品 <b>' }, '新增商品 <b>'],
        [{ entity: 'item', action: 'import', detail: '[1,2]' }, '[1,2]'],
      ];
      fixture = {
        total: 120, page: 1, page_size: 50,
        items: cases.map(([row], i) => ({ at: `2026-03-01 10:00:${String(i).padStart(2, '0')}`, actor: 'admin',
          entity_id: i, entity_no: '', client_ip: '', request_id: '', ...row })),
      };
      accountsFail = true;
      try {
        await reopenPage(page, 'audit', '审计日志');
        await control('page-text').filter({ hasText: '第 1 / 3 页 · 共 120 条' }).waitFor();
        const shown = await rows('audit').evaluateAll((trs) => trs.map((tr) => tr.lastElementChild.textContent));
        assert.deepEqual(shown, cases.map(([, text]) => text));
        const first = await rowTexts(rows('audit').first());
        assert.deepEqual(first.slice(2, 7), ['单据', '—', '审核', '—', '—']);
        assert.equal(await rows('audit').nth(7).locator('td').nth(4).textContent(), '反核销');
        assert.equal(await control('prev').isDisabled(), true);
        assert.equal(await control('next').isDisabled(), false);
        const [next] = await Promise.all([
          page.waitForRequest((r) => new URL(r.url()).pathname === '/api/audit-logs'),
          control('next').click(),
        ]);
        assert.equal(new URL(next.url()).searchParams.get('page'), '2');
      } finally {
        fixture = null;
        accountsFail = false;
      }
    });

    test('导出 CSV downloads the filtered log', async () => {
      await reopenPage(page, 'audit', '审计日志');
      await page.locator('section.page [data-filter="entity"]').selectOption('settlement');
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.locator('section.page [data-export="csv"]').click(),
      ]);
      assert.equal(await noticeText(page, 'ok'), '已导出 CSV');
      assert.match(download.suggestedFilename(), /^audit-logs-\d{8}\.csv$/);
      const exportUrl = sent.filter((r) => r.url.pathname === '/api/audit-logs/export').at(-1)?.url;
      assert.equal(exportUrl?.searchParams.get('entity'), 'settlement');
    });
  });

  describe('settings', () => {
    test('switching the cost basis to NET reads back the switch time of the server', async () => {
      await reopenPage(page, 'settings', '系统参数');
      const field = (name) => page.locator(`section.page [data-field="${name}"]`);
      assert.equal(await control('cost-state').textContent(), '当前：含税价；尚未切换过口径，只影响新审核单据');
      assert.equal(await control('negative-state').textContent(), '当前：关闭（出库超库存会被拒绝）');
      await field('allow_negative_stock').check();
      assert.equal(await control('negative-state').textContent(), '当前：开启（出库超库存会形成负结存）');
      await field('allow_negative_stock').uncheck();
      await field('company_name').fill('  岚跃商行  ');
      await field('cost_basis').selectOption('NET');
      await page.locator('section.page button[type="submit"]').click();
      assert.equal(await noticeText(page, 'ok'), '系统参数已保存');
      const stored = await api('GET', '/api/settings');
      assert.equal(stored.cost_basis, 'NET');
      assert.equal(stored.company.name, '岚跃商行');
      assert.ok(stored.cost_basis_changed_at);
      // The notice comes first; the page then reads the settings again and draws the line.
      const switched = `当前：不含税净额；切换于 ${stored.cost_basis_changed_at}，只影响新审核单据`;
      await whileWorking(page, control('cost-state').filter({ hasText: switched }));
      assert.equal(await control('cost-state').textContent(), switched);
      assert.equal(await page.locator('section.page [data-role="remember"]').count(), 0);
    });

    test('a refusal of the server shows its message and changes nothing', async () => {
      await reopenPage(page, 'settings', '系统参数');
      const field = (name) => page.locator(`section.page [data-field="${name}"]`);
      await field('session_idle_minutes').fill('720');
      await field('session_absolute_hours').fill('12');
      await page.locator('section.page button[type="submit"]').click();
      assert.equal(await noticeText(page, 'error'), '会话绝对上限必须大于空闲超时');
      assert.equal((await api('GET', '/api/settings')).session_idle_minutes, 30);
    });

    test('missing or zero session limits show the defaults', async () => {
      for (const limits of [{}, { session_idle_minutes: 0, session_absolute_hours: 0 }]) {
        await page.route('**/api/settings', (route) => route.fulfill({ json: { company: {}, cost_basis: 'INCLUSIVE', ...limits } }));
        try {
          await reopenPage(page, 'settings', '系统参数');
          assert.equal(await page.locator('section.page [data-field="session_idle_minutes"]').inputValue(), '30');
          assert.equal(await page.locator('section.page [data-field="session_absolute_hours"]').inputValue(), '12');
        } finally {
          await page.unroute('**/api/settings');
        }
      }
    });

    test('a read-only user sees every field disabled and no 保存', async () => {
      const own = await readOnlyPage('settings', '系统参数');
      try {
        const fields = own.page.locator('section.page [data-field]');
        await fields.first().waitFor();
        assert.deepEqual([...new Set(await fields.evaluateAll((els) => els.map((el) => el.disabled)))], [true]);
        assert.equal(await own.page.locator('section.page button[type="submit"]').count(), 0);
        await own.page.locator('section.page', { hasText: '当前角色只读' }).waitFor();
      } finally {
        await own.context.close();
      }
    });
  });

  describe('print templates', () => {
    let target;

    // Shows the first `count` columns at 20 mm and hides the rest.
    async function twentyMillimetres(count) {
      const lines = page.locator('section.page [data-role="columns"] tr[data-index]');
      const total = await lines.count();
      for (let i = 0; i < total; i += 1) {
        const tr = lines.nth(i);
        await tr.locator('[data-col="visible"]').setChecked(i < count);
        await tr.locator('[data-col="width_mm"]').fill(i < count ? '20' : '0');
      }
    }

    before(async () => {
      const targets = await api('GET', '/api/print/targets');
      target = targets.find((t) => t.columns.length >= 12);
      assert.ok(target, 'a print target with twelve columns');
    });

    test('the layout hint: eight 20 mm columns fit A4, twelve scale to 77%, an automatic column counts 18 mm', async () => {
      await reopenPage(page, 'print-templates', '打印模板');
      await control('new').click();
      await control('target').selectOption(`${target.type}|${target.key}`);
      assert.equal(await control('paper').inputValue(), 'A4');
      assert.equal(await control('margin_mm').inputValue(), '12');
      const pageNo = ' 页码随打印引擎而定；网络版可在浏览器打印对话框勾选页眉和页脚。';
      await twentyMillimetres(8);
      assert.equal(await control('hint').textContent(), `可打印宽 186mm，当前可见列合计 160mm。 宽度足够，按 100% 输出。${pageNo}`);
      await twentyMillimetres(12);
      assert.equal(await control('hint').textContent(), `可打印宽 186mm，当前可见列合计 240mm。 将按 77% 缩放，字号约 7.7pt。${pageNo}`);
      await control('show_page_no').uncheck();
      await page.locator('section.page [data-role="columns"] [data-col="width_mm"]').first().fill('0');
      assert.equal(await control('hint').textContent(), '可打印宽 186mm，当前可见列合计 238mm。 将按 78% 缩放，字号约 7.8pt。');
      await control('scale_mode').selectOption('ORIGINAL');
      assert.equal(await control('hint').textContent(), '可打印宽 186mm，当前可见列合计 238mm。 原始尺寸，超出 52mm，打印/导出前会提示改横向或精简列。');

      await control('reset-columns').click();
      assert.equal(await noticeText(page, 'ok'), '已按内置默认重置列');
      const widths = await page.locator('section.page [data-role="columns"] [data-col="width_mm"]').evaluateAll((els) => els.map((el) => Number(el.value)));
      assert.deepEqual(widths, target.builtin.columns.map((c) => c.width_mm));
      await control('cancel').click();
    });

    test('a dot-matrix preset is stored as CUSTOM paper and shown as the preset again', async () => {
      await control('new').click();
      await control('target').selectOption(`${target.type}|${target.key}`);
      await control('paper').selectOption('241x93');
      assert.equal(await control('paper_kind').inputValue(), 'CONTINUOUS');
      assert.equal(await control('paper_width_mm').isVisible(), false);
      await control('name').fill(' 针式出库单 ');
      await control('code').fill('DOT93');
      await control('save').click();
      await page.locator('#notice.ok', { hasText: '模板已创建' }).waitFor();
      const body = lastSent('POST', '/api/print-templates').body;
      assert.deepEqual([body.name, body.page_size, body.paper_width_mm, body.paper_height_mm, body.paper_kind],
        ['针式出库单', 'CUSTOM', 241, 93, 'CONTINUOUS']);
      assert.deepEqual(Object.keys(body), ['name', 'code', 'target_type', 'target_key', 'page_size', 'orientation', 'paper_kind',
        'scale_mode', 'paper_width_mm', 'paper_height_mm', 'margin_mm', 'font_size_pt', 'header_text', 'footer_text',
        'show_page_no', 'is_default', 'active', 'columns']);

      const row = rows('templates').filter({ hasText: 'DOT93' });
      await row.waitFor();
      assert.deepEqual((await rowTexts(row)).slice(2, 5), [target.name, '—', '启用']);
      await row.locator('[data-action="edit"]').click();
      assert.equal(await control('paper').inputValue(), '241x93');
      assert.equal(await control('target').isDisabled(), true);
      await control('cancel').click();
    });

    test('a template changed meanwhile is refused and the editor stays open', async () => {
      const [stored] = (await api('GET', '/api/print-templates')).filter((t) => t.code === 'DOT93');
      await rows('templates').filter({ hasText: 'DOT93' }).locator('[data-action="edit"]').click();
      const { id, version, ...rest } = stored;
      await api('PUT', `/api/print-templates/${id}`, { ...rest, name: '别人改过', version });
      await control('name').fill('我的修改');
      await control('save').click();
      assert.equal(await noticeText(page, 'error'), '模板已被其他人修改，请刷新后重试');
      assert.equal(await control('editor').isVisible(), true);
      await control('cancel').click();
    });

    test('设为默认 and 删除 act on the listed template', async () => {
      await control('refresh').click();
      const row = rows('templates').filter({ hasText: 'DOT93' });
      await row.locator('[data-action="default"]').click();
      assert.equal(await noticeText(page, 'ok'), '已设为默认模板');
      await row.locator('td', { hasText: '是' }).waitFor();
      assert.equal(await row.locator('[data-action="default"]').count(), 0);
      await row.locator('[data-action="delete"]').click();
      assert.match(await dialog().locator('.confirm-text').textContent(), /^确认删除模板「别人改过」？删除后该目标回退到内置默认。$/);
      await dialog().locator('button', { hasText: '确定' }).click();
      await rows('templates').filter({ hasText: '还没有模板' }).waitFor();
    });
  });
});
