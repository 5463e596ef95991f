// Helpers for the document entry pages: the line grid, the buttons of the entry card, the
// rows of the document list and the answers of the confirm dialog.
'use strict';

const { openPage, whileWorking } = require('./browser');

// The line grid's row `index` (from 0).
function line(page, index) {
  return page.locator('[data-role="lines"] tbody tr').nth(index);
}

// Fills the given fields of a grid row: item (option label), qty, price, rate, included.
// The item's list box is focused first, as a person reaches it before choosing.
async function setLine(page, index, values) {
  const row = line(page, index);
  if (values.item !== undefined) {
    const select = row.locator('[data-col="item"]');
    await select.focus();
    await select.selectOption({ label: values.item });
  }
  for (const key of ['qty', 'price', 'rate']) {
    if (values[key] !== undefined) await row.locator(`[data-col="${key}"]`).fill(String(values[key]));
  }
  if (values.included !== undefined) await row.locator('[data-col="included"]').setChecked(values.included);
}

// The computed cells of a grid row.
async function lineFigures(page, index) {
  const row = line(page, index);
  const value = (col) => row.locator(`[data-col="${col}"]`).inputValue();
  return { amount: await value('amount'), tax: await value('tax'), total: await value('total') };
}

function button(page, name) {
  return page.locator(`[data-role="${name}"]`);
}

// A row of the document list by a text it holds.
function listRow(page, text) {
  return page.locator('[data-role="list-table"] tbody tr', { hasText: text });
}

// The open confirm dialog: its text, and a click on its button with `answer` (or the
// label `answer(text)` gives). Waits until that dialog has gone: a dialog the page opens at
// once in its place is the next one, not this one still open. A dialog without such a
// button fails at once.
async function answerDialog(page, answer) {
  const box = page.locator('.confirm-box');
  await whileWorking(page, box);
  const shown = await box.elementHandle();
  const text = await shown.$eval('.confirm-text', (el) => el.textContent);
  const label = typeof answer === 'function' ? answer(text) : answer;
  const buttons = await shown.$$('button');
  let button = null;
  for (const candidate of buttons) {
    if (!button && (await candidate.textContent()).includes(label)) button = candidate;
  }
  if (!button) throw new Error(`the dialog "${text}" has no button "${label}"`);
  await button.click();
  await shown.waitForElementState('hidden');
  return text;
}

// Opens an entry page from wherever the browser is: unsaved input on the page left behind
// is dropped (离开) and the local draft that this leaves, offered on arrival, discarded.
async function openEntryPage(page, key, title) {
  const box = page.locator('.confirm-box');
  const heading = page.locator('section.page h2', { hasText: title });
  let opened = false;
  const opening = openPage(page, key, title).then(() => { opened = true; });
  for (;;) {
    await Promise.race([opening, box.waitFor({ timeout: 0 }).catch(() => {})]);
    if (await box.count()) {
      await answerDialog(page, (text) => (text.includes('本地草稿') ? '放弃' : '离开'));
    } else if (opened && (await heading.count())) {
      return;
    }
  }
}

// Answers the dialog whose text holds `text` with `answer`, without waiting for it to go:
// the dialog that follows may take its place at once. Returns the dialog's text.
async function answerShown(page, text, answer) {
  const box = page.locator('.confirm-box', { has: page.locator('.confirm-text', { hasText: text }) });
  await box.waitFor();
  const shown = await box.locator('.confirm-text').textContent();
  await box.locator('button', { hasText: answer }).click();
  return shown;
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^$()|[\]{}\\]/g, '\\$&');
}

// Waits until the notice line shows `kind` ("ok", "error") with a text matching `expected`
// (the exact text, or a RegExp), and returns the text. A notice left from an earlier step
// is not taken for the new one.
async function notice(page, kind, expected) {
  const pattern = typeof expected === 'string' ? new RegExp(`^${escapeRegExp(expected)}$`) : expected;
  const shown = page.locator(`#notice.${kind}`).filter({ hasText: pattern });
  await whileWorking(page, shown);
  return shown.textContent();
}

// Empties the notice line, so that the next notice, even of the same text, is a new one.
async function clearNotice(page) {
  await page.evaluate(() => {
    const line = document.getElementById('notice');
    line.textContent = '';
    line.className = 'notice';
    line.hidden = true;
  });
}

// The browser's local date as YYYYMMDD.
async function browserToday(page) {
  return page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
  });
}

// The book quantity of an item in its first listed warehouse, through `api`; "0" without a balance.
async function stockOf(api, itemId) {
  const balances = await api('GET', '/api/stock/balances');
  const row = balances.filter((b) => b.item_id === itemId)[0];
  return row ? row.qty : '0';
}

// The local storage key under which the page keeps its draft of `docType`: drafts belong
// to the database that served the page, whose identity the health answer gives.
async function draftStorageKey(page, docType) {
  const id = await page.evaluate(() => fetch('/api/health').then((answer) => answer.json()).then((health) => health.database_id));
  return `vantri.draft.v1@${id}.${docType}`;
}

module.exports = {
  draftStorageKey, notice, clearNotice, openEntryPage, line, setLine, lineFigures, button, listRow, answerDialog, answerShown,
  browserToday, stockOf,
};
