// The contents block at the top of web/app.js names the script's sections in the order
// they stand, each section opening with a rule and then its name, so a reader can find
// their way in by the contents alone.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const RULE = '  // ' + '-'.repeat(75);

test('the contents block names every section of app.js in order', () => {
  const lines = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'web', 'app.js'), 'utf8').split('\n');
  const contents = lines.map((line) => /^\/\/ {0,2}\d+\. (.+)$/.exec(line)).filter(Boolean).map((match) => match[1]);
  const headings = lines.flatMap((line, i) => (line === RULE ? [lines[i + 1].replace(/^ {2}\/\/ /, '')] : []));
  assert.ok(contents.length > 10);
  assert.deepEqual(headings, contents);
});
