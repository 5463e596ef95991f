// A database file damaged on disk: every page says so and leads to the restore page,
// where the newest good backup is restored; after the restart the pages are plain again.
// And a damage first met by a request mid-session raises the same banner.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startStandalone, tempDataDir, SERVER_BIN } = require('../support/server');
const { launchBrowser, newContext, noticeText, openPage } = require('../support/browser');

const MESSAGE = '数据库文件已损坏，已停止写入。请在「备份与恢复」中恢复最近的完好备份。';

function python(script, ...args) {
  const result = spawnSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(result.stderr);
  return result.stdout.trim();
}

// 3,000 items, then three 512-byte stretches overwritten: the item table's root page and
// two places further into the file.
const SEED = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executemany("INSERT INTO item (code, name, created_at, updated_at) VALUES (?, ?, 'now', 'now')",
              [("I%05d" % i, "商品%05d 规格说明规格说明" % i) for i in range(1, 3001)])
c.commit()
c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
c.close()`;

const DAMAGE = `
import os, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
page = c.execute("PRAGMA page_size").fetchone()[0]
root = c.execute("SELECT rootpage FROM sqlite_master WHERE name = 'item'").fetchone()[0]
c.close()
size = os.path.getsize(sys.argv[1])
with open(sys.argv[1], "r+b") as f:
    for offset in ((root - 1) * page, size // 2 // 512 * 512, size * 3 // 4 // 512 * 512):
        f.seek(offset)
        f.write(b"\\x5a" * 512)`;

// Opens the access link; a sound file with business data first offers a local password,
// which is skipped.
async function enter(page, link) {
  await page.goto(link);
  const heading = page.locator('section.page h2').first();
  const skip = page.locator('.login-card [data-role="skip"]');
  await heading.or(skip).waitFor();
  if (await skip.isVisible()) await skip.click();
  await heading.waitFor();
}

// A data directory of its own holding the seeded database and a good backup of it:
// { dataDir, db, good } with the backup's full path.
async function seededWithBackup(tag) {
  const dataDir = tempDataDir(tag);
  const server = await startStandalone(dataDir);
  await server.stop();
  const db = path.join(dataDir, 'app.db');
  python(SEED, db);
  const backup = spawnSync(SERVER_BIN, ['--data', dataDir, '--backup'], { encoding: 'utf8' });
  assert.equal(backup.status, 0, backup.stderr);
  return { dataDir, db, good: backup.stdout.match(/备份完成: (\S+) \(/)[1] };
}

describe('a damaged database file', () => {
  let dataDir;
  let server;
  let browser;
  let page;
  let good;

  before(async () => {
    const seeded = await seededWithBackup('damaged');
    dataDir = seeded.dataDir;
    good = path.basename(seeded.good);
    python(DAMAGE, seeded.db);
    server = await startStandalone(dataDir);
    browser = await launchBrowser();
    page = await (await newContext(browser)).newPage();
    await enter(page, server.link);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('every page carries the banner with the way to the restore page', async () => {
    const banner = page.locator('#damage-warning');
    await banner.waitFor();
    assert.equal(await banner.getAttribute('role'), 'alert');
    assert.equal(await banner.locator('span').textContent(), MESSAGE);
    for (const [key, title] of [['unit', '计量单位'], ['about', '关于与诊断']]) {
      await openPage(page, key, title);
      assert.ok(await banner.isVisible(), key);
      assert.equal(await page.locator('#damage-warning').count(), 1);
    }
    await banner.locator('a', { hasText: '前往「备份与恢复」' }).click();
    await page.locator('section.page h2', { hasText: '备份与恢复' }).waitFor();
    assert.ok(await banner.isVisible());
  });

  test('the restore page restores the newest good backup; after the restart the pages are plain again', async () => {
    await openPage(page, 'unit', '计量单位');
    await openPage(page, 'restore', '备份与恢复');
    const row = page.locator('section.page table[data-table="backups"] tr', { hasText: good });
    await row.locator('[data-role="precheck-file"]').click();
    await page.locator('section.page [data-role="apply"]').click();
    await page.locator('.confirm-box button', { hasText: '确认恢复' }).click();
    assert.equal(await noticeText(page, 'ok'), '已进入维护状态，程序即将退出；重新打开后将完成恢复');
    await server.exited;

    server = await startStandalone(dataDir);
    await enter(page, server.link);
    await openPage(page, 'item', '商品');
    await page.locator('section.page table tbody tr', { hasText: /I\d{5}/ }).first().waitFor();
    assert.equal(await page.locator('#damage-warning').count(), 0);
  });

  test('damage first met by a request raises the banner at once', async () => {
    await page.route('**/api/health', async (route) => {
      const response = await route.fetch();
      const body = await response.json();
      route.fulfill({ response, json: { ...body, database_damage: { code: 'DB_CORRUPT', message: MESSAGE, since: '' } } });
    });
    await page.route('**/api/units*', (route) => route.fulfill({ status: 500, json: { code: 'DB_CORRUPT', message: MESSAGE } }));
    try {
      await openPage(page, 'unit', '计量单位');
      await page.locator('#damage-warning').waitFor();
      assert.equal(await page.locator('#damage-warning span').textContent(), MESSAGE);
    } finally {
      await page.unroute('**/api/units*');
      await page.unroute('**/api/health');
    }
  });
});

// Every page of the schema table's b-tree overwritten, all but the file's header: SQLite
// opens the file and can read nothing of it.
const DAMAGE_SCHEMA = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
page = c.execute("PRAGMA page_size").fetchone()[0]
pages = [row[0] for row in c.execute("SELECT pageno FROM dbstat WHERE name = 'sqlite_schema'")]
c.close()
with open(sys.argv[1], "r+b") as f:
    for n in pages:
        start = 100 if n == 1 else 0
        f.seek((n - 1) * page + start)
        f.write(b"\\x5a" * (page - start))
print(len(pages))`;

describe('a database file whose schema cannot be read', () => {
  let dataDir;
  let server;
  let browser;
  let good;

  before(async () => {
    ({ dataDir, good } = await seededWithBackup('schema'));
    assert.ok(Number(python(DAMAGE_SCHEMA, path.join(dataDir, 'app.db'))) > 1);
    server = await startStandalone(dataDir);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('the page names the command line restore, which mends the file, and no way it cannot take', async () => {
    const page = await (await newContext(browser)).newPage();
    await page.goto(server.link);
    const banner = page.locator('#damage-warning');
    await banner.waitFor();
    const words = await banner.locator('span').textContent();
    assert.match(words, /不能登录，也无法使用「备份与恢复」/);
    assert.ok(words.includes(`vantri-server --data "${dataDir}" --restore "<备份文件>"`), words);
    assert.ok(words.includes(`备份文件在 ${path.dirname(good)}`), words);
    assert.equal(await banner.locator('a').count(), 0);
    await page.locator('#notice', { hasText: words }).waitFor();
    assert.equal(await page.locator('#nav button').count(), 0);

    await server.stop();
    const restored = spawnSync(SERVER_BIN, ['--data', dataDir, '--restore', good], { encoding: 'utf8' });
    assert.equal(restored.status, 0, restored.stderr);
    server = await startStandalone(dataDir);
    await enter(page, server.link);
    await openPage(page, 'item', '商品');
    await page.locator('section.page table tbody tr', { hasText: /I\d{5}/ }).first().waitFor();
    assert.equal(await page.locator('#damage-warning').count(), 0);
  });
});
