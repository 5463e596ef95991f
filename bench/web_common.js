// What the browser benchmarks share: the server they start (build/bench/bin/vantri-server
// when built, else the test build's, unless VANTRI_SERVER_BIN names one; settled before
// the journeys' support is loaded), that support, and the median of a run's rounds.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..');
if (!process.env.VANTRI_SERVER_BIN) {
  const release = path.join(REPO, 'build', 'bench', 'bin', 'vantri-server');
  if (fs.existsSync(release)) process.env.VANTRI_SERVER_BIN = release;
}

// A module of tests/web/support by name ("server", "browser", …).
function support(name) {
  return require(path.join(REPO, 'tests', 'web', 'support', name));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

module.exports = { REPO, support, median };
