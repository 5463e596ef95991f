// A catalogue longer than a screen can hold many times over: the item page still lists
// every item, rows far down show and line up with their headings once scrolled to, and
// their buttons work; the document lines offer every item in each line and send the one
// chosen.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { signedInStandalone } = require('../support/session');
const { reopenPage } = require('../support/browser');
const { openEntryPage, line, setLine, button, notice } = require('../support/documents');

const ITEMS = 700;

function longName(i) { return `长名称商品${'很长'.repeat(20)}${i}`; }

describe('long catalogue', () => {
  let session;
  let page;
  const api = (method, path, body) => session.api(method, path, body);
  const codes = [];

  before(async () => {
    session = await signedInStandalone('long-catalogue');
    page = session.page;
    await api('POST', '/api/suppliers', { code: 'S001', name: '远航五金' });
    for (let i = 0; i < ITEMS; i += 1) {
      const code = `L${String(i).padStart(4, '0')}`;
      codes.push(code);
      // Every 97th name is long, so the measured widths must come from past the first rows.
      await api('POST', '/api/items', { code, name: i % 97 === 96 ? longName(i) : `商品${i}`, tax_rate_bp: 1300 });
    }
  });

  after(async () => {
    await session?.close();
  });

  // Waits until the cell is drawn with `text` in full (what a person sees, not only what the
  // page holds).
  async function shows(cell, text) {
    await cell.evaluate((td, wanted) => new Promise((resolve) => {
      (function check() {
        if (td.innerText === wanted && td.scrollWidth <= td.clientWidth) resolve();
        else requestAnimationFrame(check);
      }());
    }), text);
  }

  // The left edges of a row's cells beside those of the table's headings.
  async function edges(row) {
    return row.evaluate((tr) => {
      const heads = tr.closest('table').tHead.rows[0].cells;
      const left = (cell) => Math.round(cell.getBoundingClientRect().left);
      return { heads: Array.prototype.map.call(heads, left), cells: Array.prototype.map.call(tr.cells, left) };
    });
  }

  test('the item page lists every item; a row far down shows in line with the headings and can be edited', async () => {
    await reopenPage(page, 'item', '商品');
    const rows = page.locator('section.page table.table tbody tr[data-id]');
    await page.waitForFunction((n) => document.querySelectorAll('section.page table.table tbody tr[data-id]').length === n, ITEMS);
    const shown = await rows.evaluateAll((trs) => trs.map((tr) => tr.cells[0].textContent));
    assert.deepEqual([...shown].sort(), codes);

    const last = rows.filter({ hasText: codes[ITEMS - 1] });
    await last.scrollIntoViewIfNeeded();
    await shows(last.locator('td').nth(0), codes[ITEMS - 1]);
    const { heads, cells } = await edges(last);
    assert.deepEqual(cells, heads);

    const lastLong = ITEMS - 1 - ((ITEMS - 1 - 96) % 97);
    const long = rows.filter({ hasText: codes[lastLong] });
    await long.scrollIntoViewIfNeeded();
    await shows(long.locator('td').nth(1), longName(lastLong));

    await last.locator('[data-role="edit"]').click();
    assert.equal(await page.locator('[data-field="code"]').inputValue(), codes[ITEMS - 1]);
    await button(page, 'cancel').click();
  });

  test('a search that narrows the list draws its rows as a plain table again', async () => {
    await reopenPage(page, 'item', '商品');
    await page.waitForFunction((n) => document.querySelectorAll('section.page table.table tbody tr[data-id]').length === n, ITEMS);
    await page.locator('[data-filter="q"]').fill('L069');
    await page.locator('[data-filter="q"]').dispatchEvent('change');
    const rows = page.locator('section.page table.table tbody tr[data-id]');
    await page.waitForFunction(() => document.querySelectorAll('section.page table.table tbody tr[data-id]').length === 10);
    assert.equal(await page.locator('section.page table.table tbody').count(), 1);
    const { heads, cells } = await edges(rows.first());
    assert.deepEqual(cells, heads);
  });

  test('every line of a receipt offers every item and the chosen ones are saved', async () => {
    await openEntryPage(page, 'purchase', '采购入库');
    await page.locator('[data-role="partner-select"]').selectOption({ label: 'S001 远航五金' });
    await button(page, 'add-line').click();
    await button(page, 'add-line').click();
    for (let i = 0; i < 3; i += 1) {
      assert.equal(await line(page, i).locator('[data-col="item"] option').count(), ITEMS);
    }
    await setLine(page, 0, { qty: '2', price: '1' });
    await setLine(page, 1, { item: `${codes[ITEMS - 1]} 商品${ITEMS - 1}`, qty: '3', price: '2' });
    await line(page, 2).locator('[data-col="remove"]').click();
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/documents') && r.request().method() === 'POST');
    await button(page, 'save-approve').click();
    const document = await (await saved).json();
    await notice(page, 'ok', /./);
    const stored = await api('GET', `/api/documents/${document.id}`);
    const items = await api('GET', '/api/items');
    const codeOf = (id) => items.filter((item) => item.id === id)[0].code;
    assert.deepEqual(stored.lines.map((l) => [codeOf(l.item_id), l.qty]), [[codes[0], '2'], [codes[ITEMS - 1], '3']]);
  });
});
