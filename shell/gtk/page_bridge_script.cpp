/*
 * Holds the two halves of the bridge between page code and the shell. A page call becomes a
 * promise stored under a number and leaves as JSON text in a DOM event; the isolated half passes
 * it to the message handler and sends the answer back as another event, whose number finds the
 * promise to settle.
 */
#include "page_bridge_script.h"

namespace vantri::shell {

// The DOM and JSON functions are kept in constants when the script runs, so page code that
// replaces them later does not change how requests are sent. Awaiting hostObjects.x reads its
// "then", which asks the shell with an empty method name and resolves to a proxy of methods. That
// proxy hides "then": otherwise the await would take it for another promise, send a call named
// "then" and never settle.
const char* const kPageWorldScript = R"JS((() => {
  'use strict';
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map();
  let nextId = 1;
  const send = (request) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    request.id = id;
    dispatch.call(doc, new Custom('vantri-bridge-call', { detail: stringify(request) }));
  });
  listen.call(doc, 'vantri-bridge-reply', (e) => {
    let reply;
    try { reply = parse(e.detail); } catch (err) { return; }
    const waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value);
    else waiter.reject(new Error(reply.error));
  });
  const events = new EventTarget();
  listen.call(doc, 'vantri-bridge-event', (e) => {
    let data;
    try { data = parse(e.detail); } catch (err) { return; }
    events.dispatchEvent(new MessageEvent('message', { data }));
  });
  const call = (object, method, args) => send({ type: 'call', object, method, args });
  const hostObject = (name) => {
    const methods = new Proxy({}, {
      get: (t, prop) => (typeof prop === 'string' && prop !== 'then') ? (...args) => call(name, prop, args) : undefined,
    });
    return new Proxy({}, {
      get: (t, prop) => {
        if (prop === 'then') return (resolve, reject) => call(name, '', []).then(() => resolve(methods), reject);
        return typeof prop === 'string' ? (...args) => call(name, prop, args) : undefined;
      },
    });
  };
  const hostObjects = new Proxy({}, {
    get: (t, prop) => (typeof prop === 'string' && prop !== 'then') ? hostObject(prop) : undefined,
  });
  const webview = Object.freeze({
    hostObjects,
    postMessage(message) {
      const text = typeof message === 'string' ? message : stringify(message);
      send({ type: 'post', text }).catch(() => {});
    },
    addEventListener: (type, fn, options) => events.addEventListener(type, fn, options),
    removeEventListener: (type, fn, options) => events.removeEventListener(type, fn, options),
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();)JS";

// The two worlds share the document but not their script objects, so details cross as strings and
// anything else is dropped. The number is read before the request is forwarded: if the handler
// fails, the error reply still carries it and rejects the right promise, which would otherwise
// stay pending.
const char* const kIsolatedWorldScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.vantri;
  const reply = (text) => document.dispatchEvent(new CustomEvent('vantri-bridge-reply', { detail: text }));
  document.addEventListener('vantri-bridge-call', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch (err) { return; }
    handler.postMessage(e.detail).then(
      (text) => reply(text),
      (err) => reply(JSON.stringify({ error: String(err && err.message || err), id, ok: false })));
  });
})();)JS";

}  // namespace vantri::shell
