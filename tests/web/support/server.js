// Starts the real vantri-server for the browser journeys: standalone (the access link
// read from standard output) or network mode (administrator password set first through
// --set-password, then --server on a free loopback port); either start returns once the
// server has printed the address it is bound to, so it answers. One data directory per test
// file; stop() ends the process with SIGTERM and waits for it.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..', '..');
const SERVER_BIN = process.env.VANTRI_SERVER_BIN || path.join(REPO, 'build', 'test', 'bin', 'vantri-server');
const START_TIMEOUT_MS = 60000;

// Data directories made here are removed when the test process ends.
const madeDirs = [];
process.on('exit', () => {
  for (const dir of madeDirs) fs.rmSync(dir, { recursive: true, force: true });
});

function tempDataDir(tag) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `vantri-web-${tag}-`));
  madeDirs.push(dir);
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Resolves with the first match of `pattern` in the process's standard output.
function waitForOutput(proc, pattern) {
  return new Promise((resolve, reject) => {
    let seen = '';
    let errors = '';
    const timer = setTimeout(() => fail(new Error(`server did not start:\n${seen}\n${errors}`)), START_TIMEOUT_MS);
    const onData = (chunk) => {
      seen += chunk.toString('utf8');
      const match = pattern.exec(seen);
      if (match) done(match);
    };
    const onErr = (chunk) => { errors += chunk.toString('utf8'); };
    const onExit = (code) => fail(new Error(`server exited with ${code}:\n${seen}\n${errors}`));
    function cleanup() {
      clearTimeout(timer);
      proc.stdout.off('data', onData);
      proc.stderr.off('data', onErr);
      proc.off('exit', onExit);
    }
    function done(match) { cleanup(); resolve(match); }
    function fail(error) { cleanup(); reject(error); }
    proc.stdout.on('data', onData);
    proc.stderr.on('data', onErr);
    proc.once('exit', onExit);
  });
}

// Resolves when the process has ended, whoever ended it.
function exited(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => proc.once('exit', () => resolve()));
}

function stopper(proc) {
  return () => new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) {
      resolve();
      return;
    }
    proc.once('exit', () => resolve());
    proc.kill('SIGTERM');
  });
}

// The server keeps the shop's local day, as the browser contexts do (Asia/Shanghai): a
// document dated today in the page is today's on the server too, at any hour of the day.
const SHOP_ENV = { ...process.env, TZ: 'Asia/Shanghai' };

function launch(args) {
  const proc = spawn(SERVER_BIN, args, { stdio: ['ignore', 'pipe', 'pipe'], env: SHOP_ENV });
  // Keep the pipes drained so a chatty server never blocks on a full pipe.
  proc.stdout.on('data', () => {});
  proc.stderr.on('data', () => {});
  return proc;
}

// A standalone server on `dataDir`: { link, origin, token, dataDir, stop, exited }.
async function startStandalone(dataDir) {
  const proc = launch(['--data', dataDir]);
  const match = await waitForOutput(proc, /(http:\/\/127\.0\.0\.1:\d+)\/#t=([0-9a-f]+)\r?\n/);
  return {
    link: `${match[1]}/#t=${match[2]}`, origin: match[1], token: match[2], dataDir, stop: stopper(proc), exited: exited(proc),
  };
}

function setPassword(dataDir, user, password) {
  const result = spawnSync(SERVER_BIN, ['--data', dataDir, '--set-password', user], {
    env: { ...SHOP_ENV, VANTRI_PASSWORD: password },
    encoding: 'utf8',
  });
  if (result.status !== 0) throw new Error(`--set-password failed: ${result.stdout}${result.stderr}`);
}

// A network-mode server on `dataDir` whose administrator has `adminPassword` (to be
// changed at the first login; null keeps the password the data directory holds):
// { origin, stop, exited }.
// `port`: the port a stopped server listened on, for a start that takes its place.
async function startNetwork(dataDir, adminPassword, port) {
  if (adminPassword !== null) setPassword(dataDir, 'admin', adminPassword);
  port = port || await freePort();
  const proc = launch(['--data', dataDir, '--server', '--listen', '127.0.0.1', '--port', String(port)]);
  // Not the banner's "监听:" line: the banner comes before a staged restore, the
  // migrations and the bind; the address line only once the port is bound.
  await waitForOutput(proc, /服务地址: http:\/\/\S+/);
  return { origin: `http://127.0.0.1:${port}`, stop: stopper(proc), exited: exited(proc) };
}

// Two data folders that a standalone server serves at one address (the copy keeps the
// port the first remembers), the copy taken once the first had started: { first, copy }.
async function twoFolders(tag) {
  const first = tempDataDir(`${tag}-first`);
  const copy = tempDataDir(`${tag}-copy`);
  const server = await startStandalone(first);
  await server.stop();
  fs.cpSync(first, copy, { recursive: true });
  return { first, copy };
}

module.exports = { startStandalone, startNetwork, twoFolders, tempDataDir, freePort, SERVER_BIN };
