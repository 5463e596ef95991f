// A catalogue of more than a thousand items: a line's item list box shows its chosen item
// at once and offers every item by the time it is pressed, focused or typed in, so the
// mouse and the keyboard choose among all of them; lines filled from a stored draft keep
// their items, on receipts as on orders.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { signedInStandalone } = require('../support/session');
const { openPage } = require('../support/browser');
const { openEntryPage, line, setLine, button, notice, listRow } = require('../support/documents');

const ITEMS = 1020;

describe('long item lists', () => {
  let session;
  let page;
  const api = (method, path, body) => session.api(method, path, body);
  const items = [];
  const label = (i) => `K${String(i).padStart(4, '0')} 配件${i}`;
  const itemSelect = (index) => line(page, index).locator('[data-col="item"]');

  async function openReceipt() {
    await openEntryPage(page, 'purchase', '采购入库');
    await page.locator('[data-role="partner-select"]').selectOption({ label: 'S001 远航五金' });
  }

  before(async () => {
    session = await signedInStandalone('long-item-lists');
    page = session.page;
    await api('POST', '/api/suppliers', { code: 'S001', name: '远航五金' });
    let next = 0;
    async function worker() {
      while (next < ITEMS) {
        const i = next;
        next += 1;
        // The last item has its own tax rate, so a line shows that it was chosen.
        items[i] = await api('POST', '/api/items', { code: `K${String(i).padStart(4, '0')}`, name: `配件${i}`, tax_rate_bp: i === ITEMS - 1 ? 650 : 1300 });
      }
    }
    await Promise.all(Array.from({ length: 8 }, worker));
  });

  after(async () => {
    await session?.close();
  });

  // Clicks `saveButton` and answers the lines of the document it stored with `method`, as
  // [item id, quantity].
  async function savedLines(saveButton, method) {
    const answer = page.waitForResponse((r) => /\/api\/documents(\/\d+)?$/.test(new URL(r.url()).pathname) && r.request().method() === method);
    await saveButton.click();
    const response = await answer;
    const id = method === 'POST' ? (await response.json()).id : Number(new URL(response.url()).pathname.split('/').pop());
    const stored = await api('GET', `/api/documents/${id}`);
    return stored.lines.map((l) => [l.item_id, l.qty]);
  }

  test('a line shows its chosen item and, once pressed, offers every item; the items chosen are saved', async () => {
    await openReceipt();
    assert.equal(await itemSelect(0).locator('option:checked').textContent(), label(0));
    await itemSelect(0).click();
    assert.equal(await itemSelect(0).locator('option').count(), ITEMS);
    assert.equal(await itemSelect(0).inputValue(), String(items[0].id));
    await page.keyboard.press('Escape');
    await setLine(page, 0, { item: label(ITEMS - 1), qty: '2', price: '1' });
    assert.equal(await line(page, 0).locator('[data-col="rate"]').inputValue(), '6.5');

    await button(page, 'add-line').click();
    assert.equal(await itemSelect(1).locator('option:checked').textContent(), label(0));
    await setLine(page, 1, { qty: '3', price: '1' });
    assert.deepEqual(await savedLines(button(page, 'save-approve'), 'POST'), [[items[ITEMS - 1].id, '2'], [items[0].id, '3']]);
    await notice(page, 'ok', /^已保存并审核：/);
  });

  test('a line reached with Tab takes an item typed by its code, and arrows move among all items', async () => {
    await openReceipt();
    await page.locator('[data-role="remark"]').focus();
    await page.keyboard.press('Tab');
    assert.equal(await itemSelect(0).evaluate((select) => document.activeElement === select), true);
    await page.keyboard.type(`K${ITEMS - 2}`);
    assert.equal(await itemSelect(0).inputValue(), String(items[ITEMS - 2].id));
    await page.keyboard.press('ArrowDown');
    assert.equal(await itemSelect(0).inputValue(), String(items[ITEMS - 1].id));
    assert.equal(await line(page, 0).locator('[data-col="rate"]').inputValue(), '6.5');
    await setLine(page, 0, { qty: '1', price: '1' });
    assert.deepEqual(await savedLines(button(page, 'save-approve'), 'POST'), [[items[ITEMS - 1].id, '1']]);
  });

  test('an edited draft shows its stored items, which stay chosen once the list box fills', async () => {
    await openReceipt();
    await setLine(page, 0, { item: label(ITEMS - 1), qty: '4', price: '1' });
    await button(page, 'save-draft').click();
    const docNo = (await notice(page, 'ok', /^已存为草稿：/)).replace('已存为草稿：', '');
    assert.equal(await itemSelect(0).locator('option:checked').textContent(), label(0));

    await listRow(page, docNo).locator('button', { hasText: '编辑' }).click();
    await notice(page, 'ok', `正在编辑草稿 ${docNo}`);
    assert.equal(await itemSelect(0).locator('option:checked').textContent(), label(ITEMS - 1));
    await itemSelect(0).focus();
    assert.equal(await itemSelect(0).locator('option').count(), ITEMS);
    assert.equal(await itemSelect(0).inputValue(), String(items[ITEMS - 1].id));
    await setLine(page, 0, { qty: '5' });
    assert.deepEqual(await savedLines(button(page, 'save-draft'), 'PUT'), [[items[ITEMS - 1].id, '5']]);
  });

  test('an order line offers every item once focused and saves the one chosen', async () => {
    await openPage(page, 'purchase-orders', '采购订单');
    const control = (name) => page.locator(`section.page [data-role="${name}"]`);
    const select = control('lines').locator('tr').first().locator('[data-role="item"]');
    assert.equal(await select.locator('option:checked').textContent(), label(0));
    await select.focus();
    assert.equal(await select.locator('option').count(), ITEMS);
    await select.selectOption({ label: label(ITEMS - 1) });
    await control('lines').locator('tr').first().locator('[data-role="qty"]').fill('6');
    await control('lines').locator('tr').first().locator('[data-role="price"]').fill('1');
    assert.deepEqual(await savedLines(control('save-draft'), 'POST'), [[items[ITEMS - 1].id, '6']]);
  });
});
