// Lost answers, made in the browser: a write that reaches the server, which carries it
// out, and whose answer is then dropped on its way back (or, asked for, a write dropped
// before it reaches the server), and the page's question to the server about what became
// of a request cut off; and reads that fail.
'use strict';

const { answerDialog, notice, clearNotice } = require('./documents');
const { whileWorking } = require('./browser');

const RETRY_QUESTION = '网络连接失败，请检查网络后重试。是否重试本次提交？';
const NOT_KNOWN = '无法确认本次提交是否已保存，请稍后刷新列表核对';

// From now on the first `method` request to `path` whose JSON body `when` accepts (any
// body by default) is treated as `reach` says (true: the server carries it out and its
// answer is dropped; false: it never reaches the server); the others pass. Answers the
// list of what was sent: {body, id}, `id` being the request's X-Request-Id header (`body`
// null for a body that is not JSON).
async function dropFirstAnswer(page, path, { reach = true, method = 'POST', when = () => true } = {}) {
  const sent = [];
  let dropped = false;
  await page.route(path, async (route) => {
    const request = route.request();
    if (request.method() !== method) return route.continue();
    let body = null;
    try { body = request.postData() ? request.postDataJSON() : null; } catch { body = null; }
    sent.push({ body, id: request.headers()['x-request-id'] });
    if (dropped || !when(body)) return route.continue();
    dropped = true;
    if (reach) await route.fetch();
    return route.abort();
  });
  return sent;
}

// The page's questions about what became of a request: the look-up (GET /api/requests/<id>)
// and the look-up that closes an id not received (POST /api/requests/<id>/abandon).
const isLookup = (url) => url.pathname.startsWith('/api/requests/');

// The page cannot ask the server what became of a request until the answered function is
// called.
async function cutLookups(page) {
  return answerLookups(page, (route) => route.abort());
}

// Until the answered function is called, every look-up of the page is answered by
// `handler(route)` instead of the server.
async function answerLookups(page, handler) {
  await page.route(isLookup, handler);
  return () => page.unroute(isLookup, handler);
}

// From now on the next `method` request to `path` is held in the network: the page sees a
// reset at once, or, with `timeOut`, no answer until its own time limit gives up; the
// server has not seen it. Others pass. Answers {held, release}: `held` resolves with what
// was sent ({body, id}) once the request is held; `release()` lets it arrive at the server
// as it was sent, late, and resolves with the server's answer {status, body}.
async function holdWrite(page, path, { method = 'POST', timeOut = false } = {}) {
  let taken = false;
  let caught;
  const held = new Promise((resolve) => { caught = resolve; });
  const handler = async (route) => {
    const request = route.request();
    if (taken || request.method() !== method) return route.continue();
    taken = true;
    const sent = { url: request.url(), headers: await request.allHeaders(), data: request.postData() };
    let body = null;
    try { body = sent.data ? JSON.parse(sent.data) : null; } catch { body = null; }
    caught({ body, id: sent.headers['x-request-id'], sent, route });
    if (!timeOut) await route.abort('connectionreset');
  };
  await page.route(path, handler);
  const release = async () => {
    const { sent, route } = await held;
    await page.unroute(path, handler);
    if (timeOut) await route.abort().catch(() => {});
    const headers = { ...sent.headers };
    for (const name of ['host', 'content-length', 'connection', 'cookie']) delete headers[name];
    const response = await page.context().request.fetch(sent.url, { method, headers, data: sent.data });
    const text = await response.text();
    return { status: response.status(), body: text ? JSON.parse(text) : null };
  };
  return { held, release };
}

// Until the answered function is called, every read (GET) of `pathname`, whatever its
// query, fails as if the network were down; writes to it pass.
async function failReads(page, pathname) {
  const match = (url) => url.pathname === pathname;
  const handler = (route) => (route.request().method() === 'GET' ? route.abort() : route.continue());
  await page.route(match, handler);
  return () => page.unroute(match, handler);
}

// Presses `control` while the answer of the write dropped as `drop` says is lost, answers
// 取消 with the server not to be asked, and waits for the page to say it does not know.
// Answers what was sent and the function that lets the page ask again.
async function cancelUnknown(page, path, control, drop = {}) {
  const sent = await dropFirstAnswer(page, path, drop);
  const restoreLookups = await cutLookups(page);
  await control.click();
  const asked = await answerDialog(page, '取消');
  if (asked !== RETRY_QUESTION) throw new Error(`unexpected question: ${asked}`);
  await notice(page, 'error', NOT_KNOWN);
  return { sent, restoreLookups };
}

// Presses `press` (a function) while the answer of the `method` write to `path` is lost and
// the server cannot be asked, answers 取消, then lets the page ask again and its writes pass.
// Answers what was sent.
async function pressLosingTheAnswer(page, path, press, method) {
  const lost = await cancelUnknown(page, path, { click: press }, { method });
  await lost.restoreLookups();
  await page.unroute(path);
  return lost.sent;
}

// Presses `press` (a function) after a lost save whose form changed since: the page first
// learns that save and says so, sending nothing. Answers the words.
async function pressLearningTheEarlierSave(page, press) {
  await clearNotice(page);
  await press();
  const told = page.locator('#notice', { hasText: '已由服务器保存' });
  await whileWorking(page, told);
  return told.textContent();
}

// Waits until the line telling what became of submissions left pending shows `kind` with a
// text matching `expected`, and returns the text.
async function outcome(page, kind, expected) {
  const shown = page.locator(`#outcome-notice.${kind}`).filter({ hasText: expected });
  await whileWorking(page, shown);
  return shown.textContent();
}

module.exports = {
  dropFirstAnswer, cutLookups, answerLookups, holdWrite, failReads, cancelUnknown, pressLosingTheAnswer,
  pressLearningTheEarlierSave, outcome, RETRY_QUESTION, NOT_KNOWN,
};
