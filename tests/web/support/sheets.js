// Workbooks for the import journeys: a sheet the server wrote itself (an export or a
// template) with rows added under its header row, written by openpyxl. Each added row is
// an object keyed by header caption; captions it leaves out stay empty.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { tempDataDir } = require('./server');

const SCRIPT = `
import json, sys, openpyxl
source, target = sys.argv[1], sys.argv[2]
rows = json.load(sys.stdin)
book = openpyxl.load_workbook(source)
sheet = book.active
header = [cell.value for cell in sheet[1]]
for row in rows:
    sheet.append([row.get(caption) for caption in header])
book.save(target)
`;

// A fresh directory for the files of one test file, removed when the process ends.
function sheetDir(tag) {
  return tempDataDir(`sheets-${tag}`);
}

function addRows(source, target, rows) {
  const result = spawnSync('/usr/bin/python3', ['-c', SCRIPT, source, target], { input: JSON.stringify(rows), encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`writing ${target} failed: ${result.stderr}`);
  return target;
}

// Saves what GET `route` answers (with the context's session) to `dir/name`.
async function saveAnswer(context, origin, route, dir, name) {
  const response = await context.request.get(`${origin}${route}`);
  if (!response.ok()) throw new Error(`GET ${route}: ${response.status()}`);
  const file = path.join(dir, name);
  fs.writeFileSync(file, await response.body());
  return file;
}

module.exports = { sheetDir, addRows, saveAnswer };
