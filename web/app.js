// 岚跃进销存 web client: the whole application in one strict-mode function scope, no
// libraries and no build step. The frame (start-up, sign-in, navigation, routing), the
// request layer and common widgets every page uses, and the pages themselves.
//
// Contents, in the order of the file (each section opens with a rule and its name):
//  1. Client state and constants
//  2. Text, numbers and dates
//  3. Notices and banners
//  4. Requests
//  5. Merged partners
//  6. Dialogs
//  7. Drafts and the unsaved guard
//  8. Tables, selectors and lists
//  9. Desktop shell
// 10. Software update card
// 11. Print view and downloads
// 12. Start-up and sign-in
// 13. Navigation
// 14. Routing
// 15. Generic master-data page
// 16. Item category page
// 17. Sheet imports
// 18. Master-data files and partner merges
// 19. Opening-balance page
// 20. Backup restore page
// 21. About page
// 22. Document list
// 23. Document line grid
// 24. Document entry page
// 25. Report pieces
// 26. Report page
// 27. Sales report page
// 28. Receipts and payments page
// 29. Order page
// 30. Dashboard page
// 31. Statement page
// 32. Print template page
// 33. Stock page
// 34. User page
// 35. Audit log page
// 36. Settings page
// 37. Page table
// 38. Window listeners and start
(function () {
  "use strict";

  // ---------------------------------------------------------------------------
  // Client state and constants

  var state = {
    current: null,
    allPages: [],
    csrf: "",
    user: "",
    permissions: [],
    mode: "",
    localGate: {},
    // The database whose page this is, as start-up found it (the health answer's
    // `database_id`), and the start of the server that gave the last answer (see
    // noteServerIdentity).
    database: "",
    serverStart: ""
  };

  var REQUEST_TIMEOUT_MS = 15000;
  var SERVER_UNREACHABLE_TEXT = "无法连接服务器，请确认服务仍在运行";
  var DRAFT_INTERVAL_MS = 30000;
  var DRAFT_BASE = "vantri.draft.v1";
  // How often, and how far apart, a write still being carried out is asked about.
  var OUTCOME_TRIES = 20;
  var OUTCOME_PAUSE_MS = 250;
  var NAV_STORAGE_KEY = "vantri.nav.page";
  var QTY_SCALE = 10000n;
  var MOUNT_FALLBACK_MS = 1500;
  var IDEOGRAPHIC_SPACE = "\u3000";

  var pendingWrites = 0;
  var unsavedGuard = null;
  var draftFlush = null;
  var draftTimer = null;
  var mergedTraders = null;
  var dialogOpen = false;
  var mountSeq = 0;
  var navSeq = 0;
  var navClickBound = false;
  var handledHref = null;

  function byId(id) { return document.getElementById(id); }
  function mainEl() { return byId("main"); }
  function role(root, name) { return root.querySelector('[data-role="' + name + '"]'); }

  // ---------------------------------------------------------------------------
  // Text, numbers and dates
  // Escaping, money and quantity arithmetic that agrees with the server to the cent, the
  // business-type texts, and the user's local dates.

  var HTML_SPECIAL = /[&<>"']/;

  function escapeHtml(value) {
    if (value === null || value === undefined) return "";
    var text = String(value);
    if (!HTML_SPECIAL.test(text)) return text;
    return text
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;")
      .replace(/'/g, "&#39;");
  }

  function itemOptionText(item) {
    if (!item) return "";
    return [item.code, item.name, item.spec]
      .map(function (part) { return part === null || part === undefined ? "" : String(part).trim(); })
      .filter(function (part) { return part !== ""; })
      .join(" ");
  }

  function money(cents) {
    return (Number(cents || 0) / 100).toFixed(2);
  }

  function formatBytes(bytes) {
    var n = Number(bytes || 0);
    if (n < 1024) return n + " B";
    if (n < 1024 * 1024) return (n / 1024).toFixed(1) + " KB";
    if (n < 1024 * 1024 * 1024) return (n / (1024 * 1024)).toFixed(1) + " MB";
    return (n / (1024 * 1024 * 1024)).toFixed(2) + " GB";
  }

  function toBig(value) {
    try { return BigInt(value); } catch (e) { return null; }
  }

  function qtyText(value) {
    if (typeof value === "string") return value;
    if (value === null || value === undefined) return "";
    var n = toBig(value);
    if (n === null) return String(value);
    var negative = n < 0n;
    if (negative) n = -n;
    var whole = (n / QTY_SCALE).toString();
    var frac = (n % QTY_SCALE).toString().padStart(4, "0").replace(/0+$/, "");
    return (negative ? "-" : "") + whole + (frac ? "." + frac : "");
  }

  function parseQty(text, allowZero) {
    var match = /^(-?)(\d+)(?:\.(\d+))?$/.exec(String(text === null || text === undefined ? "" : text).trim());
    if (!match) return null;
    var decimals = match[3] || "";
    if (decimals.length > 4) return null;
    var whole = match[2].replace(/^0+(?=\d)/, "");
    if (whole.length > 9) return null;
    var value = BigInt(whole) * QTY_SCALE + BigInt((decimals + "0000").slice(0, 4));
    if (match[1] === "-") value = -value;
    if (value < 0n) return null;
    if (value === 0n && !allowZero) return null;
    return value.toString();
  }

  // n ÷ d rounded half away from zero, for big integers with d > 0.
  function divRound(n, d) {
    if (n >= 0n) return (n + d / 2n) / d;
    return -((-n + d / 2n) / d);
  }

  function qtyAmountCents(qtyScaled, priceCents) {
    if (qtyScaled === null || qtyScaled === undefined) return 0;
    var q = toBig(qtyScaled);
    var p = toBig(priceCents || 0);
    if (q === null || p === null) return 0;
    return Number(divRound(q * p, QTY_SCALE));
  }

  function centsText(cents) {
    var n = toBig(cents);
    var negative = n < 0n;
    if (negative) n = -n;
    return (negative ? "-" : "") + (n / 100n).toString() + "." + (n % 100n).toString().padStart(2, "0");
  }

  function qtyAmountText(qtyScaled, priceCents) {
    if (qtyScaled === null || qtyScaled === undefined) return "—";
    var q = toBig(qtyScaled);
    var p = toBig(priceCents || 0);
    if (q === null || p === null) return "—";
    return centsText(divRound(q * p, QTY_SCALE));
  }

  function taxForAmount(amountCents, rateBp, includesTax) {
    var amount = BigInt(Math.trunc(Number(amountCents || 0)));
    var rate = BigInt(Math.trunc(Number(rateBp || 0)));
    if (rate === 0n) return { net: Number(amount), tax: 0 };
    if (includesTax) {
      var taxIn = divRound(amount * rate, 10000n + rate);
      return { net: Number(amount - taxIn), tax: Number(taxIn) };
    }
    return { net: Number(amount), tax: Number(divRound(amount * rate, 10000n)) };
  }

  function qtyIsNegative(value) {
    return String(value === null || value === undefined ? "" : value).charAt(0) === "-";
  }

  var BIZ_CATEGORY_TEXT = { GIFT: "赠品", USAGE: "领用", LOSS: "报损", OPENING: "期初", OTHER: "其他" };
  function bizCategoryText(value) {
    return Object.prototype.hasOwnProperty.call(BIZ_CATEGORY_TEXT, value) ? BIZ_CATEGORY_TEXT[value] : "";
  }

  var BIZ_TYPE_TEXT = {
    PUR_IN: "采购入库", PUR_RET: "采购退货", SAL_OUT: "销售出库", SAL_RET: "销售退货",
    OTH_IN: "其他入库", OTH_OUT: "其他出库", STK_TRF: "调拨出库", STK_TRF_IN: "调拨入库",
    STK_CNT_IN: "盘盈", STK_CNT_OUT: "盘亏", STK_CNT: "盘点调整", CST_ADJ: "成本调整"
  };
  function bizTypeText(value) {
    var code = String(value === null || value === undefined ? "" : value);
    if (code === "REVERSE") return "反审核回冲";
    if (/_REVERSE$/.test(code)) return bizTypeText(code.slice(0, -"_REVERSE".length)) + "回冲";
    return Object.prototype.hasOwnProperty.call(BIZ_TYPE_TEXT, code) ? BIZ_TYPE_TEXT[code] : code;
  }

  function can(permission) {
    return state.permissions.indexOf("*") >= 0 || state.permissions.indexOf(permission) >= 0;
  }

  // Basis points as a percentage text: 1300 → "13", 650 → "6.5", 0 → "0".
  function rateText(bp) {
    return (Number(bp || 0) / 100).toFixed(2).replace(/0+$/, "").replace(/\.$/, "");
  }

  function centsFromText(text) {
    return Math.round(Number(text === null || text === undefined || text === "" ? 0 : text) * 100);
  }

  // A parsed quantity (fixed point × 10,000, as parseQty gives it) in decimal form.
  function qtyDecimal(scaled) {
    return qtyText(BigInt(scaled));
  }

  function pad2(n) { return String(n).padStart(2, "0"); }

  // The calendar date of the browser's own clock, YYYY-MM-DD: every date a page starts
  // with is the user's local date, as the server's own "today".
  function localDateText(date) {
    var d = date || new Date();
    return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate());
  }

  function localMonthStart(date) {
    return localDateText(date).slice(0, 8) + "01";
  }

  // ---------------------------------------------------------------------------
  // Notices and banners
  // The notice line and the banners at the top of the main area: offline, server gone,
  // damaged database.

  function showNotice(message, kind) {
    var el = byId("notice");
    if (!el) return;
    el.textContent = message || "";
    el.className = "notice" + (kind ? " " + kind : "");
    el.hidden = !message;
  }

  // A write carried out: its notice `text`, then `reload` reads the page's lists again. The
  // notice stays when that read fails, whether the read rejects or puts up its own error:
  // the failure's words follow the notice, so the user reads both that the write was saved
  // and that the list is not shown as it is now. Without a notice the failure is shown as
  // an error. Resolves true when the lists were read.
  function noticeThenReload(text, reload) {
    showNotice(text, "ok");
    function keep(failure) {
      showNotice(text ? text + "；列表未能刷新：" + failure : failure, text ? "ok" : "error");
      return false;
    }
    return Promise.resolve().then(reload).then(function () {
      var el = byId("notice");
      if (!el || el.hidden || !el.classList.contains("error")) return true;
      return keep(el.textContent);
    }, function (error) {
      return keep(errorText(error));
    });
  }

  // The lines at the top of the main area that stay while pages and screens change.
  var BANNER_IDS = ["notice", "outcome-notice", "data-warning", "network-warning", "damage-warning"];

  function isBanner(el) {
    return BANNER_IDS.indexOf(el.id) >= 0;
  }

  // The banner `id` at the top of the main area, made on first use.
  function topBanner(id, className, role) {
    var banner = byId(id);
    if (banner) return banner;
    banner = document.createElement("div");
    banner.id = id;
    banner.className = className;
    if (role) banner.setAttribute("role", role);
    var main = mainEl();
    main.insertBefore(banner, main.firstChild);
    return banner;
  }

  // A damaged database file: every page says so until the server is restarted on a good
  // file, and offers the way to the restore page while that page can still be reached
  // (the server's words say what is left when it cannot).
  function showDamageBanner(damage) {
    if (!mainEl() || !damage || !damage.message) return;
    var banner = topBanner("damage-warning", "notice error", "alert");
    if (!banner.firstChild) {
      banner.appendChild(document.createElement("span"));
      banner.appendChild(document.createTextNode(" "));
    }
    banner.firstChild.textContent = damage.message;
    var link = banner.querySelector("a");
    if (damage.restore_wizard === false) {
      if (link) banner.removeChild(link);
      return;
    }
    if (!link) {
      link = document.createElement("a");
      link.className = "link";
      link.href = "#/restore";
      link.textContent = "前往「备份与恢复」";
      banner.appendChild(link);
    }
  }

  // An answer said the file is damaged: the banner takes the server's own words.
  function refreshDamageBanner() {
    apiRequest("GET", "/api/health").then(function (health) {
      if (health && health.database_damage) showDamageBanner(health.database_damage);
    }, function () { /* the banner waits for the next answer */ });
  }

  // Whether the last request to the server got no answer at all: the browser may be
  // online while the server is gone.
  var serverUnreachable = false;

  function refreshOfflineBanner() {
    if (!mainEl()) return;
    var banner = topBanner("network-warning", "notice warn", "status");
    var offline = navigator.onLine === false;
    banner.textContent = offline ? "网络已断开，操作可能失败" : SERVER_UNREACHABLE_TEXT;
    banner.hidden = !offline && !serverUnreachable;
  }

  function noteServerReached(reached) {
    if (serverUnreachable === !reached) return;
    serverUnreachable = !reached;
    refreshOfflineBanner();
  }

  function errorText(error) {
    return error && error.message ? error.message : String(error);
  }

  // Every answer of this program names the database and the start of the server that gave
  // it. Once the server has started again (a restore is a restart), what the outcome line
  // told of earlier submissions may no longer be true: it is put away.
  function noteServerIdentity(response) {
    var start = response.headers.get("X-Vantri-Start");
    if (!start) return;
    if (state.serverStart && start !== state.serverStart) hideOutcomes();
    state.serverStart = start;
  }

  // Whether `response` came from the database whose page this is.
  function fromOwnDatabase(response) {
    return Boolean(state.database) && response.headers.get("X-Vantri-Database") === state.database;
  }

  // ---------------------------------------------------------------------------
  // Requests
  // Every request of the client goes through `request`; pages call `api`, its JSON form
  // (with `apiRequest` doing the work).

  function networkFailureText(timedOut) {
    if (timedOut) return "请求超过 " + REQUEST_TIMEOUT_MS / 1000 + " 秒未响应，请检查网络后重试";
    return "网络连接失败，请检查网络后重试";
  }

  function requestError(message, extra) {
    var error = new Error(message);
    Object.keys(extra || {}).forEach(function (key) { error[key] = extra[key]; });
    return error;
  }

  function pathOnly(path) {
    var cut = path.indexOf("?");
    return cut < 0 ? path : path.slice(0, cut);
  }

  // Reads a JSON text: its value, or null for an empty text or one that is not JSON.
  function jsonOrNull(text) {
    if (!text) return null;
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  // An answer's body: a successful one read as `read` says ("json", the default, reads a
  // body that is not JSON as null; "text"; "bytes" as a Uint8Array), an error answer always
  // as JSON.
  function readBody(response, read) {
    if (response.ok && read === "text") return response.text();
    if (response.ok && read === "bytes") return response.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
    return response.text().then(jsonOrNull);
  }

  // One round trip. Requests always go to this page's own origin: a back-end named in the
  // address would receive the password, the CSRF token and uploads. Unless `untimed`, the
  // request is aborted when it is not answered and read within REQUEST_TIMEOUT_MS.
  // Resolves {response, payload}, or {failed, timedOut} when no answer came.
  function sendOnce(path, init, read, untimed) {
    var controller = !untimed && typeof AbortController === "function" ? new AbortController() : null;
    var timedOut = false;
    var timer = controller ? setTimeout(function () { timedOut = true; controller.abort(); }, REQUEST_TIMEOUT_MS) : null;
    var options = Object.assign({}, init);
    if (controller) options.signal = controller.signal;
    return fetch(path, options).then(function (response) {
      noteServerReached(true);
      noteServerIdentity(response);
      return readBody(response, read).then(function (payload) {
        return { response: response, payload: payload };
      });
    }).then(function (result) {
      if (timer) clearTimeout(timer);
      return result;
    }, function () {
      if (timer) clearTimeout(timer);
      noteServerReached(false);
      return { failed: true, timedOut: timedOut };
    });
  }

  // Every request the client makes; resolves {response, payload}. Options:
  // - `body`: sent as JSON; `file`: sent as the raw body, with `headers` added;
  // - `read`: how a successful answer's body is read (see readBody);
  // - `untimed`: no time-out (downloads and uploads may take long);
  // - `once`: a write that got no answer fails at once instead of asking to send it again;
  // - `answerErrors`: an error answer resolves like any other instead of throwing;
  // - `failedText`: the message of an error answer without one of its own, before
  //   "（HTTP status）" (default: "HTTP " and the status).
  // - `requestId`: the id a write goes under (default: the body's `request_id`, else a new
  //   one for this call).
  // A read that gets no answer fails with a hint to refresh; a write asks whether to send
  // it again, the same body under the same request id, and when the user does not, asks
  // the server what became of that id (see lostWriteOutcome). Only the server's word on the
  // id settles its submission (settleRequest): an answer of this database marked as the
  // request journal's (X-Request-Seen naming the id). An answer of this database given
  // before the server looked at the id (401, CSRF_INVALID, 429, 503) settles nothing; when
  // an earlier send of it got no answer, the submission is kept pending, asked about at
  // its user's next sign-in. An answer to a write that is not this database's (a gateway's
  // 502 or 504, another program's page) is no answer: the write is treated as one whose
  // answer was lost. A 401 on a mounted page first brings up the login screen,
  // except for the sign-in routes themselves. A sign-in (SIGN_IN_PATHS) is no submission:
  // it goes under no id, and one whose answer was lost is neither asked about nor kept.
  // A write whose form's earlier send is still unresolved first learns what became of
  // that send (askEarlierSend).
  function request(method, path, options) {
    var opts = options || {};
    var headers = Object.assign({ "X-API-Version": "1" }, opts.headers);
    if (state.csrf && method !== "GET") headers["X-CSRF-Token"] = state.csrf;
    var requestId = "";
    if (method !== "GET" && method !== "HEAD" && SIGN_IN_PATHS.indexOf(pathOnly(path)) < 0) {
      var bodyId = opts.body && typeof opts.body.request_id === "string" ? opts.body.request_id : "";
      requestId = opts.requestId || bodyId || newRequestId();
      headers["X-Request-Id"] = requestId;
    }
    var init = { method: method, credentials: "include", headers: headers };
    if (opts.file !== undefined) {
      init.body = opts.file;
    } else if (opts.body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(opts.body);
    }
    var lostBefore = false;
    var signInAsked = false;
    function attempt() {
      return sendOnce(path, init, opts.read, opts.untimed).then(function (result) {
        // An answer to a submission that is not this database's (a gateway's 502 or 504,
        // another program's page, another database) says nothing of what the server did
        // with it: it is taken as no answer.
        var unheard = !result.failed && Boolean(requestId) && Boolean(state.database) && !fromOwnDatabase(result.response);
        if (result.failed || unheard) {
          var text = unheard ? unheardAnswerText(result.response.status) : networkFailureText(result.timedOut);
          var failure = { network: true, timedOut: Boolean(result.timedOut) };
          if (method === "GET") throw requestError(text + "（可点「刷新」重试）", failure);
          if (opts.once) throw requestError(text, failure);
          lostBefore = true;
          return askConfirm(text + "。是否重试本次提交？", { okText: "重试", cancelText: "取消" }).then(function (retry) {
            if (retry) return attempt();
            if (!requestId) throw requestError(text, failure);
            return lostWriteOutcome(requestId, failure, whatOfRequest(requestId));
          });
        }
        var response = result.response;
        var payload = result.payload;
        // The server's word on the id: this submission's outcome is known, its id is done
        // with. The server answers again, so what it could not tell before is asked now.
        // A write refused for a stale sign-in may go again at once (below): it is kept
        // pending only once it does not.
        var resend = !response.ok && payload && payload.code === "CSRF_INVALID" && state.current !== null && !signInAsked;
        if (requestId && response.headers.get("X-Request-Seen") === requestId && fromOwnDatabase(response)) {
          settleRequest(requestId);
        } else if (requestId && lostBefore && !resend) {
          notePending(requestId, whatOfRequest(requestId));
        }
        askAboutLostWrites();
        if (resend) {
          signInAsked = true;
          return signInNow().then(function (signIn) {
            // The same user signed in again elsewhere in this browser: this page goes on
            // under that sign-in, and the write, refused before it was looked at, goes again.
            var me = signIn.me;
            if (me && me.user === state.user && me.csrf) {
              state.csrf = me.csrf;
              headers["X-CSRF-Token"] = me.csrf;
              return attempt();
            }
            if (requestId && lostBefore) notePending(requestId, whatOfRequest(requestId));
            throw requestError(replacedSignInText(signIn), { status: response.status, code: "SIGN_IN_REPLACED", answer: payload });
          });
        }
        if (!response.ok) {
          var bare = pathOnly(path);
          if (response.status === 401 && state.current !== null && bare !== "/api/login" && bare !== "/api/session") {
            signedOutOnPage(method !== "GET" && method !== "HEAD");
          }
          if (payload && payload.code === "DB_CORRUPT") refreshDamageBanner();
          if (opts.answerErrors) return result;
          var fallback = opts.failedText ? opts.failedText + "（HTTP " + response.status + "）" : "HTTP " + response.status;
          throw requestError((payload && payload.message) || fallback,
            { status: response.status, code: payload ? payload.code : undefined, answer: payload });
        }
        // A repeat of a write carried out before is marked so in its answer, as the pages read it.
        if (response.headers.get("X-Request-Repeated") === "1" && payload && typeof payload === "object" && !Array.isArray(payload)) {
          payload.repeated = true;
        }
        return result;
      });
    }
    if (!requestId) return attempt();
    // While this page carries the id, no tab of the browser asks about it to tell it
    // (checkPendingSubmissions), and what the outcome line said of it goes: this send's
    // answer says what became of it.
    carrying[requestId] = (carrying[requestId] || 0) + 1;
    noteCarrying();
    outcomeCarriedOn(requestId);
    function done() {
      carrying[requestId] -= 1;
      if (!carrying[requestId]) delete carrying[requestId];
      noteCarrying();
    }
    return askEarlierSend(requestId).then(attempt).then(function (result) {
      done();
      return result;
    }, function (error) {
      done();
      throw error;
    });
  }

  // The words for an answer to a submission that did not come from this page's database.
  function unheardAnswerText(status) {
    return "收到的不是服务器对本次提交的答复（HTTP " + status + "，可能来自网关或代理），本次提交是否已保存尚不知道";
  }

  // The sign-in routes: no submission, no session to keep one under.
  var SIGN_IN_PATHS = ["/api/login", "/api/session", "/api/local/remember", "/api/local/password", "/api/local/password/skip"];

  // Ids of writes this page is sending now (request), with how many sends carry each:
  // from the first send to the answer or to what the page tells of it, a question whether
  // to send it again included.
  var carrying = {};

  // What every tab of the browser carries, kept in local storage under the page's database
  // (databaseKey): {id: {tab, at}}, `at` renewed every CARRY_BEAT_MS while the tab carries
  // it. A tab gone without taking its ids away (closed abruptly) holds them CARRY_LIVE_MS
  // at most; a hidden tab's renewals may come a minute apart.
  var CARRYING_BASE = "vantri.carrying.v1";
  var CARRY_BEAT_MS = 5000;
  var CARRY_LIVE_MS = 150000;
  var carryBeat = null;

  function carriedInBrowser() {
    var all = jsonOrNull(storageGet(databaseKey(CARRYING_BASE)));
    return all && typeof all === "object" && !Array.isArray(all) ? all : {};
  }

  // Writes this tab's carried ids (and drops those of tabs gone quiet), and keeps renewing
  // them while there are any.
  function noteCarrying() {
    var key = databaseKey(CARRYING_BASE);
    if (!key) return;
    var tab = tabId();
    var now = Date.now();
    var all = carriedInBrowser();
    var kept = {};
    Object.keys(all).forEach(function (id) {
      var entry = all[id];
      if (entry && entry.tab !== tab && now - Number(entry.at) < CARRY_LIVE_MS) kept[id] = entry;
    });
    Object.keys(carrying).forEach(function (id) { kept[id] = { tab: tab, at: now }; });
    if (Object.keys(kept).length) storageSet(key, JSON.stringify(kept));
    else storageRemove(key);
    var any = Object.keys(carrying).length > 0;
    if (any && !carryBeat) carryBeat = setInterval(noteCarrying, CARRY_BEAT_MS);
    if (!any && carryBeat) {
      clearInterval(carryBeat);
      carryBeat = null;
    }
  }

  // Whether a send of this tab, or of another tab of the browser, carries `id` now.
  function carriedAnywhere(id) {
    if (carrying[id]) return true;
    var entry = carriedInBrowser()[id];
    return Boolean(entry) && Date.now() - Number(entry.at) < CARRY_LIVE_MS;
  }

  // A tab that goes takes its carried ids with it.
  window.addEventListener("pagehide", function () {
    carrying = {};
    noteCarrying();
  });

  // Before a form sends a submission that replaced its earlier one whose outcome is not
  // known here (its answer lost; see keptRequestId), the server is asked what became of
  // the earlier one, and that is told. Saved: nothing is sent now; the form, changed since,
  // keeps what it holds (the mounted page's put-away where it has one) and its next save
  // is the new submission. Not received (the earlier one then closed for good, so that it
  // is never carried out should it still arrive) or refused: the new one goes. No answer
  // from the server on it (no answer at all, a gateway's or a busy server's, or the earlier
  // one still being carried out): nothing is sent, the form stays as it is. A sign-in of
  // another user or none: nothing is sent, and the words say so (a login, another sign-in).
  // A press refused so left nothing: the form goes on as the earlier submission, the one
  // that left the page (its slot put back, its local draft written anew), so that only
  // that one is ever asked about, closed or told.
  function askEarlierSend(id) {
    var slot = ownSlots().filter(function (one) { return one.kept.id === id && one.kept.before; })[0];
    if (!slot) return Promise.resolve();
    var before = slot.kept.before;
    return requestLookup(before.id, OUTCOME_TRIES - 1, state.user, true).then(function (looked) {
      var told = looked.known ? pendingOutcomeText(before.what || "一次提交", looked.known) : null;
      // The server answered for another user signed in meanwhile in this browser.
      var other = looked.answer && looked.answer.database === state.database && looked.answer.user !== state.user;
      var signIn = other ? { answered: true, me: { user: looked.answer.user } } : looked.signIn;
      if (signIn || !told) {
        writeSlot(slot.storageKey, before);
        delete sentSecrets[id];
        flushActiveDraft();
      }
      if (signIn) throw requestError(replacedSignInText(signIn), { code: "SIGN_IN_REPLACED", earlierUnknown: true });
      if (looked.signedOut) signedOutOnPage(true);
      if (!told) {
        throw requestError("此前的提交是否已保存尚无法确认，本次未提交，表单内容已保留，请稍后再试", { network: true, earlierUnknown: true });
      }
      var known = looked.known;
      settleRequest(before.id);
      var status = Number(known.status);
      var answer = known.answer;
      var exists = known.state === "done" && !(status >= 300 || status < 200) &&
        !(answer && typeof answer === "object" && recordGone(Object.assign({ repeated: true }, answer)));
      showOutcomes({ text: "此前未确认结果的提交：" + told.text, saved: told.saved, parts: [{ id: before.id, text: told.text, saved: told.saved }] });
      if (!exists) {
        var kept = Object.assign({}, slot.kept);
        delete kept.before;
        writeSlot(slot.storageKey, kept);
        return;
      }
      if (told.saved) dropDraftsOf(before.id, answer);
      var key = slot.storageKey.slice(slotKey("").length);
      if (formsPutAway) formsPutAway(key, before, answer);
      dropSlot(slot.storageKey);
      throw requestError(keptChangesText(answer), { earlierSaved: true, answer: answer });
    });
  }

  // Who this browser is signed in as now, whatever this page last knew: {answered, me},
  // `me` the "me" answer, or null when this page's server says nobody is (401); `answered`
  // false when the server's word could not be had (no answer, or another's), `me` null then.
  function signInNow() {
    var init = { method: "GET", credentials: "include", headers: { "X-API-Version": "1" } };
    return sendOnce("/api/me", init).then(function (result) {
      var response = result.failed ? null : result.response;
      var payload = result.payload;
      if (response && response.ok && fromOwnDatabase(response) && payload && typeof payload === "object" && payload.user) {
        return { answered: true, me: payload };
      }
      return { answered: Boolean(response && response.status === 401 && fromOwnDatabase(response)), me: null };
    });
  }

  // The words for a write refused because another sign-in in this browser replaced this
  // page's (`signIn`, signInNow's: `me` null when none is left): nothing was sent, the form
  // is kept, and the ways on. Who is signed in could not be asked: that is said, nothing more.
  function replacedSignInText(signIn) {
    var mine = "「" + (state.user || "") + "」";
    var me = signIn.me;
    if (!signIn.answered) {
      return "本页的登录" + mine + "已不再有效，暂时无法向服务器确认此浏览器当前的登录：本次未提交，表单内容仍保留在本页，请稍后再试";
    }
    if (!me || !me.user) {
      return "本页的登录" + mine + "已在此浏览器的其他页面退出或过期，本次未提交，表单内容仍保留在本页：" +
        "请在其他页面重新登录" + mine + "后再提交，或刷新页面重新登录";
    }
    return "此浏览器已在其他页面以「" + me.user + "」登录，替换了本页的登录" + mine + "，本次未提交，表单内容仍保留在本页：" +
      "请在其他页面重新以" + mine + "登录后再提交，或刷新页面以「" + me.user + "」继续";
  }

  // What the server says became of request `id` sent by `user`: its record ({state, status,
  // answer}), or null when it cannot be asked. Only an answer given under `user`'s session
  // by this page's database speaks for the id: another user's session (signed in meanwhile
  // in another tab of this browser) or another database at this address would answer
  // "unknown" for what it never saw. A write still being carried out is asked about again.
  // `abandon`: asked by a page about to tell "not received", or to send a change in its
  // place; an id not received is then closed first (POST .../abandon), so that it is never
  // carried out should it still arrive, and only such an "unknown" is known.
  function requestState(id, tries, user, abandon) {
    return requestLookup(id, tries, user, abandon).then(function (looked) { return looked.known; });
  }

  var REQUEST_STATES = ["done", "running", "unknown"];

  // The server's state answer in `result`, or null: what a gateway, a busy or refusing
  // server or no answer at all gave says nothing of the id.
  function stateAnswer(result) {
    var payload = result.failed ? null : result.payload;
    var answered = payload && typeof payload === "object" && result.response.status === 200 &&
      REQUEST_STATES.indexOf(payload.state) >= 0 && typeof payload.database === "string" &&
      payload.database === result.response.headers.get("X-Vantri-Database");
    return answered ? payload : null;
  }

  // requestState's look-up, resolving {known, reached, answer}: `reached` true only when
  // the server gave its state answer on the id (`answer`), for `user`'s session (`known`)
  // or not (known null); false when no such answer came (or the write was still being
  // carried out after the last try). With `abandon`, an id the look-up finds unknown is
  // then closed (closeLookup).
  function requestLookup(id, tries, user, abandon) {
    return stateLookup(id, tries, user, false).then(function (looked) {
      var known = looked.known;
      if (!abandon || !known || known.state !== "unknown" || known.abandoned === true) return looked;
      return stateLookup(id, tries, user, true);
    });
  }

  // One look-up, GET, or with `close` POST .../abandon (whose "unknown" counts only as
  // closed). A close refused for a stale sign-in goes again under the same user's sign-in
  // made in another tab; under another user's or none, `signIn` says who is signed in
  // (signInNow). A server that says nobody is signed in: `signedOut`.
  function stateLookup(id, tries, user, close, signInAsked) {
    var headers = { "X-API-Version": "1" };
    if (close && state.csrf) headers["X-CSRF-Token"] = state.csrf;
    var init = { method: close ? "POST" : "GET", credentials: "include", headers: headers };
    var path = "/api/requests/" + encodeURIComponent(id) + (close ? "/abandon" : "");
    return sendOnce(path, init).then(function (result) {
      var answer = stateAnswer(result);
      var own = !result.failed && fromOwnDatabase(result.response);
      if (!answer && own && close && !signInAsked && result.payload && result.payload.code === "CSRF_INVALID") {
        return signInNow().then(function (signIn) {
          if (signIn.me && signIn.me.user === user && signIn.me.csrf) {
            state.csrf = signIn.me.csrf;
            return stateLookup(id, tries, user, close, true);
          }
          return { known: null, reached: false, signIn: signIn };
        });
      }
      if (!answer) return { known: null, reached: false, signedOut: own && result.response.status === 401 };
      var known = answer;
      if (!user || known.user !== user || !state.database || known.database !== state.database) known = null;
      if (known && close && known.state === "unknown" && known.abandoned !== true) return { known: null, reached: false };
      if (!known || known.state !== "running") return { known: known, reached: true, answer: answer };
      if (tries + 1 >= OUTCOME_TRIES) return { known: null, reached: false };
      return new Promise(function (resolve) { setTimeout(resolve, OUTCOME_PAUSE_MS); })
        .then(function () { return stateLookup(id, tries + 1, user, close, signInAsked); });
    });
  }

  // A write whose answer was lost and that the user chose not to send again: the server is
  // asked what became of it. Carried out with success → the first answer, as if it had
  // arrived, marked `recovered`; carried out with a refusal → that refusal; never received
  // → closed for good (requestState's `abandon`), an error saying nothing was stored; no
  // word from the server → an error saying the outcome is not known, the write kept pending to be asked about again (notePending).
  // Errors carry `outcome` ("done", "none" or "unknown"). `what`: the write's name for the
  // user when it is asked about later.
  function lostWriteOutcome(id, failure, what) {
    return requestState(id, 0, state.user, true).then(function (known) {
      var unknown = Object.assign({ outcome: "unknown" }, failure);
      if (!known || (known.state !== "done" && known.state !== "unknown")) {
        notePending(id, what);
        throw requestError("无法确认本次提交是否已保存，请稍后刷新列表核对", unknown);
      }
      settleRequest(id);
      if (known.state === "unknown") {
        releaseDraftsOf(id);
        throw requestError("服务器未收到本次提交，未保存任何内容", Object.assign({}, failure, { outcome: "none" }));
      }
      var status = Number(known.status);
      var answer = known.answer;
      if (known.status === null || known.status === undefined || answer === null || answer === undefined) {
        throw requestError("本次提交已由服务器执行，但其结果未能取回，请刷新列表核对", Object.assign({}, failure, { outcome: "done" }));
      }
      if (status >= 200 && status < 300) {
        if (typeof answer === "object" && !Array.isArray(answer)) answer = Object.assign({}, answer, { recovered: true });
        return { response: { ok: true, status: status, headers: new Headers() }, payload: answer };
      }
      throw requestError("服务器已处理本次提交：" + ((answer && answer.message) || "HTTP " + status),
        { status: status, code: answer ? answer.code : undefined, answer: answer, outcome: "done" });
    });
  }

  // The notice of a write that succeeded: `text`, or, when its answer was lost and the
  // server said it had been carried out, or when it repeats a submission carried out
  // before, words saying so.
  function doneText(answer, text) {
    if (answer && answer.recovered) return "本次提交已由服务器保存" + (text ? "：" + text : "");
    if (answer && answer.repeated) return "本次提交此前已保存" + (text ? "：" + text : "");
    return text;
  }

  // The notice of a write on a document or an order (`text`, what it did): doneText's,
  // except that a write carried out before (repeated or recovered) names the record's status
  // now when that is no longer the status `made` the write left (approved or reversed since
  // by someone): "…<no> 已审核，但该单据此后已被反审核，当前状态：已作废". `statusText`: the
  // words for a status, `changedBy`: the act that leads to a status.
  function recordNowText(answer, text, made, statusText, changedBy) {
    var status = answer ? answer.status : "";
    if (!answer || !(answer.repeated || answer.recovered) || !status || status === made) return doneText(answer, text);
    var no = answer.doc_no ? answer.doc_no + " " : "";
    var act = changedBy[status];
    var now = (act ? "此后已被" + act + "，" : "") + "当前状态：" + (statusText[status] || status);
    return doneText(answer, no + text + "，但该单据" + now);
  }

  var DOC_CHANGED_BY = { APPROVED: "审核", VOIDED: "反审核" };

  function documentNowText(answer, text, made) {
    return recordNowText(answer, text, made, DOC_STATUS_TEXT, DOC_CHANGED_BY);
  }

  // The notice of a row's 审核.
  function approvedText(answer) {
    return documentNowText(answer, "已审核", "APPROVED");
  }

  // Counts a write (any method but GET and HEAD) in pendingWrites while it is on its way.
  function tracked(method, send) {
    if (method === "GET" || method === "HEAD") return send();
    pendingWrites += 1;
    return send().then(function (value) {
      pendingWrites -= 1;
      return value;
    }, function (error) {
      pendingWrites -= 1;
      throw error;
    });
  }

  function apiRequest(method, path, body, requestId) {
    return request(method, path, { body: body, requestId: requestId }).then(function (result) {
      var bare = pathOnly(path);
      if (method === "GET" && (bare === "/api/customers" || bare === "/api/suppliers")) {
        return filterMergedTraders(bare, result.payload);
      }
      return result.payload;
    });
  }

  // `requestId`: the id a write goes under when its caller keeps one (see keptRequestId).
  function api(method, path, body, requestId) {
    return tracked(method, function () { return apiRequest(method, path, body, requestId); });
  }

  // Only the generated page definitions of this origin are ever loaded as scripts.
  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var fail = function () { reject(new Error("加载脚本失败: " + src)); };
      if (!/^\/gen\/[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*\.js$/.test(String(src))) {
        fail();
        return;
      }
      var script = document.createElement("script");
      script.src = src;
      // Scripts added together download side by side and still run in the order added.
      script.async = false;
      script.onload = function () { resolve(); };
      script.onerror = fail;
      document.body.appendChild(script);
    });
  }

  function newRequestId() {
    if (window.crypto && typeof window.crypto.randomUUID === "function") return window.crypto.randomUUID();
    return "rid-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 10).padEnd(8, "0");
  }

  function withQuery(url, query) {
    if (!query) return url;
    var parsed = new URL(url, window.location.origin);
    new URLSearchParams(String(query).replace(/^\?/, "")).forEach(function (value, key) {
      parsed.searchParams.set(key, value);
    });
    return parsed.pathname + parsed.search;
  }

  // ---------------------------------------------------------------------------
  // Merged partners
  // Customers and suppliers merged into another record are left out of their lists.

  function loadMergedTraders() {
    if (mergedTraders) return Promise.resolve(mergedTraders);
    var sets = { customers: new Set(), suppliers: new Set() };
    return apiRequest("GET", "/api/partners")
      .then(function (rows) {
        (Array.isArray(rows) ? rows : []).forEach(function (row) {
          if (!row || !row.merged_into) return;
          if (row.is_customer) sets.customers.add(Number(row.id));
          (row.supplier_ids || []).forEach(function (id) { sets.suppliers.add(Number(id)); });
        });
      }, function () { /* nothing is hidden when the list cannot be read */ })
      .then(function () {
        mergedTraders = sets;
        return sets;
      });
  }

  function invalidateMergedTraders() { mergedTraders = null; }

  function filterMergedTraders(path, rows) {
    if (!Array.isArray(rows)) return rows;
    return loadMergedTraders().then(function (sets) {
      var hidden = path === "/api/suppliers" ? sets.suppliers : sets.customers;
      return rows.filter(function (row) { return !hidden.has(Number(row.id)); });
    });
  }

  // ---------------------------------------------------------------------------
  // Dialogs
  // One at a time, never the browser's own boxes.

  function askDialog(options) {
    if (dialogOpen) return Promise.resolve({ ok: false, value: null });
    dialogOpen = true;
    var opts = options || {};
    return new Promise(function (resolve) {
      var mask = document.createElement("div");
      mask.className = "confirm-mask";
      var box = document.createElement("div");
      box.className = "confirm-box";
      box.setAttribute("role", "dialog");
      box.setAttribute("aria-modal", "true");
      var text = document.createElement("p");
      text.className = "confirm-text";
      text.textContent = opts.message || "";
      box.appendChild(text);
      var input = null;
      if (opts.withInput) {
        input = document.createElement("input");
        input.className = "confirm-input";
        input.type = "text";
        input.value = opts.defaultValue === null || opts.defaultValue === undefined ? "" : String(opts.defaultValue);
        box.appendChild(input);
      }
      var actions = document.createElement("div");
      actions.className = "confirm-actions";
      var cancelText = opts.cancelText === undefined ? "取消" : opts.cancelText;
      var cancel = null;
      if (cancelText !== null) {
        cancel = document.createElement("button");
        cancel.type = "button";
        cancel.className = "btn";
        cancel.textContent = cancelText;
        actions.appendChild(cancel);
      }
      var ok = document.createElement("button");
      ok.type = "button";
      ok.className = "btn primary";
      ok.textContent = opts.okText || "确定";
      actions.appendChild(ok);
      box.appendChild(actions);
      mask.appendChild(box);
      var previous = document.activeElement;
      document.body.appendChild(mask);
      if (input) {
        input.focus();
        input.select();
      } else {
        ok.focus();
      }
      var closed = false;
      function close(confirmed) {
        if (closed) return;
        closed = true;
        document.removeEventListener("keydown", onKey, true);
        mask.remove();
        dialogOpen = false;
        if (previous && typeof previous.focus === "function") previous.focus();
        resolve({ ok: confirmed, value: input ? input.value : null });
      }
      function onKey(event) {
        if (event.key === "Escape") {
          event.preventDefault();
          if (!opts.blocking) close(false);
        } else if (event.key === "Enter") {
          event.preventDefault();
          close(true);
        }
      }
      document.addEventListener("keydown", onKey, true);
      mask.addEventListener("click", function (event) {
        if (event.target === mask && !opts.blocking) close(false);
      });
      if (cancel) cancel.addEventListener("click", function () { close(false); });
      ok.addEventListener("click", function () { close(true); });
    });
  }

  function askConfirm(message, options) {
    var o = options || {};
    return askDialog({ message: message, okText: o.okText, cancelText: o.cancelText })
      .then(function (answer) { return answer.ok; });
  }

  function askAlert(message) {
    return askDialog({ message: message, okText: "知道了", cancelText: null }).then(function () {});
  }

  function askPrompt(message, defaultValue) {
    return askDialog({ message: message, withInput: true, defaultValue: defaultValue })
      .then(function (answer) { return answer.ok ? answer.value : null; });
  }

  // ---------------------------------------------------------------------------
  // Drafts and the unsaved guard
  // Local drafts of unsaved entry forms, the question before leaving a page with unsaved
  // input, browser storage that may be missing, and the editing state the entry pages
  // share.

  // What the page keeps in this browser for later (local drafts, submissions waiting for
  // their outcome, settled ids) belongs to the database that served the page: its keys end
  // in "@" and the database's identity, so another database served later at this address
  // (a copied data folder, a backup restored elsewhere) neither reads nor settles it. `name`
  // under the page's database, or an empty text (nothing kept) while it is not known.
  function databaseKey(name) {
    return state.database ? name + "@" + state.database : "";
  }

  function draftPrefix() {
    var base = databaseKey(DRAFT_BASE);
    return base ? base + "." : "";
  }

  function draftKey(docType) {
    var prefix = draftPrefix();
    return prefix ? prefix + docType : "";
  }

  function readDraft(docType) {
    var value = jsonOrNull(storageGet(draftKey(docType)));
    return value && value.form ? value : null;
  }

  function writeDraft(docType, draft) {
    storageSet(draftKey(docType), JSON.stringify(draft));
  }

  function clearDraft(docType) {
    storageRemove(draftKey(docType));
  }

  function startDraftTimer(flush) {
    stopDraftTimer();
    draftFlush = flush;
    draftTimer = setInterval(function () { if (draftFlush) draftFlush(); }, DRAFT_INTERVAL_MS);
  }

  function stopDraftTimer() {
    if (draftTimer) clearInterval(draftTimer);
    draftTimer = null;
    draftFlush = null;
  }

  function flushActiveDraft() {
    if (draftFlush) draftFlush();
  }

  function setUnsavedGuard(guard) {
    if (guard === null) {
      flushActiveDraft();
      stopDraftTimer();
    }
    unsavedGuard = guard;
  }

  function hasUnsaved() {
    return Boolean(unsavedGuard && unsavedGuard());
  }

  function confirmLeavePage() {
    if (!hasUnsaved()) return Promise.resolve(true);
    return askConfirm("当前单据还有未保存的内容，离开后这些内容会丢失。", { okText: "离开", cancelText: "留在此页" });
  }

  // Local storage that may be missing or full: entry never waits on it. An empty key
  // (see databaseKey) keeps nothing.
  function storageGet(key) {
    if (!key) return null;
    try { return window.localStorage.getItem(key); } catch (e) { return null; }
  }

  function storageSet(key, value) {
    if (!key) return;
    try { window.localStorage.setItem(key, value); } catch (e) { /* the browser keeps nothing: entry goes on */ }
  }

  function storageRemove(key) {
    if (!key) return;
    try { window.localStorage.removeItem(key); } catch (e) { /* nothing to remove */ }
  }

  function storageKeys(store) {
    var keys = [];
    try {
      for (var i = 0; store && i < store.length; i += 1) keys.push(store.key(i));
    } catch (e) { /* what was listed */ }
    return keys;
  }

  // A local draft is offered to, replaced and deleted by the user who wrote it only; one
  // written before drafts recorded their author belongs to whoever signs in.
  function draftIsMine(draft) {
    return !draft || draft.user === undefined || draft.user === state.user;
  }

  function draftTimeText(ms) {
    var d = new Date(Number(ms));
    return pad2(d.getMonth() + 1) + "-" + pad2(d.getDate()) + " " + pad2(d.getHours()) + ":" + pad2(d.getMinutes());
  }

  // An entry page's own state: the mount it was drawn for, the time it opened, the stored
  // document being edited (0 = a new one) with its version, and whether the form holds
  // unsaved input.
  function newEntryPage(mount, config) {
    var page = { mount: mount, config: config, mySeq: mountSeq, enteredAt: Date.now(), dirty: false };
    startNewEntry(page);
    // A form drawn afresh is a new submission; one restored from its local draft takes
    // the draft's back (restoreEntrySent).
    forgetSent(entrySentKey(config.docType));
    return page;
  }

  // `booked`: how the document an earlier submission of this new-entry form booked is
  // named, while the form holds what its user changed after that submission; its local
  // draft carries it (writeEntryDraft).
  function startNewEntry(page) {
    page.editingId = 0;
    page.editingVersion = -1;
    page.editingStored = null;
    page.ownSaves = [];
    page.booked = "";
  }

  // The version of a stored draft that a save of it made: what its answer names or, for a
  // repeat or a look-up of that save, which answer the draft as it is now, the version the
  // save wrote (`written_version`). Null when the server does not tell (a repeat kept
  // before it named that version): the draft now may hold another person's change.
  function writtenVersion(answer) {
    if (!answer || typeof answer !== "object") return null;
    if (typeof answer.written_version === "number") return answer.written_version;
    if (answer.repeated || answer.recovered) return null;
    return typeof answer.version === "number" ? answer.version : null;
  }

  // The save of the stored draft an entry page edits, refused as changed meanwhile
  // (`error`): when the version it holds now was made by one of the form's own saves whose
  // answer was lost, the form goes on from the version that save wrote and resolves it;
  // the form sends the whole draft, so what its user typed since is kept, and a change
  // another person made since that save is refused in its turn. Otherwise the refusal stands.
  function rebaseOnOwnDraftSave(page, error) {
    var id = page.editingId;
    if (!error || error.code !== "VERSION_CONFLICT" || !id) return Promise.reject(error);
    return ownSavedAnswer(page, function (answer) {
      return String(answer.id) === String(id) && writtenVersion(answer) !== null;
    }).then(function (own) {
      var written = own ? writtenVersion(own) : null;
      if (written === null || page.editingId !== id || written <= page.editingVersion) throw error;
      page.editingVersion = written;
      page.editingStored = null;
      return own;
    }, function () { throw error; });
  }

  // 刷新 of an entry page editing a stored draft: the form goes on from its own save found
  // stored, keeping what it holds, and says so.
  function refreshOwnDraftSave(page) {
    if (!page.editingId || !(page.ownSaves || []).length) return Promise.resolve();
    return rebaseOnOwnDraftSave(page, { code: "VERSION_CONFLICT" }).then(function () {
      page.dirty = true;
      showNotice("此前对该草稿的保存已由服务器保存；表单中的内容已保留，保存即以此为准", "ok");
    }, function () { /* nothing of this form's own was stored since */ });
  }

  // An entry page's form holding a submission found saved (key `key`: the new document's,
  // or the draft's being edited; `kept` its slot, `answer` what the server saved): the list
  // shows it, and the form, when it holds what was sent, is put away (`reset`). A form its
  // user changed after the send keeps what it holds as a new submission: a new document's
  // form stays as it is, with its local draft (`saveDraft`); a stored draft's form goes on
  // from the version the save wrote, or, the draft approved meanwhile, becomes a new
  // document's form. `content()`: what the form would send now (undefined when it cannot).
  function putAwayEntryForm(page, key, kept, answer, reset, content, saveDraft) {
    var own = entrySentKey(page.config.docType) + (page.editingId ? "." + page.editingId : "");
    if (key !== own && key !== own + ".approve") return false;
    page.list.reload().catch(function () { /* the outcome line says what was saved */ });
    if (keptHolds(kept, content())) {
      reset(page);
      return true;
    }
    forgetSent(key);
    if (page.editingId && key === own) {
      // Unknown, the version the form holds stays: its next save is refused as changed.
      var written = writtenVersion(answer);
      if (written !== null && written > page.editingVersion) page.editingVersion = written;
      page.editingStored = null;
    } else if (page.editingId) {
      forgetSent(own);
      forgetSent(own + ".approve");
      startNewEntry(page);
      role(page.mount, "cancel-edit").hidden = true;
    }
    if (!page.editingId && answer && typeof answer === "object") page.booked = recordWords(answer);
    page.dirty = true;
    saveDraft(page);
    showNotice(keptChangesText(answer), "error");
    return true;
  }

  // Words for a form kept after its earlier submission was found saved (`answer`, what the
  // server saved): what it changed since is not saved yet.
  // `uncompared`: the form holds a password this page cannot compare with the one sent.
  function keptChangesText(answer, uncompared) {
    var record = answer && typeof answer === "object" ? recordWords(answer) : "";
    return "此前的提交已由服务器保存" + (record ? "为 " + record : "") +
      (uncompared ? "；表单中的口令无法与该次提交核对，未作为已保存处理，已保留在表单中，再次保存即作为新的提交"
        : "；之后在表单中所做的修改尚未保存，已保留在表单中，再次保存即作为新的提交");
  }

  // Whether `content`, what a form would send now, is what its submission `kept` sent: the
  // content itself, or a write's body (its version aside) or content text as sendKept and
  // the approval of a stored draft keep them.
  function keptHolds(kept, content) {
    if (!kept || content === undefined || !secretsHeld(kept.id, content)) return false;
    var text = keptText(content);
    if (kept.sent === text) return true;
    var sent = jsonOrNull(kept.sent);
    return Array.isArray(sent) && sent.some(function (part) {
      if (typeof part === "string") return part === text;
      if (!part || typeof part !== "object" || Array.isArray(part)) return false;
      var body = Object.assign({}, part);
      delete body.version;
      return keptText(body) === text;
    });
  }

  // Submissions. A write a form sends goes under a request id made for that submission
  // when the form is first sent. While the page does not know what became of it, the id
  // stays with that form: in this tab's session storage (which a reload of the tab keeps)
  // under the signed-in user and the form's key, and in the form's local draft. The same
  // form sent again unchanged goes under it — after 重试, 取消, a reload, the panel or row
  // action used again — so the server answers what it did instead of doing it again.
  // Another tab, another user, another database or another form never sees it. Once the
  // server's word on the id reaches the form (its answer to the submission's send marked as
  // the journal's, or what the server says became of it under its sender's session after
  // 取消, lostWriteOutcome), the submission is settled and the form's next save is a new
  // one. The server's word learnt in the background or in another tab
  // (checkPendingSubmissions) settles it too, but a form still holding it keeps its id until
  // the form goes: one found saved is put away at once in its own tab (putAwayFormsOf), and
  // a form drawn afresh once the outcome is known, in any tab, is a new submission
  // (formsDrawn). A slot carries what its tab learnt of its submission: `lost` once its
  // answer was lost and it went into the browser's list of pending submissions, `settled`
  // once its outcome was learnt in the background. A lost submission no longer in that list
  // had its outcome learnt, in whichever tab and however long ago: its form, drawn afresh,
  // takes a new id. No count of other submissions settled meanwhile ages this out.
  // Slots: {id, sent (the content as JSON text, passwords left out), user, what, extra,
  // lost, settled}.
  var SENT_PREFIX = "vantri.sent.v3.";
  // Submissions whose answer was lost and whose outcome the server could not tell yet:
  // [{id, user, what, tab}], asked about again at the next sign-in, reload or answer;
  // under the page's database (databaseKey).
  var PENDING_BASE = "vantri.pending.v1";
  // The ids earlier pages of this browser kept as settled (now read only when moving what
  // they kept, see adoptUnkeyedSlots).
  var SETTLED_BASE = "vantri.settled.v1";

  function pendingKey() { return databaseKey(PENDING_BASE); }
  var sentInPage = {};

  function sessionStore() {
    try { return window.sessionStorage || null; } catch (e) { return null; }
  }

  function slotKey(key) { return SENT_PREFIX + state.database + "|" + encodeURIComponent(state.user) + "|" + key; }

  function readSlot(storageKey) {
    var store = sessionStore();
    var kept = null;
    try { kept = store ? jsonOrNull(store.getItem(storageKey)) : null; } catch (e) { kept = null; }
    kept = kept || sentInPage[storageKey] || null;
    return kept && typeof kept.id === "string" && kept.id && typeof kept.sent === "string" ? kept : null;
  }

  function writeSlot(storageKey, kept) {
    sentInPage[storageKey] = kept;
    var store = sessionStore();
    try { if (store) store.setItem(storageKey, JSON.stringify(kept)); } catch (e) { /* kept in the page */ }
  }

  function dropSlot(storageKey) {
    delete sentInPage[storageKey];
    var store = sessionStore();
    try { if (store) store.removeItem(storageKey); } catch (e) { /* nothing was kept */ }
  }

  // This tab's slots of the signed-in user: [{storageKey, kept}].
  function ownSlots() {
    var prefix = slotKey("");
    var keys = Object.keys(sentInPage);
    var store = sessionStore();
    try {
      for (var i = 0; store && i < store.length; i += 1) keys.push(store.key(i));
    } catch (e) { /* the page's own are enough */ }
    var seen = {};
    return keys.filter(function (k) {
      if (seen[k] || k.indexOf(prefix) !== 0) return false;
      seen[k] = true;
      return true;
    }).map(function (k) { return { storageKey: k, kept: readSlot(k) }; })
      .filter(function (slot) { return slot.kept; });
  }

  function storedList(key) {
    var list = jsonOrNull(storageGet(key));
    return Array.isArray(list) ? list : [];
  }

  function isPending(id) {
    return storedList(pendingKey()).some(function (entry) { return entry && entry.id === id; });
  }

  // Whether the submission a slot holds has an outcome this browser learnt.
  function slotSettled(kept) {
    return Boolean(kept.settled || (kept.lost && !isPending(kept.id)));
  }

  // Whether the outcome of submission `id` is still to be told: it is pending in this
  // browser, or a slot of this tab holds it unsettled.
  function stillOpen(id) {
    return isPending(id) || ownSlots().some(function (slot) { return slot.kept.id === id && !slotSettled(slot.kept); });
  }

  // Marks this tab's slots holding `id` with `marks`.
  function markSlots(id, marks) {
    ownSlots().forEach(function (slot) {
      if (slot.kept.id === id) writeSlot(slot.storageKey, Object.assign({}, slot.kept, marks));
    });
  }

  // The form `key`'s submission still pending in this tab, or null. Only this tab settles
  // it: a form in another tab that learnt its outcome does not take this form's id away.
  function keptSent(key) {
    return readSlot(slotKey(key));
  }

  // This tab's own name, so that a tab asks on its own only about its own lost writes.
  var TAB_KEY = "vantri.tab.v1";
  var tabInPage = "";

  function tabId() {
    var store = sessionStore();
    var id = "";
    try { id = store ? store.getItem(TAB_KEY) || "" : ""; } catch (e) { id = ""; }
    if (!id) id = tabInPage || newRequestId();
    tabInPage = id;
    try { if (store) store.setItem(TAB_KEY, id); } catch (e) { /* kept in the page */ }
    return id;
  }

  // Content as kept: what a password key holds is left out (the password itself never
  // goes into storage).
  function keptText(content) {
    return JSON.stringify(content === undefined ? null : content, function (name, value) {
      return /password/i.test(name) && typeof value === "string" ? "" : value;
    });
  }

  // The passwords a submission sent, by its id, kept only in this page's memory: a form
  // holding a password is taken to hold what it sent only while this page can compare.
  var sentSecrets = {};

  // The passwords `content` holds, in order.
  function secretsOf(content) {
    var found = [];
    JSON.stringify(content === undefined ? null : content, function (name, value) {
      if (/password/i.test(name) && typeof value === "string") found.push(value);
      return value;
    });
    return found;
  }

  // Whether the passwords of `content` are those submission `id` sent: true without a
  // password typed; false when this page cannot tell (a reload forgot them).
  function secretsHeld(id, content) {
    var now = secretsOf(content);
    var sent = sentSecrets[id];
    if (!sent) return !now.some(Boolean);
    return sent.length === now.length && sent.every(function (value, i) { return value === now[i]; });
  }

  // Whether `content` holds passwords this page knows to differ from those submission `id`
  // sent. One it cannot compare goes under the submission's id, so that the server answers
  // what it did, and the form is not taken to hold what was saved (secretsUncompared).
  function secretsDiffer(id, content) {
    return Boolean(sentSecrets[id]) && !secretsHeld(id, content);
  }

  // Whether `content` holds a password this page cannot tell to be the one submission
  // `kept` sent.
  function secretsUncompared(kept, content) {
    return Boolean(kept) && !sentSecrets[kept.id] && secretsOf(content).some(Boolean);
  }

  // The form `key` is discarded (a new form, a record opened afresh, its local draft
  // refused): its next save is a new submission.
  function forgetSent(key) {
    dropSlot(slotKey(key));
  }

  // Request `id` has an outcome the page knows: it is no longer asked about, and no form
  // drawn from now on takes it. `held`: learnt in the background, so the forms of this tab
  // that hold it keep it (see putAwayFormsOf); otherwise they let it go.
  function settleRequest(id, held) {
    if (!id) return;
    ownSlots().forEach(function (slot) {
      if (slot.kept.id !== id) return;
      if (held) writeSlot(slot.storageKey, Object.assign({}, slot.kept, { settled: true }));
      else dropSlot(slot.storageKey);
    });
    forgetPending(id);
  }

  // Submission `id`, not received and closed, is no longer the one a form of this tab put
  // back as it was sent goes on as (keptRequestId): that form's next save is a new one.
  function forgetEarlier(id) {
    ownSlots().forEach(function (slot) {
      if (!slot.kept.before || slot.kept.before.id !== id) return;
      var kept = Object.assign({}, slot.kept);
      delete kept.before;
      writeSlot(slot.storageKey, kept);
    });
  }

  // Submission `id` is asked about no more: settled (settleRequest), or, here, not.
  function forgetPendingUnsettled(id) {
    markSlots(id, { lost: false });
    forgetPending(id);
  }

  function forgetPending(id) {
    var pending = storedList(pendingKey());
    var left = pending.filter(function (entry) { return entry && entry.id !== id; });
    if (left.length !== pending.length) storageSet(pendingKey(), JSON.stringify(left));
  }

  // Forms of this tab drawn afresh (a page mounted, a panel or form opened, a list drawn
  // with its row actions): a submission whose outcome is known by now, in whichever tab it
  // was learnt, is not theirs; one still pending stays. `key`: one form's key (its steps,
  // such as ".approve", go with it), a family of forms ending with ".", or "" for every form.
  function formsDrawn(key) {
    var start = key && !/\.$/.test(key) ? key + "." : key;
    var prefix = slotKey("");
    ownSlots().forEach(function (slot) {
      var own = slot.storageKey.slice(prefix.length);
      if ((own === key || own.indexOf(start) === 0) && slotSettled(slot.kept)) dropSlot(slot.storageKey);
    });
  }

  // The mounted page's way to put its forms away: a function given a form's key that puts
  // that form away and answers true when the form is one of the page's, on screen.
  var formsPutAway = null;

  function onSubmissionSaved(putAway) {
    var seq = mountSeq;
    formsPutAway = function (key, kept, answer) { return seq === mountSeq && putAway(key, kept, answer) === true; };
  }

  // Submission `id`, learnt in the background to be saved (`answer`: what the server
  // saved): the forms of this tab holding it are put away (showing a fresh form and the
  // list with the record), so none stays armed to send it again as a new one; a form
  // changed since its send keeps what it holds as a new submission. A form the mounted
  // page cannot put away keeps the id, so that a send of it is answered as the repeat it is.
  function putAwayFormsOf(id, answer) {
    var prefix = slotKey("");
    ownSlots().forEach(function (slot) {
      if (slot.kept.id !== id) return;
      if (formsPutAway && formsPutAway(slot.storageKey.slice(prefix.length), slot.kept, answer)) dropSlot(slot.storageKey);
    });
  }

  // A write whose outcome the server could not tell: asked about at the next chance.
  function notePending(id, what) {
    if (!id || !state.user) return;
    var pending = storedList(pendingKey()).filter(function (entry) { return entry && entry.id !== id; });
    pending.push({ id: id, user: state.user, what: what, tab: tabId() });
    storageSet(pendingKey(), JSON.stringify(pending));
    // Only a submission the browser's list holds can be found settled by its absence.
    if (isPending(id)) markSlots(id, { lost: true, settled: false });
  }

  // The request id under which form `key` sends `content`: its pending submission's when
  // that was sent with the same content, else a new submission's. `extra`: what the
  // submission adds to the content when sent (kept with it; see keptExtra).
  // `continued`: the id of a send that this one continues (a credit warning confirmed),
  // taken instead of a new one.
  // A new submission that replaces one whose outcome is not known here (its answer lost)
  // keeps that one as `before`, asked about before the new one is sent (askEarlierSend);
  // the form put back as it was goes on as that submission.
  function keptRequestId(key, content, extra, continued) {
    var text = keptText(content);
    var kept = keptSent(key);
    if (kept && kept.before && kept.before.sent === text && !secretsDiffer(kept.before.id, content)) kept = kept.before;
    if (kept && kept.sent === text && !secretsDiffer(kept.id, content)) {
      writeSlot(slotKey(key), extra !== undefined ? Object.assign({}, kept, { extra: extra }) : kept);
      return kept.id;
    }
    var before = kept ? kept.before || (unresolvedSlot(kept) ? kept : undefined) : undefined;
    var id = continued || newRequestId();
    writeSlot(slotKey(key), { id: id, sent: text, user: state.user, what: submissionWhat(key), extra: extra, before: before });
    var secrets = secretsOf(content);
    if (secrets.some(Boolean)) sentSecrets[id] = secrets;
    return id;
  }

  // Whether a slot's submission was sent and its outcome is not known in this tab: its
  // answer lost and nothing learnt of it here (another tab may have learnt it, see
  // slotSettled), or still pending in this browser.
  function unresolvedSlot(kept) {
    return Boolean(kept.lost && !kept.settled) || isPending(kept.id);
  }

  // What form `key`'s pending submission of `content` was sent with besides it (for
  // example a confirmed credit warning), or undefined.
  function keptExtra(key, content) {
    var kept = keptSent(key);
    return kept && kept.sent === keptText(content) && !secretsDiffer(kept.id, content) ? kept.extra : undefined;
  }

  // Sends form `key`'s write under its submission's id; `inBody`: the route takes the id
  // in its body as well.
  function sendKept(key, method, path, body, inBody) {
    var id = keptRequestId(key, [method, path, body === undefined ? null : body]);
    return api(method, path, inBody ? Object.assign({}, body, { request_id: id }) : body, id);
  }

  // A form's own saves. A form that saves over a stored record (`holder`, the form's
  // owner) remembers the ids its saves went under until it is opened afresh: one whose
  // answer was lost may have been stored, and the version it made is then the form's own,
  // not another person's. sendOwn sends as sendKept and remembers the id.
  // The body each of them sent is remembered beside it (`ownSent`).
  function sendOwn(holder, key, method, path, body) {
    var saved = sendKept(key, method, path, body);
    var sent = keptSent(key);
    if (sent && (holder.ownSaves || []).indexOf(sent.id) < 0) holder.ownSaves = (holder.ownSaves || []).concat(sent.id);
    if (sent) {
      // Only the bodies of the saves the form still counts as its own are kept.
      var bodies = {};
      holder.ownSaves.forEach(function (id) {
        if (holder.ownSent && id in holder.ownSent) bodies[id] = holder.ownSent[id];
      });
      bodies[sent.id] = body;
      holder.ownSent = bodies;
    }
    return saved;
  }

  // The record as a form's own save left it, as the form's base for its next save: a field
  // that save changed as it stored it (`answer`, what the save answered), any other as the
  // form showed it (the save's own base in `sent`, the body it sent), so that another
  // person's change of a field the form left alone, before or after that save, is theirs.
  // A changed field the answer does not carry (an item's barcodes) is as the save sent it.
  function ownSaveRecord(answer, sent) {
    var record = Object.assign({}, answer);
    var shown = sent && sent.base;
    if (!shown || typeof shown !== "object") return record;
    Object.keys(shown).forEach(function (key) {
      if (JSON.stringify(sent[key]) === JSON.stringify(shown[key])) record[key] = shown[key];
      else if (!(key in record) && key in sent) record[key] = sent[key];
    });
    return record;
  }

  // A save of a record refused (`error`): when it was refused as changed meanwhile and one
  // of the form's own saves (`holder`'s; none when null) is known stored, `again(record)`
  // saves once more with the record as the latest of them left it (ownSaveRecord) as its
  // base (`fits` names the record); otherwise `refuse()` tells the refusal.
  function againOnOwnBase(error, holder, fits, again, refuse) {
    var asked = holder && error && error.code === "VERSION_CONFLICT"
      ? ownSavedWrite(holder, fits).catch(function () { return null; }) : Promise.resolve(null);
    return asked.then(function (own) { return own ? again(ownSaveRecord(own.answer, own.sent)) : refuse(); });
  }

  // What the latest of `holder`'s own saves known to be stored answered, asked of the
  // server; null when none is. `fits(answer)`: the answer is of the record the form holds.
  function ownSavedAnswer(holder, fits) {
    return ownSavedWrite(holder, fits).then(function (own) { return own ? own.answer : null; });
  }

  // ownSavedAnswer's save as {answer, sent}: its answer and the body it sent (undefined
  // when not remembered).
  function ownSavedWrite(holder, fits) {
    var ids = (holder.ownSaves || []).slice().reverse();
    function ask(i) {
      if (i >= ids.length) return Promise.resolve(null);
      return requestState(ids[i], OUTCOME_TRIES - 1, state.user).then(function (known) {
        var answer = known && known.state === "done" && Number(known.status) >= 200 && Number(known.status) < 300 ? known.answer : null;
        if (!answer || typeof answer !== "object" || !fits(answer)) return ask(i + 1);
        // Learnt here: the form's next save is a new one, not asked about first.
        settleRequest(ids[i], true);
        return { answer: answer, sent: (holder.ownSent || {})[ids[i]] };
      });
    }
    return ask(0);
  }

  var SUBMISSION_WHAT = [
    ["doc.", "单据"], ["convert.", "下推"], ["cost-adjust.", "成本调整草稿"], ["settlement", "收付款单"],
    ["settle-entry.", "核销"], ["settle-reverse.", "撤销收付款"], ["user.toggle.", "启用/停用用户"],
    ["user.delete.", "删除用户"], ["user.password.", "重置口令"], ["user.", "保存用户"], ["category.", "保存商品分类"],
    ["template.", "保存打印模板"], ["settings", "保存系统参数"], ["restore.", "恢复备份"], ["import.", "导入"],
    ["form.", "保存资料"]
  ];

  // The words naming a submission of form `key` to its user.
  function submissionWhat(key) {
    var act = /^row\.(approve|reverse|confirm)\.\d+\.(.*)$/.exec(key);
    if (act) return { approve: "审核", reverse: "反审核", confirm: "确认订单" }[act[1]] + (act[2] ? " " + act[2] : "");
    var doc = /^doc\.([A-Z_]+)/.exec(key);
    if (doc) return docTypeWords(doc[1]);
    for (var i = 0; i < SUBMISSION_WHAT.length; i += 1) {
      if (key.indexOf(SUBMISSION_WHAT[i][0]) === 0) return SUBMISSION_WHAT[i][1];
    }
    return "一次提交";
  }

  function docTypeWords(type) {
    var orders = { SAL_ORDER: "销售订单", PUR_ORDER: "采购订单" };
    return (orders[type] || bizTypeText(type)) + (orders[type] ? "" : "单");
  }

  // A record a submission saved, and since deleted or voided: the words for it.
  var GONE_STATUS_TEXT = { DELETED: "已被删除", VOIDED: "已作废" };

  function recordGone(answer) {
    return Boolean(answer && (answer.recovered || answer.repeated) && GONE_STATUS_TEXT[answer.status]);
  }

  // The notice of a new document's save: `prefix` and its number; for a repeat of a
  // submission stored before (its first answer lost), what that document is now.
  function savedDocumentText(answer, prefix, statusText) {
    var no = answer ? answer.doc_no : "";
    var status = answer ? statusText[answer.status] || GONE_STATUS_TEXT[answer.status] || answer.status : "";
    if (answer && answer.recovered) return "本次提交已由服务器保存：" + no + (status ? "，状态：" + status : "");
    if (!answer || !answer.repeated) return prefix + no;
    return "本次提交此前已保存为 " + no + "，当前状态：" + status;
  }

  // A repeat whose record was deleted or voided since: nothing saved now, the form kept.
  function goneRecordText(answer, what) {
    return "本次提交此前已保存为 " + (answer.doc_no || "") + "，但该" + what + "此后" + GONE_STATUS_TEXT[answer.status] +
      "：本次未保存，表单内容已保留，再次保存即作为新的提交";
  }

  // A repeat of a form's save whose record no longer holds what the form sent: `subject`
  // (the record's name in the words) changed or, `gone`, deleted since. Nothing is saved
  // now; the form stays for its next save, a new submission.
  function changedRecordText(subject, gone) {
    return "本次提交此前已保存，但" + subject + "此后" + (gone ? "已被删除" : "已被修改") +
      "：本次未保存，表单内容已保留，再次保存即作为新的提交";
  }

  // Whether record `row` (null: gone) holds what `sent` gave each of `keys`, read as the
  // form reads them (check boxes as booleans, numbers as numbers, texts as texts).
  function recordHolds(row, sent, keys) {
    return Boolean(row) && keys.every(function (key) {
      var value = sent[key];
      if (value === undefined) return true;
      var now = row[key];
      if (typeof value === "boolean") return Boolean(now) === value;
      if (typeof value === "number") return Number(now || 0) === value;
      if (value && typeof value === "object") return recordHolds(now || {}, value, Object.keys(value));
      return String(now === undefined || now === null ? "" : now) === String(value);
    });
  }

  // The answer of form `key`'s save, unless it is a repeat whose record — read from the
  // list at `listPath`, found by `id` (the answer's own for a new record) — no longer holds
  // what `sent` gave `keys`: then the form's submission is let go and the save fails with
  // the words of changedRecordText (the error marked `changedSince`).
  function repeatStillHolds(answer, key, listPath, id, sent, keys) {
    if (!answer || !answer.repeated) return Promise.resolve(answer);
    var wanted = id !== null && id !== undefined ? id : answer.id;
    return api("GET", listPath).then(function (list) {
      var row = listOf(list).filter(function (r) { return String(r.id) === String(wanted); })[0] || null;
      if (recordHolds(row, sent, keys)) return answer;
      forgetSent(key);
      throw requestError(changedRecordText("该记录", !row), { changedSince: true });
    });
  }

  // The key under which the new-entry form of a document type keeps what it sent.
  function entrySentKey(docType) { return "doc." + docType; }

  // A local draft carries its form's pending submission, so that restored and sent
  // unchanged it goes under the same request id; `content()`, what the form would send
  // now, marks a draft its user changed since that send (`changed`), which outlives the
  // submission's outcome (dropDraftsOf).
  // A submission whose outcome this browser learnt (slotSettled) and whose draft no longer
  // holds it had its draft taken away as saved (dropDraftsOf, in whichever tab): a form
  // still holding what was sent writes none again; one changed since writes its draft as
  // that left it, naming the document the submission booked and holding no submission.
  // Otherwise one changed since keeps the submission in its draft, so that restored it
  // first learns what became of it (askEarlierSend).
  // A press refused before anything was sent is no submission: the draft holds the one
  // that left the page.
  function writeEntryDraft(page, docType, form, content) {
    var sent = keptSent(entrySentKey(docType));
    if (sent && sent.before) sent = sent.before;
    var changed = Boolean(sent) && !keptHolds(sent, content());
    var stored = sent && slotSettled(sent) ? readDraft(docType) : null;
    var released = !stored || !stored.sent || stored.sent.id !== sent.id;
    if (sent && !changed && slotSettled(sent) && released) return;
    if (sent && changed && stored && released && typeof stored.booked === "string" && stored.booked) {
      page.booked = page.booked || stored.booked;
      sent = undefined;
      changed = false;
    }
    writeDraft(docType, { savedAt: Date.now(), enteredAt: page.enteredAt, user: state.user, form: form,
      sent: sent, changed: changed, booked: page.booked || undefined });
  }

  // A restored local draft is the form it was written from: it brings back its submission,
  // whatever was learnt of it meanwhile (the server answers a repeat as such; a draft whose
  // submission was found saved is gone, dropDraftsOf). A draft without one starts a new
  // submission.
  function restoreEntrySent(docType, draft) {
    var sent = draft.sent;
    forgetSent(entrySentKey(docType));
    if (sent && sent.user === state.user && typeof sent.id === "string" && typeof sent.sent === "string") {
      writeSlot(slotKey(entrySentKey(docType)), sent);
    }
  }

  // Asks the server what became of the signed-in user's submissions whose answer was lost
  // in this tab, and with `withOwn` (at start and sign-in, when nothing of this tab is in
  // flight) of this tab's pending ones and those lost anywhere in this browser too, and
  // settles those it can tell. A submission found saved takes its local draft with it. Resolves the words for
  // the user (empty when there is nothing to tell) and whether all were saved.
  var pendingCheck = null;

  function checkPendingSubmissions(withOwn) {
    if (pendingCheck) return pendingCheck;
    if (withOwn) dropOldSentSlots();
    var user = state.user;
    var asked = {};
    var adopted = {};
    // A restore's confirmation is found out by its own page, across the restart it causes.
    // A slot holding an earlier submission (`before`) is a press that never left the page:
    // only that earlier one, in the browser's pending list while unknown, is asked about.
    if (withOwn) ownSlots().forEach(function (slot) {
      if (slotSettled(slot.kept) || slot.kept.before) return;
      if (slot.storageKey.indexOf(slotKey("restore.")) !== 0) asked[slot.kept.id] = slot.kept.what || "一次提交";
      if (slot.kept.adopted) adopted[slot.kept.id] = true;
    });
    var tab = tabId();
    storedList(pendingKey()).forEach(function (entry) {
      if (!entry || entry.user !== user || typeof entry.id !== "string" || (!withOwn && entry.tab !== tab)) return;
      asked[entry.id] = entry.what || "一次提交";
      if (entry.adopted) adopted[entry.id] = true;
    });
    // What a send of this tab or another carries now is not asked about: its answer tells.
    var ids = Object.keys(asked).filter(function (id) { return !carriedAnywhere(id); });
    if (!user || !ids.length) return Promise.resolve({ text: "", saved: true });
    pendingCheck = Promise.all(ids.map(function (id) {
      // One not received is closed as it is told, so that it stays so; one a page of no
      // known database kept is only asked about (it is not told, see below).
      return requestState(id, OUTCOME_TRIES - 1, user, !adopted[id]).then(function (known) {
        // Closed by this look-up: the forms and local drafts holding it save as a new one,
        // whoever tells it.
        var closed = !adopted[id] && Boolean(known) && known.state === "unknown";
        if (closed) {
          releaseDraftsOf(id);
          forgetEarlier(id);
        }
        if (state.user !== user || !stillOpen(id) || carrying[id]) return null;
        // Kept by a page of no known database: this one never saw it, which says nothing
        // of the database it was sent to. It is no longer asked about, and not settled: a
        // local draft holding it still sends it under its id.
        if (adopted[id] && known && known.state === "unknown") {
          forgetPendingUnsettled(id);
          return null;
        }
        var told = pendingOutcomeText(asked[id], known);
        if (!told) return null;
        if (told.saved) dropDraftsOf(id, known.answer);
        settleRequest(id, !closed);
        if (told.saved) putAwayFormsOf(id, known.answer);
        return Object.assign({ id: id }, told);
      }, function () { return null; });
    })).then(function (told) {
      pendingCheck = null;
      return outcomesOf(told.filter(Boolean));
    });
    return pendingCheck;
  }

  // Words for what the server said became of a pending submission named `what`, or null
  // while that is not known.
  function pendingOutcomeText(what, known) {
    if (!known || (known.state !== "done" && known.state !== "unknown")) return null;
    if (known.state === "unknown") return { text: "「" + what + "」服务器未收到，未保存任何内容", saved: false };
    var answer = known.answer;
    var status = Number(known.status);
    if (known.status === null || known.status === undefined || answer === null || answer === undefined) {
      return { text: "「" + what + "」已由服务器执行，但其结果未能取回，请刷新列表核对", saved: false };
    }
    if (status < 200 || status >= 300) {
      return { text: "「" + what + "」未保存：" + ((answer && answer.message) || "服务器拒绝了该提交"), saved: false };
    }
    var record = answer && typeof answer === "object" ? recordWords(answer) : "";
    if (recordGone(Object.assign({ repeated: true }, answer))) {
      return { text: "「" + what + "」曾保存为 " + record + "，但该记录此后" + GONE_STATUS_TEXT[answer.status], saved: false };
    }
    var statusWords = answer && DOC_STATUS_TEXT[answer.status] ? "，当前状态：" + DOC_STATUS_TEXT[answer.status] : "";
    return { text: "「" + what + "」已由服务器保存" + (record ? "为 " + record : "") + statusWords, saved: true };
  }

  // How an answer names the record it saved: its number, code and name, or user name.
  function recordWords(answer) {
    if (answer.doc_no) return String(answer.doc_no);
    if (answer.settle_no) return "收付款单 " + answer.settle_no;
    var parts = [answer.code, answer.name || answer.username].filter(function (part) { return part; });
    return parts.join(" ");
  }

  // Local drafts of this database whose submission was saved (`answer`, what the server
  // saved): their content is stored, so they go; one its user changed after the send
  // stays, as a new submission naming the document that one booked (`booked`).
  function dropDraftsOf(id, answer) {
    draftsOf(id, false, answer);
  }

  // Local drafts of this database whose submission was not received (and is closed): they
  // stay, as a new submission.
  function releaseDraftsOf(id) {
    draftsOf(id, true, null);
  }

  function draftsOf(id, keep, answer) {
    var prefix = draftPrefix();
    if (!prefix) return;
    storageKeys(localStore()).forEach(function (key) {
      if (!key || key.indexOf(prefix) !== 0) return;
      var draft = jsonOrNull(storageGet(key));
      if (!draft || !draft.sent || draft.sent.id !== id) return;
      if (!keep && !draft.changed) {
        storageRemove(key);
        return;
      }
      delete draft.sent;
      delete draft.changed;
      var booked = answer && typeof answer === "object" ? recordWords(answer) : "";
      if (booked) draft.booked = booked;
      storageSet(key, JSON.stringify(draft));
    });
  }

  function localStore() {
    try { return window.localStorage || null; } catch (e) { return null; }
  }

  // Pages that kept things under keys naming no database. Where the database reading them
  // can tell they are its own (its request journal knows the submission), they move under
  // its keys: a pending submission is told there, a local draft holding it goes with it.
  // What it cannot tell stays under the old keys for the other databases served at this
  // address, each of which reads it once (`asked` names them): a local draft is offered in
  // each (a copy under its keys, its submission marked `adopted`, so an "unknown" from a
  // database that may never have seen it is not told as "not received",
  // checkPendingSubmissions); a pending submission is neither told nor settled there.
  var OLD_SENT_PREFIX = "vantri.sent.v2.";

  function adoptedEntry(entry) {
    return entry && typeof entry === "object" ? Object.assign({}, entry, { adopted: true }) : entry;
  }

  // This tab's slots kept under the old keys: the tab now shows this database.
  function adoptUnkeyedSlots() {
    if (!state.database) return;
    var settled = storedList(SETTLED_BASE);
    var store = sessionStore();
    storageKeys(store).forEach(function (key) {
      if (!key || key.indexOf(OLD_SENT_PREFIX) !== 0) return;
      try {
        var kept = jsonOrNull(store.getItem(key));
        var target = SENT_PREFIX + state.database + "|" + key.slice(OLD_SENT_PREFIX.length);
        if (kept && typeof kept === "object" && settled.indexOf(kept.id) < 0 && store.getItem(target) === null) {
          store.setItem(target, JSON.stringify(adoptedEntry(kept)));
        }
        store.removeItem(key);
      } catch (e) { /* left where it was */ }
    });
  }

  function askedHere(entry) {
    return Array.isArray(entry.asked) && entry.asked.indexOf(state.database) >= 0;
  }

  function withAsked(entry) {
    return Object.assign({}, entry, { asked: (Array.isArray(entry.asked) ? entry.asked : []).concat([state.database]) });
  }

  // Resolves once the signed-in user's submissions and the local drafts kept under the old
  // keys have been placed as above.
  function placeUnkeyedStorage() {
    var user = state.user;
    var database = state.database;
    if (!database || !user) return Promise.resolve();
    var old = storedList(PENDING_BASE).filter(function (entry) {
      return entry && typeof entry === "object" && typeof entry.id === "string" && entry.user === user && !askedHere(entry);
    });
    return Promise.all(old.map(function (entry) {
      return requestState(entry.id, OUTCOME_TRIES - 1, user).then(function (known) {
        return { id: entry.id, known: known };
      }, function () { return { id: entry.id, known: null }; });
    })).then(function (answers) {
      if (state.user !== user || state.database !== database) return;
      var mine = {};
      var notHere = {};
      answers.forEach(function (a) {
        if (a.known && a.known.state !== "unknown") mine[a.id] = true;
        else if (a.known) notHere[a.id] = true;
      });
      var left = [];
      var moved = storedList(pendingKey());
      storedList(PENDING_BASE).forEach(function (entry) {
        var id = entry && typeof entry === "object" ? entry.id : null;
        if (id && mine[id]) {
          if (!moved.some(function (known) { return known && known.id === id; })) {
            var plain = Object.assign({}, entry);
            delete plain.asked;
            moved.push(plain);
          }
        } else if (id && notHere[id]) {
          left.push(withAsked(entry));
        } else if (entry) {
          left.push(entry);
        }
      });
      storageSet(pendingKey(), JSON.stringify(moved));
      if (left.length) storageSet(PENDING_BASE, JSON.stringify(left));
      else storageRemove(PENDING_BASE);
      var stillOld = left.map(function (entry) { return entry.id; });
      var oldDraftPrefix = DRAFT_BASE + ".";
      storageKeys(localStore()).forEach(function (key) {
        if (!key || key.indexOf(oldDraftPrefix) !== 0) return;
        var draft = jsonOrNull(storageGet(key));
        var target = draftPrefix() + key.slice(oldDraftPrefix.length);
        if (!draft || typeof draft !== "object" || !draft.form) {
          storageRemove(key);
          return;
        }
        var id = draft.sent && typeof draft.sent === "object" ? draft.sent.id : null;
        if (id && mine[id]) {
          var own = Object.assign({}, draft);
          delete own.asked;
          if (storageGet(target) === null) storageSet(target, JSON.stringify(own));
          storageRemove(key);
          return;
        }
        // Another user's pending submission: left for that user to place.
        if (id && stillOld.indexOf(id) >= 0 && !notHere[id]) return;
        if (askedHere(draft)) return;
        var offered = Object.assign({}, draft, { sent: adoptedEntry(draft.sent) });
        delete offered.asked;
        if (storageGet(target) === null) storageSet(target, JSON.stringify(offered));
        storageSet(key, JSON.stringify(withAsked(draft)));
      });
    });
  }

  // What earlier versions of the page kept in local storage, one id per form type.
  function dropOldSentSlots() {
    var keys = [];
    try {
      for (var i = 0; i < window.localStorage.length; i += 1) keys.push(window.localStorage.key(i));
      keys.forEach(function (key) {
        if (key && key.indexOf("vantri.sent.v1.") === 0) window.localStorage.removeItem(key);
      });
    } catch (e) { /* nothing to drop */ }
  }

  // The name of the pending submission sent under `id` in this tab.
  function whatOfRequest(id) {
    var own = ownSlots().filter(function (slot) { return slot.kept.id === id; })[0];
    return own && own.kept.what ? own.kept.what : "一次提交";
  }

  // Once a request is answered while writes of this user wait to be asked about, they are
  // asked about (the tab's own submissions in flight are not: their answers are coming).
  function askAboutLostWrites() {
    if (pendingCheck || !state.user) return;
    var tab = tabId();
    var waiting = storedList(pendingKey()).some(function (entry) { return entry && entry.user === state.user && entry.tab === tab; });
    if (waiting) setTimeout(function () { tellPendingOutcomes(false); }, 0);
  }

  // The outcomes learnt by checkPendingSubmissions, told in a line of their own above the
  // notice line, which the page's own notices leave alone; a click puts it away, and it
  // goes with the user at the login screen.
  function tellPendingOutcomes(withOwn) {
    return checkPendingSubmissions(withOwn).then(function (told) {
      showOutcomes(told);
      return told;
    });
  }

  // The line's words for outcomes `parts` ([{id, text, saved}]).
  function outcomesOf(parts) {
    return {
      text: parts.length ? "此前未确认结果的提交：" + parts.map(function (t) { return t.text; }).join("；") : "",
      saved: parts.every(function (t) { return t.saved; }),
      parts: parts
    };
  }

  // The outcomes the line shows now.
  var shownOutcomes = [];

  function showOutcomes(told) {
    if (!told.text || !mainEl()) return;
    var line = topBanner("outcome-notice", "notice", "status");
    if (!line.getAttribute("data-bound")) {
      line.setAttribute("data-bound", "1");
      line.addEventListener("click", hideOutcomes);
    }
    shownOutcomes = told.parts || [];
    line.textContent = told.text;
    line.className = "notice " + (told.saved ? "ok" : "error");
    line.hidden = false;
  }

  function hideOutcomes() {
    shownOutcomes = [];
    var line = byId("outcome-notice");
    if (line) line.hidden = true;
  }

  // Submission `id` is being sent again: what the line said of it is no longer what
  // became of it; the rest stays.
  function outcomeCarriedOn(id) {
    var line = byId("outcome-notice");
    if (!line || line.hidden || !shownOutcomes.some(function (part) { return part.id === id; })) return;
    var left = shownOutcomes.filter(function (part) { return part.id !== id; });
    if (!left.length) {
      hideOutcomes();
      return;
    }
    showOutcomes(outcomesOf(left));
  }

  // What a local draft holding changes made after its form's earlier submission booked a
  // document (`draft.booked`) is to that document, for the question and the notice.
  function draftBookedText(draft) {
    var booked = draft && typeof draft.booked === "string" ? draft.booked : "";
    return booked ? "此前的提交已由服务器保存为 " + booked + "，草稿中是其后所做的修改，尚未保存，恢复后再次保存即作为新的提交" : "";
  }

  // The local draft `draft` restored into entry page `page`: the page carries on what the
  // draft says of the document its earlier submission booked, and says it is restored.
  function restoredDraftShown(page, draft) {
    page.booked = typeof draft.booked === "string" ? draft.booked : "";
    var booked = draftBookedText(draft);
    showNotice("已恢复本地草稿，可继续填写" + (booked ? "；" + booked : ""), "ok");
  }

  // Offers the signed-in user's local draft once an entry page is drawn: `apply` fills the
  // form with it. A draft no newer than its page's opening, or one refused, is deleted;
  // nothing is asked while another dialog is open (its answer would be "no").
  function offerLocalDraft(page, docType, title, apply) {
    var draft = readDraft(docType);
    if (!draft || !draftIsMine(draft) || page.mySeq !== mountSeq || dialogOpen) return Promise.resolve();
    if (!(Number(draft.savedAt) > Number(draft.enteredAt || 0))) {
      clearDraft(docType);
      return Promise.resolve();
    }
    var booked = draftBookedText(draft);
    return askConfirm("发现「" + title + "」未提交的本地草稿（保存于 " + draftTimeText(draft.savedAt) + "）" +
      (booked ? "：" + booked + "。" : "，") + "是否恢复？",
      { okText: "恢复", cancelText: "放弃" }).then(function (restore) {
      if (page.mySeq !== mountSeq) return;
      if (restore) return apply(draft);
      clearDraft(docType);
      forgetSent(entrySentKey(docType));
    });
  }

  // ---------------------------------------------------------------------------
  // Tables, selectors and lists
  // Table rows and cells, long tables, item list boxes, record selectors and the pager
  // shared by the pages.

  function emptyRow(text, colspan) {
    return '<tr><td class="empty" colspan="' + colspan + '">' + text + "</td></tr>";
  }

  // Fills a table's body with rows given as markup. Past LONG_TABLE_ROWS rows the table
  // becomes a long table: its rows go into groups of LONG_TABLE_GROUP that the browser lays
  // out only when they come near the screen, each row a fixed-layout box. The first group
  // goes in at once, and the column widths are taken as soon as the table is shown, before
  // it is drawn, from one layout as an ordinary table of the first group and the rows at
  // `widest` (for example the row with the longest text of each column), which then leave
  // again. Once that first screen is drawn the other groups follow, LONG_TABLE_CHUNK rows a
  // task, so the page shows and answers input without waiting for the last row; every row
  // ends up in the table unless it is filled again or leaves the page first. `body` stays
  // its first body.
  var LONG_TABLE_ROWS = 500;
  var LONG_TABLE_GROUP = 100;
  var LONG_TABLE_CHUNK = 1000;
  var LONG_TABLE_COLUMNS = 16;
  var tableFills = new WeakMap();

  function fillTableBody(body, rowHtmls, widest) {
    var table = body.parentNode;
    var fill = (tableFills.get(table) || 0) + 1;
    tableFills.set(table, fill);
    Array.prototype.slice.call(table.tBodies).forEach(function (group) { if (group !== body) group.remove(); });
    table.classList.remove("long-table");
    for (var c = 1; c <= LONG_TABLE_COLUMNS; c += 1) table.style.removeProperty("--col-" + c);
    if (rowHtmls.length <= LONG_TABLE_ROWS) {
      body.innerHTML = rowHtmls.join("");
      return;
    }
    var current = function () { return tableFills.get(table) === fill; };
    var samples = (widest || []).filter(function (index, at, all) {
      return index >= LONG_TABLE_GROUP && all.indexOf(index) === at;
    }).map(function (index) { return rowHtmls[index]; }).join("");
    body.innerHTML = rowHtmls.slice(0, LONG_TABLE_GROUP).join("");
    var probe = null;
    if (samples) {
      body.insertAdjacentHTML("afterend", '<tbody aria-hidden="true">' + samples + "</tbody>");
      probe = body.nextElementSibling;
    }

    var next = LONG_TABLE_GROUP;
    function insertChunk() {
      if (!current() || !table.isConnected) return;
      var end = Math.min(next + LONG_TABLE_CHUNK, rowHtmls.length);
      var groups = [];
      for (; next < end; next += LONG_TABLE_GROUP) {
        groups.push("<tbody>" + rowHtmls.slice(next, Math.min(next + LONG_TABLE_GROUP, end)).join("") + "</tbody>");
      }
      table.insertAdjacentHTML("beforeend", groups.join(""));
      if (next < rowHtmls.length) setTimeout(insertChunk, 0);
    }

    // Laid out as an ordinary table, the first group and the sample rows give the widths;
    // the samples leave before anything is drawn.
    function measure() {
      var headings = table.tHead ? table.tHead.rows[0].cells : [];
      var widths = Array.prototype.slice.call(headings, 0, LONG_TABLE_COLUMNS).map(function (th) {
        return th.getBoundingClientRect().width;
      });
      widths.forEach(function (width, n) { table.style.setProperty("--col-" + (n + 1), width + "px"); });
      if (probe) probe.remove();
      table.classList.add("long-table");
      requestAnimationFrame(function () { setTimeout(insertChunk, 0); });
    }
    if (table.getClientRects().length) {
      measure();
      return;
    }
    var observer = new ResizeObserver(function () {
      if (!table.getClientRects().length) return;
      observer.disconnect();
      if (current()) measure();
    });
    observer.observe(table);
  }

  // A document page's item choices, built once per list of items and shared by its lines;
  // items are found by id without a scan. A line's list box is a copy of one parsed list
  // box, except past LONG_LIST_OPTIONS items: a list box of that many options costs the
  // browser a noticeable time to style and lay out, each time it is drawn anew, so a line's
  // list box then holds only its chosen item until it is first pressed, focused or typed
  // in, and only then receives every item, before its list opens or the key is handled. A
  // long list box has a set width, so it keeps its size when it fills.
  // `attribute` is the [name, value] pair that marks the list box in a line.
  var LONG_LIST_OPTIONS = 1000;
  var LONG_LIST_FILL_EVENTS = ["mousedown", "focus", "keydown"];

  function itemChoices(items, attribute) {
    var byId = new Map();
    items.forEach(function (item) { byId.set(String(item.id), item); });
    var long = items.length > LONG_LIST_OPTIONS;
    var markup = null;
    var template = null;

    function optionHtml(value, text) {
      return '<option value="' + escapeHtml(value) + '">' + escapeHtml(text) + "</option>";
    }

    function allOptions() {
      if (markup === null) markup = items.map(function (item) { return optionHtml(item.id, itemOptionText(item)); }).join("");
      return markup;
    }

    // The chosen item's option, or for an id not among the items one that names the id,
    // so that saving keeps it.
    function chosenOption(id) {
      var item = byId.get(id);
      return item ? optionHtml(id, itemOptionText(item)) : optionHtml(id, id);
    }

    function fill(event) {
      var select = event.currentTarget;
      LONG_LIST_FILL_EVENTS.forEach(function (type) { select.removeEventListener(type, fill); });
      var chosen = select.value;
      select.innerHTML = allOptions() + (chosen === "" || byId.has(chosen) ? "" : chosenOption(chosen));
      select.value = chosen;
    }

    function newSelect() {
      var select = document.createElement("select");
      select.setAttribute(attribute[0], attribute[1]);
      if (items.length > LONG_TABLE_ROWS) select.className = "long-list";
      return select;
    }

    return {
      byId: function (id) { return byId.get(String(id)) || null; },
      // A line's list box with the item `id` chosen (the first item when `id` is absent).
      select: function (id) {
        var wanted = id === undefined || id === null ? "" : String(id);
        if (long) {
          var select = newSelect();
          var first = wanted === "" ? String(items[0].id) : wanted;
          select.innerHTML = chosenOption(first);
          LONG_LIST_FILL_EVENTS.forEach(function (type) { select.addEventListener(type, fill); });
          return select;
        }
        if (!template) {
          template = newSelect();
          template.innerHTML = allOptions();
        }
        var copy = template.cloneNode(true);
        if (wanted !== "") {
          if (!byId.has(wanted)) copy.insertAdjacentHTML("beforeend", chosenOption(wanted));
          copy.value = wanted;
        }
        return copy;
      }
    };
  }

  function optionTags(pairs, selected) {
    return pairs.map(function (pair) {
      var value = String(pair[0]);
      return '<option value="' + escapeHtml(value) + '"' + (value === String(selected) ? " selected" : "") + ">" +
        escapeHtml(pair[1]) + "</option>";
    }).join("");
  }

  function withInactiveMark(record) {
    return codeNameText(record) + (record.status === false ? "（停用）" : "");
  }

  // Fills a selector with a leading "all" choice and the records; the previous choice stays
  // when it is still offered.
  function fillRecordSelect(select, allText, records, text) {
    var previous = select.value;
    var pairs = [["0", allText]].concat(records.map(function (record) { return [record.id, text(record)]; }));
    select.innerHTML = optionTags(pairs, previous);
    if (!pairs.some(function (pair) { return String(pair[0]) === previous; })) select.value = "0";
  }

  function activeOnly(list) {
    return (Array.isArray(list) ? list : []).filter(function (record) { return record.status !== false; });
  }

  function listOf(value) { return Array.isArray(value) ? value : []; }

  function cell(text, negative) {
    return "<td" + (negative ? ' class="negative"' : "") + ">" + escapeHtml(text) + "</td>";
  }

  // A name, 规格 or note: the one kind of cell that may wrap on screen rather
  // than widen its table past the card.
  function textCell(text) { return '<td class="text">' + escapeHtml(text) + "</td>"; }

  function qtyCell(value) { return cell(qtyText(value), qtyIsNegative(value)); }

  function moneyCell(cents, markNegative) { return cell(money(cents), Boolean(markNegative) && Number(cents) < 0); }

  function headRow(labels) {
    return "<tr>" + labels.map(function (label) { return "<th>" + escapeHtml(label) + "</th>"; }).join("") + "</tr>";
  }

  function totalRow(cells) { return '<tr class="total-row">' + cells.join("") + "</tr>"; }

  function sumOf(rows, key) {
    return rows.reduce(function (sum, row) { return sum + Number(row[key] || 0); }, 0);
  }

  function codeNameText(record) {
    return String(record.code || "") + " " + String(record.name || "");
  }

  function activeWarehouseOptions(warehouses) {
    return warehouses.filter(function (w) { return w.status !== false; }).map(function (w) {
      return '<option value="' + escapeHtml(w.id) + '">' + escapeHtml(codeNameText(w)) + "</option>";
    }).join("");
  }

  // Chooses `value` in a selector; a value it does not offer (a record switched off since)
  // is added with `label`, so saving an unrelated change keeps it.
  function chooseOption(select, value, label) {
    var wanted = String(value);
    var offered = Array.prototype.some.call(select.options, function (option) { return option.value === wanted; });
    if (!offered) {
      var option = document.createElement("option");
      option.value = wanted;
      option.textContent = label || wanted;
      select.appendChild(option);
    }
    select.value = wanted;
  }

  // The pager under a paged list: 上一页, the page text and 下一页. Each button carries its
  // step in "data-page-step"; `roles` gives the data-role of the buttons and of the text
  // where a page looks them up (the text's is "page-text" unless given).
  function pagerHtml(pageNo, pages, text, roles) {
    var names = roles || {};
    function stepButton(step, label, disabled, name) {
      return '<button type="button" class="btn small" data-page-step="' + step + '"' + (name ? ' data-role="' + name + '"' : "") +
        (disabled ? " disabled" : "") + ">" + label + "</button>";
    }
    return stepButton(-1, "上一页", pageNo <= 1, names.prev) +
      '<span data-role="' + (names.text || "page-text") + '">' + escapeHtml(text) + "</span>" +
      stepButton(1, "下一页", pageNo >= pages, names.next);
  }

  function pageText(pageNo, pages) { return "第 " + pageNo + " / " + pages + " 页"; }

  function pageCount(total, pageSize) { return Math.max(1, Math.ceil(Number(total || 0) / pageSize)); }

  // The step a click on a pager button asks for; 0 for any other click.
  function pagerStep(event) {
    var button = event.target.closest("[data-page-step]");
    return button && !button.disabled ? Number(button.getAttribute("data-page-step")) : 0;
  }

  // ---------------------------------------------------------------------------
  // Desktop shell
  // Two hosts: the Windows shell (`chrome.webview` with awaitable host objects `native_io`
  // and `updater_win`, web messages both ways) and the other host's message handlers
  // (`webkit.messageHandlers`, answers through window callbacks). The Windows updater is
  // adapted to the other host's handler family, so one update card and one mandatory
  // block serve both.

  function macHandler(name) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers[name] ? handlers[name] : null;
  }

  function isWinWebview() {
    return Boolean(window.chrome && window.chrome.webview && window.chrome.webview.hostObjects);
  }

  var DIRTY_TICK_MS = 500;
  var MANDATORY_REASON_TEXT = {
    SECURITY: "安全漏洞修复", PROTOCOL: "协议不兼容", REGULATORY: "法规或税控要求", MIN_SUPPORTED: "低于服务端最低支持版本"
  };
  var WIN_UPDATE_CALLBACKS = {
    checkNow: "vantriUpdateCheckDone", downloadUpdate: "vantriUpdateDownloadDone", installUpdate: "vantriUpdateInstallDone",
    cancelPrefetch: "vantriUpdateCancelDone", setOptions: "vantriUpdateOptionsDone"
  };
  var WIN_DOWNLOAD_STATES = { RUNNING: "running", DONE: "done", FAILED: "failed", CANCELED: "canceled" };
  var lastDirtyPosted = null;
  var winUpdater = null;
  var mandatoryBlockOpen = false;

  function keychainAvailable() { return Boolean(macHandler("vantriKeychain")); }

  function keychainCall(action, payload) {
    var handler = macHandler("vantriKeychain");
    if (!handler) return Promise.resolve({ ok: false, error: "当前环境不支持系统钥匙串" });
    var message = Object.assign({ action: action }, payload || {});
    return Promise.resolve().then(function () { return handler.postMessage(message); }).then(function (reply) {
      return reply || { ok: false, error: "系统钥匙串没有返回结果" };
    }, function (error) {
      return { ok: false, error: errorText(error) };
    });
  }

  function saveRememberToken(token) {
    if (!token || !keychainAvailable()) return Promise.resolve(false);
    return keychainCall("set", { token: token }).then(function (reply) { return reply.ok === true; });
  }

  function clearRememberToken() {
    if (keychainAvailable()) keychainCall("delete");
  }

  // The remembered sign-in's view of the keychain: null without one.
  function keychainBridge() {
    if (!keychainAvailable()) return null;
    return {
      store: saveRememberToken,
      read: function () {
        return keychainCall("get").then(function (reply) { return reply.ok && reply.token ? String(reply.token) : ""; });
      },
      remove: clearRememberToken
    };
  }

  // The host asks nothing when its window closes, so the page pushes each change.
  function notifyShellDirty() {
    var handler = macHandler("vantriState");
    if (!handler) return;
    var dirty = pendingWrites > 0 || hasUnsaved();
    if (dirty === lastDirtyPosted) return;
    lastDirtyPosted = dirty;
    try { handler.postMessage({ dirty: dirty }); } catch (e) { lastDirtyPosted = null; }
  }

  function parseJsonObject(text) {
    var value = jsonOrNull(text);
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  }

  function parseWebviewMessage(event) {
    var data = event ? event.data : null;
    var message = typeof data === "string" ? parseJsonObject(data) : data;
    if (!message || typeof message !== "object" || Array.isArray(message)) return null;
    if (typeof message.status === "string") message = Object.assign({}, message, { status: parseJsonObject(message.status) });
    return message;
  }

  function mandatoryReasonText(reason) {
    return Object.prototype.hasOwnProperty.call(MANDATORY_REASON_TEXT, reason) ? MANDATORY_REASON_TEXT[reason] : "";
  }

  function normalizeWinUpdateStatus(raw) {
    var s = raw && typeof raw === "object" ? raw : {};
    var progress = /^\s*(\d+)\s*\//.exec(String(s.download_progress || ""));
    return {
      channel: s.channel || "stable",
      last_check_at: Number(s.last_check_epoch) || 0,
      last_result: s.last_result || "",
      update_available: Boolean(s.manifest_version),
      pending_version: s.manifest_version || "",
      pending_build: s.manifest_build || 0,
      pending_size: s.manifest_size || s.pending_size || 0,
      pending_deadline: s.mandatory_deadline || "",
      mandatory: Boolean(s.mandatory),
      reason: s.mandatory_reason || "",
      auto_check: s.auto_check !== false,
      prefetch: s.prefetch !== false,
      prefetch_state: WIN_DOWNLOAD_STATES[s.download_state] || "",
      prefetch_bytes: progress ? Number(progress[1]) : 0,
      prefetch_total: s.manifest_size || 0,
      prefetch_version: s.manifest_version || "",
      prefetch_file: s.pending_local_path || "",
      previous: { available: false },
      recovery_required: false
    };
  }

  function mapWinCheckResult(code) {
    if (code === "UPDATE_AVAILABLE" || code === "NO_UPDATE") return code;
    return code === "UPDATE_UNAVAILABLE" ? "NOT_CONFIGURED" : "CHECK_FAILED";
  }

  function winCheckFailed(code) {
    return /FAILED|INVALID|MISMATCH|PARSE_ERROR|UNAVAILABLE/.test(code);
  }

  function callWindow(name, payload) {
    if (typeof window[name] === "function") window[name](payload);
  }

  // The Windows updater in the shape of the other host's handlers: each member has a
  // `postMessage`; answers reach the same window callbacks.
  function winUpdateBridge() {
    if (winUpdater) return winUpdater;
    if (!isWinWebview() || !window.chrome.webview.hostObjects.updater_win) return null;
    var webview = window.chrome.webview;
    var cache = null;
    var lastCheck = "";

    function updater() { return Promise.resolve(webview.hostObjects.updater_win); }
    function remember(raw) {
      var status = raw && typeof raw === "object" ? raw : {};
      if (!status.last_result && lastCheck) status = Object.assign({}, status, { last_result: lastCheck });
      cache = status;
      return status;
    }
    function readStatus() {
      return updater().then(function (u) { return u.statusJson(); }).then(function (text) {
        return remember(parseJsonObject(text));
      });
    }
    function invoke(method, event) {
      return {
        postMessage: function () {
          updater().then(function (u) { return u[method](); }).catch(function () {
            callWindow(WIN_UPDATE_CALLBACKS[event], { status: normalizeWinUpdateStatus(cache), code: "BRIDGE_ERROR", ok: false });
          });
        }
      };
    }
    function idle() { return { postMessage: function () {} }; }

    webview.addEventListener("message", function (event) {
      var message = parseWebviewMessage(event);
      if (!message || !message.event || message.event === "printPdf") return;
      var name = WIN_UPDATE_CALLBACKS[message.event];
      if (message.status) remember(message.status);
      if (!name) return;
      var status = normalizeWinUpdateStatus(cache);
      var code = String(message.code || "");
      var ok = code !== "FAILED";
      if (message.event === "checkNow") {
        lastCheck = mapWinCheckResult(code);
        if (cache) cache.last_result = lastCheck;
        status.last_result = lastCheck;
        ok = !winCheckFailed(code);
      }
      callWindow(name, { status: status, code: code, ok: ok, update_available: status.update_available });
    });

    winUpdater = {
      vantriUpdateStatus: {
        postMessage: function () {
          readStatus().then(normalizeWinUpdateStatus, function () { return normalizeWinUpdateStatus({}); }).then(function (status) {
            callWindow("vantriUpdateStatusDone", status);
          });
        }
      },
      vantriUpdateCheckNow: invoke("checkNow", "checkNow"),
      vantriUpdateOptions: {
        // The shell always takes both switches: the one not named keeps its cached value.
        postMessage: function (message) {
          var m = message || {};
          var known = cache || {};
          var autoCheck = "auto_check" in m ? Boolean(m.auto_check) : known.auto_check !== false;
          var prefetch = "prefetch" in m ? Boolean(m.prefetch) : known.prefetch !== false;
          updater().then(function (u) { return u.setOptions(autoCheck, prefetch); }).catch(function () {
            callWindow("vantriUpdateOptionsDone", { status: normalizeWinUpdateStatus(cache), code: "BRIDGE_ERROR", ok: false });
          });
        }
      },
      vantriUpdateDownload: invoke("downloadUpdate", "downloadUpdate"),
      vantriUpdateCancelPrefetch: invoke("cancelPrefetch", "cancelPrefetch"),
      vantriUpdateInstall: {
        // Installing needs the package on disk: without one, download first and install
        // when the download reports it is there.
        postMessage: function () {
          function fail(code) { callWindow("vantriUpdateInstallDone", { ok: false, code: code }); }
          Promise.resolve(cache || readStatus()).then(function (raw) {
            if (raw.pending_local_path) return updater().then(function (u) { return u.installUpdate(); });
            function onDownloaded(event) {
              var message = parseWebviewMessage(event);
              if (!message || message.event !== "downloadUpdate") return;
              webview.removeEventListener("message", onDownloaded);
              if (message.code !== "DOWNLOADED") {
                fail(message.code);
                return;
              }
              updater().then(function (u) { return u.installUpdate(); }).catch(function () { fail("BRIDGE_ERROR"); });
            }
            webview.addEventListener("message", onDownloaded);
            return updater().then(function (u) { return u.downloadUpdate(); }).catch(function (error) {
              webview.removeEventListener("message", onDownloaded);
              throw error;
            });
          }).catch(function () { fail("BRIDGE_ERROR"); });
        }
      },
      vantriUpdateRollback: idle(),
      vantriUpdateResume: idle(),
      vantriUpdateOpenBackupFolder: idle()
    };
    return winUpdater;
  }

  function nativeUpdateBridge() {
    if (window.webkit && window.webkit.messageHandlers) return window.webkit.messageHandlers;
    return winUpdateBridge();
  }

  function requestNativeUpdateStatus(onStatus) {
    var bridge = nativeUpdateBridge();
    if (!bridge || !bridge.vantriUpdateStatus) return;
    var previous = window.vantriUpdateStatusDone;
    window.vantriUpdateStatusDone = function (payload) {
      window.vantriUpdateStatusDone = previous;
      onStatus(payload && payload.status ? payload.status : payload);
    };
    bridge.vantriUpdateStatus.postMessage({});
  }

  function blockMandatoryUpdate(status) {
    if (mandatoryBlockOpen || !status || !status.mandatory || !status.update_available) return;
    var bridge = nativeUpdateBridge();
    if (!bridge || !bridge.vantriUpdateInstall) return;
    mandatoryBlockOpen = true;
    var reason = mandatoryReasonText(status.reason);
    var message = "当前版本必须升级" + (reason ? "（" + reason + "）" : "") + "：" + (status.pending_version || "新版本") +
      "（构建 " + (status.pending_build || "—") + "）。" +
      (status.pending_deadline ? "请于 " + status.pending_deadline + " 前完成升级。" : "") +
      "安装时会重新下载" + (Number(status.pending_size) > 0 ? "约 " + formatBytes(status.pending_size) : "安装包") +
      "并退出程序，升级后才能继续使用。";
    askDialog({ message: message, okText: "立即安装", cancelText: null, blocking: true }).then(function (answer) {
      mandatoryBlockOpen = false;
      // Another dialog was open and this one never showed: ask again at the next status.
      if (answer.ok) bridge.vantriUpdateInstall.postMessage({});
    });
  }

  function askShellUpdateStatus() {
    requestNativeUpdateStatus(blockMandatoryUpdate);
  }

  // The Windows shell answers a PDF request with a "printPdf" message; it completes the
  // export as the other host's callback does.
  function listenForPdfReplies() {
    if (!isWinWebview() || typeof window.chrome.webview.addEventListener !== "function") return;
    window.chrome.webview.addEventListener("message", function (event) {
      var message = parseWebviewMessage(event);
      if (!message || message.event !== "printPdf") return;
      callWindow("vantriPdfDone", message.code === "ok" ? "ok" : "error");
    });
  }

  // Opens an .xlsx file: the shell's dialog, else a file input of the browser. Resolves
  // with a File, or null when nothing was chosen.
  function chooseXlsxFile() {
    if (isWinWebview() && window.chrome.webview.hostObjects.native_io) {
      return Promise.resolve(window.chrome.webview.hostObjects.native_io).then(function (io) {
        return io.openFile("Excel 文件", "*.xlsx");
      }).then(function (text) {
        var answer = parseJsonObject(text);
        if (!answer || answer.ok !== true) return null;
        var binary = window.atob(String(answer.base64 || ""));
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
        return new File([bytes], String(answer.name || "import.xlsx"), { type: XLSX_TYPE });
      });
    }
    return new Promise(function (resolve) {
      var input = document.createElement("input");
      input.type = "file";
      input.accept = ".xlsx";
      input.hidden = true;
      function done() {
        var file = input.files && input.files[0] ? input.files[0] : null;
        input.remove();
        resolve(file);
      }
      input.addEventListener("change", done, { once: true });
      input.addEventListener("cancel", done, { once: true });
      document.body.appendChild(input);
      input.click();
    });
  }

  setInterval(notifyShellDirty, DIRTY_TICK_MS);
  notifyShellDirty();
  listenForPdfReplies();

  // ---------------------------------------------------------------------------
  // Software update card
  // Inside a desktop shell with an updater the shell checks and installs and the card only
  // talks to its bridge; in a browser the server's own updater does the work through its
  // routes. Installing always takes a click and a confirmation.

  var UPDATE_RESULT_TEXT = {
    UPDATE_AVAILABLE: "发现新版本", NO_UPDATE: "已是最新版本", CHECK_FAILED: "检查失败（网络或清单验签未通过）",
    PAUSED: "自动更新已暂停（连续启动失败）", SKIPPED: "已跳过该版本", INCOMPATIBLE_SCHEMA: "版本不兼容，需先升级到中间版本",
    INTERMEDIATE_REQUIRED: "需先安装中间版本", OS_UNSUPPORTED: "当前系统版本过低，不能安装该更新",
    INCOMPATIBLE_API: "客户端接口版本不兼容", NOT_IN_ROLLOUT: "该版本暂未对当前安装开放（灰度）", NOT_CONFIGURED: "未配置更新源"
  };
  var SHELL_UPDATE_POLL_MS = 1500;
  var SERVER_UPDATE_POLL_MS = 2000;
  var PREFETCH_NOTICE = "发现新版本时会在后台自动下载安装包，可能产生网络流量并占用磁盘空间。";

  function updateResultText(code) {
    if (!code) return "尚未检查";
    return Object.prototype.hasOwnProperty.call(UPDATE_RESULT_TEXT, code) ? UPDATE_RESULT_TEXT[code] : String(code);
  }

  function localDateTimeText(seconds) {
    var d = new Date(Number(seconds) * 1000);
    return localDateText(d) + " " + pad2(d.getHours()) + ":" + pad2(d.getMinutes()) + ":" + pad2(d.getSeconds());
  }

  function prefetchText(s) {
    var bytes = formatBytes(s.prefetch_bytes);
    var total = Number(s.prefetch_total) > 0 ? formatBytes(s.prefetch_total) : "";
    switch (s.prefetch_state) {
      case "running": return "正在后台下载 " + s.prefetch_version + "（" + bytes + (total ? " / " + total : "") + "）";
      case "retrying": return s.prefetch_message || "下载失败，稍后自动重试";
      case "done": return "已下载并校验：" + s.prefetch_file + "（" + bytes + "）";
      case "failed": return "后台下载失败：" + (s.prefetch_message || "可手动下载");
      case "canceled": return "已取消本次后台下载，可手动下载";
      case "needs_consent": return "首次后台下载前需要确认流量提示";
      default: return "—";
    }
  }

  function updateTableHtml(rows) {
    return '<table class="table"><tbody>' + rows.map(function (row) {
      return '<tr><th style="width:120px">' + escapeHtml(row[0]) + "</th><td>" + escapeHtml(row[1]) + "</td></tr>";
    }).join("") + "</tbody></table>";
  }

  function updateHeadHtml(subtitle) {
    return '<div class="card-head"><h3>软件更新</h3><span class="page-sub">' + escapeHtml(subtitle) + "</span></div>";
  }

  function mandatoryBlockHtml(reason, version, deadline) {
    var reasonText = mandatoryReasonText(reason);
    return '<div class="notice error" data-role="mandatory"><b>必须升级</b>：' + escapeHtml((reasonText ? reasonText + "，" : "") +
      "当前版本需升级到 " + (version || "新版本") + " 后才能继续使用，此更新不能跳过。" +
      (deadline ? "请于 " + deadline + " 前完成升级。" : "")) + "</div>";
  }

  function updateButton(action, text, primary, disabled) {
    return '<button type="button" class="btn' + (primary ? " primary" : "") + '" data-action="' + action + '"' +
      (disabled ? " disabled" : "") + ">" + escapeHtml(text) + "</button>";
  }

  // A card is drawn while its page is being mounted, before the page is in the document:
  // it stays live until another page is mounted.
  function pageStillShown() {
    var seq = mountSeq;
    return function () { return seq === mountSeq; };
  }

  function shellUpdateCard(box, bridge) {
    var status = {};
    var polling = false;

    function post(name, message) { bridge[name].postMessage(message || {}); }
    var live = pageStillShown();

    function draw(next) {
      status = next && typeof next === "object" ? next : {};
      var s = status;
      var available = Boolean(s.update_available);
      var html = updateHeadHtml("检查与下载均通过签名校验；安装前会再次确认并关闭程序");
      if (available && s.mandatory) html += mandatoryBlockHtml(s.reason, s.pending_version, s.pending_deadline);
      if (s.recovery_required) {
        var previous = s.previous || {};
        html += '<div class="notice warn" data-role="recovery"><b>恢复模式</b>' + escapeHtml("：当前版本连续 3 次启动未稳定，自动检查已暂停。" +
          (previous.available ? "可回退到安装前保留的上一版本 " + previous.version + "（构建 " + previous.build + "）。"
            : "旧版本副本不可用，请从官网重新下载上一版本安装包。") +
          "若升级包含数据库结构变更，回退后旧版本可能无法直接打开数据；" +
          "请先用升级前的自动备份（backups/app-*-pre-v*.db）按用户手册恢复。") + '<div class="form-actions">' +
          (previous.available ? updateButton("rollback", "回退到上一版本", true) : "") +
          updateButton("resume", "继续使用当前版本") + updateButton("backup-folder", "打开备份目录") + "</div></div>";
      }
      html += updateTableHtml([
        ["检查通道", s.channel || "stable"],
        ["上次检查", Number(s.last_check_at) > 0 ? localDateTimeText(s.last_check_at) : "—"],
        ["检查结果", updateResultText(s.last_result)],
        ["待安装版本", available ? s.pending_version + "（构建 " + s.pending_build + "）" : "—"],
        ["后台下载", prefetchText(s)]
      ]);
      html += '<div class="form-actions"><label class="inline-check"><input type="checkbox" data-option="auto_check"' +
        (s.auto_check ? " checked" : "") + '> 自动检查更新</label><label class="inline-check"><input type="checkbox" data-option="prefetch"' +
        (s.prefetch ? " checked" : "") + "> 发现新版本时自动下载安装包</label></div>";
      if (s.prefetch_state === "needs_consent") {
        html += '<p class="page-sub">' + PREFETCH_NOTICE + "可随时关闭上方开关。</p>" + updateButton("consent", "我知道了，开始后台下载");
      }
      var running = s.prefetch_state === "running";
      var done = s.prefetch_state === "done";
      html += '<div class="form-actions">' + updateButton("check", "检查更新") +
        (available ? updateButton("download", done ? "已下载" : "下载并校验", false, running || done) : "") +
        (running || s.prefetch_state === "retrying" ? updateButton("cancel", "取消下载") : "") +
        updateButton("install", "安装更新", true, !available) + "</div>";
      box.innerHTML = html;
      if (running) schedulePoll();
    }

    function schedulePoll() {
      if (polling) return;
      polling = true;
      setTimeout(function () {
        polling = false;
        if (live() && status.prefetch_state === "running") post("vantriUpdateStatus");
      }, SHELL_UPDATE_POLL_MS);
    }

    function payloadStatus(payload) { return payload && payload.status ? payload.status : payload; }
    function when(handler) {
      return function (payload) {
        if (!live()) return;
        handler(payload || {});
      };
    }

    window.vantriUpdateStatusDone = when(function (payload) { draw(payloadStatus(payload)); });
    window.vantriUpdateCheckDone = when(function (result) {
      draw(result.status || status);
      if (result.code === "COOLDOWN") showNotice("检查过于频繁，请稍后再试", "error");
      else if (result.update_available) showNotice("发现新版本，可点「安装更新」完成替换", "ok");
      else showNotice(updateResultText(status.last_result), result.ok === false ? "error" : "ok");
    });
    window.vantriUpdateOptionsDone = when(function (result) {
      if (result.ok === false) showNotice("设置未保存：" + result.code, "error");
      draw(result.status || status);
    });
    window.vantriUpdateDownloadDone = when(function (result) {
      draw(result.status || status);
      if (result.ok === false) {
        showNotice(result.code === "NO_PENDING_UPDATE" ? "没有可下载的待更新版本" : "下载未能开始：" + result.code, "error");
      } else if (result.code === "STARTED") {
        showNotice("已开始下载，完成后会自动校验", "ok");
      }
    });
    window.vantriUpdateCancelDone = when(function (result) {
      draw(result.status || status);
      if (result.code === "CANCELED") showNotice("已取消本次后台下载", "ok");
    });
    window.vantriUpdateInstallDone = when(function (result) {
      if (result.ok === false) showNotice("无法启动安装流程：" + result.code, "error");
      else if (result.code === "OPENED") showNotice(result.message || "已打开安装包，请退出本程序后完成安装", "ok");
      if (result.status) draw(result.status);
    });
    window.vantriUpdateResumeDone = when(function (result) {
      draw(result.status || status);
      if (result.ok === false) showNotice("恢复失败：" + result.code, "error");
      else showNotice("已继续使用当前版本，自动更新已恢复", "ok");
    });
    window.vantriUpdateRollbackDone = when(function (result) {
      if (result.ok === false) {
        showNotice(result.message || "回退未能开始：" + result.code, "error");
        post("vantriUpdateStatus");
      } else if (result.code === "ROLLING_BACK") {
        showNotice(result.message || "正在退出并回退到上一版本…", "ok");
      }
    });
    window.vantriUpdateOpenBackupFolderDone = when(function (result) {
      if (result.ok === false) showNotice(result.message || "无法打开备份目录", "error");
    });

    function install() {
      var size = Number(status.pending_size) > 0 ? "约 " + formatBytes(status.pending_size) : "安装包";
      var reason = mandatoryReasonText(status.reason);
      var message = status.mandatory
        ? "此更新为必须升级（" + (reason || "服务端要求") + "），不能跳过。安装时会重新下载" + size + "，随后关闭程序并完成安装。是否继续？"
        : "将安装 " + (status.pending_version || "新版本") + "（构建 " + (status.pending_build || "—") + "）。安装时会重新下载" + size +
          "（后台预下载只用于提前校验），随后关闭程序并完成安装。是否继续？";
      return askConfirm(message, { okText: "安装", cancelText: "取消" }).then(function (ok) {
        if (ok) post("vantriUpdateInstall");
        return ok;
      });
    }

    box.addEventListener("click", function (event) {
      var button = event.target.closest("[data-action]");
      if (!button || button.disabled) return;
      var action = button.getAttribute("data-action");
      button.disabled = true;
      if (action === "check") {
        button.textContent = "检查中…";
        post("vantriUpdateCheckNow");
      } else if (action === "consent") {
        post("vantriUpdateOptions", { prefetch: true, ack_prefetch_notice: true });
      } else if (action === "download") {
        post("vantriUpdateDownload");
      } else if (action === "cancel") {
        post("vantriUpdateCancelPrefetch");
      } else if (action === "install") {
        install().then(function (ok) { if (!ok) button.disabled = false; });
      } else if (action === "rollback") {
        askConfirm("回退会退出程序，用上一版本替换当前程序并重新启动。若数据库结构已升级，请先恢复升级前备份；是否继续？",
          { okText: "回退", cancelText: "取消" }).then(function (ok) {
          if (ok) post("vantriUpdateRollback");
          else button.disabled = false;
        });
      } else if (action === "resume") {
        post("vantriUpdateResume");
      } else if (action === "backup-folder") {
        post("vantriUpdateOpenBackupFolder");
        button.disabled = false;
      }
    });

    box.addEventListener("change", function (event) {
      var input = event.target.closest("[data-option]");
      if (!input) return;
      var option = input.getAttribute("data-option");
      var checked = input.checked;
      input.disabled = true;
      if (option === "auto_check") {
        post("vantriUpdateOptions", { auto_check: checked });
      } else if (checked && status.prefetch_notice_acked !== true) {
        askConfirm(PREFETCH_NOTICE + "可随时在此处关闭，是否开启？", { okText: "开启", cancelText: "取消" }).then(function (ok) {
          if (ok) {
            post("vantriUpdateOptions", { prefetch: true, ack_prefetch_notice: true });
          } else {
            input.checked = false;
            input.disabled = false;
          }
        });
      } else {
        post("vantriUpdateOptions", { prefetch: checked });
      }
    });

    post("vantriUpdateStatus");
    return Promise.resolve();
  }

  function serverUpdateCard(box) {
    var live = pageStillShown();
    var writable = can("setting.write");
    var data = {};
    var polling = false;

    function statusText(d) {
      if (!d.configured) return "未配置更新源（[update] manifest_url / manifest_file 为空）";
      if (d.error) return "检查失败：" + d.error.message;
      if (d.update_available && d.latest) return "发现新版本 " + d.latest.version + "（构建 " + d.latest.build + "）";
      if (d.up_to_date) return "已是最新版本";
      return "当前无需更新（" + d.code + "）";
    }

    function sourceText(d) {
      if (d.manifest_source === "network") return "厂商更新源（本次已刷新）";
      if (d.manifest_source === "cache") return "本地缓存" + (d.manifest_stale ? "（网络不可用，已回退）" : "");
      if (d.manifest_source === "file") return "本地清单文件";
      return "—";
    }

    function downloadText(download) {
      switch (download.state) {
        case "running": return "正在下载并校验安装包…";
        case "done": return "已下载并校验：" + download.file + "（" + formatBytes(download.bytes) + "）";
        case "canceled": return "已取消本次下载，可重新下载";
        case "failed": return "下载或校验失败：" + (download.message || download.code);
        default: return "";
      }
    }

    function draw(d) {
      data = d || {};
      var current = data.current || {};
      var latest = data.latest || null;
      var download = data.download || {};
      var rows = [
        ["当前版本", current.version + "（构建 " + current.build + "，schema v" + current.schema_version + "）"],
        ["最新版本", latest ? latest.version + "（构建 " + latest.build + "）" : "—"],
        ["发布日期", (latest && latest.published_at) || "—"],
        ["状态", statusText(data)],
        ["清单来源", sourceText(data)],
        ["后台策略", (data.auto_check === false ? "自动检查已关闭" : "自动检查已开启") + "；" +
          (data.prefetch === false ? "不自动下载" : "发现新版本自动下载") + "（config.toml）"]
      ];
      if (data.manifest_warning) rows.push(["清单提示", data.manifest_warning]);
      var html = updateHeadHtml("安装会退出服务、自动替换程序并重启；替换失败自动回滚旧版本") + updateTableHtml(rows);
      if (data.update_available && data.mandatory) html += mandatoryBlockHtml(data.mandatory_reason, latest && latest.version, "");
      var line = downloadText(download);
      if (line) html += '<p class="page-sub" data-role="download">' + escapeHtml(line) + "</p>";
      var running = download.state === "running";
      html += '<div class="form-actions">' + updateButton("check", "检查更新");
      if (writable) {
        html += updateButton("download", "下载并校验", false, !data.update_available || running) +
          (running ? updateButton("cancel", "取消下载") : "") +
          updateButton("install", "安装更新", true, !(data.update_available && download.state === "done"));
      }
      box.innerHTML = html + "</div>";
    }

    function read() {
      return api("GET", "/api/update/status").then(function (d) {
        if (live()) draw(d);
        return d;
      });
    }

    function poll() {
      if (polling) return;
      polling = true;
      (function step() {
        read().then(function (d) {
          var running = d && d.download && d.download.state === "running";
          if (running && live()) setTimeout(step, SERVER_UPDATE_POLL_MS);
          else polling = false;
        }, function (error) {
          polling = false;
          showNotice(errorText(error), "error");
        });
      })();
    }

    function act(button, request, notice) {
      button.disabled = true;
      return request().then(function (answer) {
        showNotice(notice(answer), "ok");
      }, function (error) {
        button.disabled = false;
        showNotice(errorText(error), "error");
        throw error;
      });
    }

    box.addEventListener("click", function (event) {
      var button = event.target.closest("[data-action]");
      if (!button || button.disabled) return;
      var action = button.getAttribute("data-action");
      if (action === "check") {
        act(button, read, function () { return "已重新检查更新"; }).catch(function () {});
      } else if (action === "download") {
        act(button, function () { return api("POST", "/api/update/download", {}); },
          function () { return "已开始下载，完成后会自动校验"; }).then(poll, function () {});
      } else if (action === "cancel") {
        act(button, function () { return api("POST", "/api/update/download/cancel", {}); },
          function () { return "已请求取消下载"; }).then(poll, function () {});
      } else if (action === "install") {
        var latest = data.latest || {};
        askConfirm("将安装 " + latest.version + "（构建 " + latest.build + "）。服务会先退出，随后自动替换程序并重启；替换失败会回滚旧版本。是否继续？",
          { okText: "安装并重启", cancelText: "取消" }).then(function (ok) {
          if (!ok) return null;
          return act(button, function () { return api("POST", "/api/update/install", { confirm: true }); }, function (answer) {
            button.disabled = true;
            return (answer && answer.message) || "已准备替换，服务即将重启";
          });
        }).catch(function () {});
      }
    });

    return read().then(function (d) {
      if (d && d.download && d.download.state === "running") poll();
    }, function (error) {
      box.innerHTML = '<p class="empty">' + escapeHtml(errorText(error)) + "</p>";
    });
  }

  function renderUpdateCard(mount) {
    var box = role(mount, "update");
    if (!box) return Promise.resolve();
    var bridge = nativeUpdateBridge();
    if (bridge && bridge.vantriUpdateCheckNow) return shellUpdateCard(box, bridge);
    return serverUpdateCard(box);
  }

  // ---------------------------------------------------------------------------
  // Print view and downloads
  // Printing draws a print model from GET /api/print/render into a print view that only
  // the print media shows, with a page rule fitted to the model's paper. Downloads fetch
  // CSV and XLSX exports and save them through the desktop shell when there is one, else
  // as an ordinary browser download. Every value from the server is shown as plain text.

  var PRINT_VIEW_ATTR = "data-print-view";
  var CSV_TYPE = "text/csv;charset=utf-8";
  var XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  var BASE64_SLICE = 32768;

  // The shell reads text messages first, so the PDF request always goes as a JSON text.
  function pdfBridge() {
    var mac = macHandler("vantriPrintPdf");
    if (mac) return mac;
    if (!isWinWebview()) return null;
    return {
      postMessage: function (payload) {
        window.chrome.webview.postMessage(JSON.stringify({ kind: "printPdf", filename: payload.filename }));
      }
    };
  }

  function totalsText(totals) {
    if (!totals) return "";
    if (totals.text !== undefined && totals.text !== null) return String(totals.text);
    if (totals.total_amount_text !== undefined && totals.total_amount_text !== null) {
      var text = "合计数量 " + totals.total_qty + "，合计金额 " + totals.total_amount_text + " 元";
      if (totals.total_tax_text !== undefined && totals.total_tax_text !== null) {
        text += "\n税额 " + totals.total_tax_text + " 元\n价税合计 " + totals.total_with_tax_text + " 元";
      }
      return text;
    }
    if (totals.closing_text !== undefined && totals.closing_text !== null) {
      var line = "期初余额 " + totals.opening_text + " 元，期末余额 " + totals.closing_text + " 元";
      if (totals.reverse_text !== undefined && totals.reverse_text !== null) line += "；本期撤销收付款 " + totals.reverse_text;
      if (totals.settle_net_text !== undefined && totals.settle_net_text !== null) line += "，期间核销净额 " + totals.settle_net_text;
      return line;
    }
    return "";
  }

  function printAlign(align) {
    if (align === "RIGHT") return "right";
    if (align === "CENTER") return "center";
    return "left";
  }

  function printCellStyle(column) {
    var style = "text-align:" + printAlign(column.align) + ";";
    if (Number(column.font_size_pt) > 0) style += "font-size:" + Number(column.font_size_pt) + "pt;";
    if (column.bold) style += "font-weight:600;";
    return style;
  }

  function printCellText(column, value) {
    if (value === null || value === undefined) return "";
    if (column.type === "MONEY" && typeof value === "number") return money(value);
    return String(value);
  }

  function printViewHtml(data) {
    var layout = data.layout || {};
    var tmpl = data.template || {};
    var scale = Number(layout.scale_percent) || 100;
    scale = Math.min(100, Math.max(10, scale));
    var tableWidth = Number(layout.table_width_mm) || 0;
    var fontSize = Number(tmpl.font_size_pt) || 10;
    var columns = Array.isArray(data.columns) ? data.columns : [];
    var rows = Array.isArray(data.rows) ? data.rows : [];
    var fields = Array.isArray(data.header_fields) ? data.header_fields : [];
    var html = '<div class="print-sheet" style="width:' + (tableWidth > 0 ? tableWidth + "mm" : "auto") +
      ";zoom:" + scale / 100 + ";font-size:" + fontSize + 'pt">';
    if (data.header_text) html += '<div class="print-header">' + escapeHtml(data.header_text) + "</div>";
    html += '<h1 class="print-title">' + escapeHtml(data.title) + "</h1>";
    html += '<div class="print-subtitle">' + escapeHtml(data.subtitle) + "</div>";
    if (fields.length) {
      html += '<div class="print-fields">' + fields.map(function (field) {
        return "<div><b>" + escapeHtml(field.label) + "</b>：" + escapeHtml(field.value) + "</div>";
      }).join("") + "</div>";
    }
    html += '<div class="print-table-wrap"><table class="print-table"><colgroup>' + columns.map(function (column) {
      return Number(column.width_mm) > 0 ? '<col style="width:' + Number(column.width_mm) + 'mm">' : "<col>";
    }).join("") + "</colgroup><thead><tr>" + columns.map(function (column) {
      return '<th style="text-align:' + printAlign(column.align) + '">' + escapeHtml(column.label) + "</th>";
    }).join("") + "</tr></thead><tbody>";
    if (!rows.length) {
      html += '<tr><td colspan="' + Math.max(1, columns.length) + '" style="text-align:center">暂无数据</td></tr>';
    } else {
      html += rows.map(function (row) {
        return "<tr>" + columns.map(function (column) {
          return '<td style="' + printCellStyle(column) + '">' + escapeHtml(printCellText(column, row[column.key])) + "</td>";
        }).join("") + "</tr>";
      }).join("");
    }
    html += "</tbody></table></div>";
    var totals = totalsText(data.totals);
    if (totals) html += '<div class="print-totals">' + escapeHtml(totals) + "</div>";
    html += '<div class="print-meta">打印时间：' + escapeHtml(data.printed_at) + "</div>";
    if (data.footer_text) html += '<div class="print-footer">' + escapeHtml(data.footer_text) + "</div>";
    return html + "</div>";
  }

  function printPageCss(tmpl, layout) {
    var t = tmpl || {};
    var l = layout || {};
    var size;
    if (l.width_mm && l.height_mm) size = l.width_mm + "mm " + l.height_mm + "mm";
    else if (t.page_size === "CUSTOM") size = t.paper_width_mm + "mm " + t.paper_height_mm + "mm";
    else size = t.orientation === "LANDSCAPE" ? "297mm 210mm" : "210mm 297mm";
    return "@page { size: " + size + "; margin: " + (Number(t.margin_mm) || 0) + "mm; }";
  }

  function removePrintViews() {
    Array.prototype.forEach.call(document.querySelectorAll("[" + PRINT_VIEW_ATTR + "]"), function (el) { el.remove(); });
    document.body.classList.remove("print-mode");
  }

  function mountPrintView(data) {
    removePrintViews();
    var section = document.createElement("section");
    section.className = "print-view";
    section.setAttribute(PRINT_VIEW_ATTR, "");
    section.innerHTML = printViewHtml(data);
    var style = document.createElement("style");
    style.setAttribute(PRINT_VIEW_ATTR, "");
    style.textContent = printPageCss(data.template, data.layout);
    document.head.appendChild(style);
    document.body.appendChild(section);
    document.body.classList.add("print-mode");
    return function () {
      document.body.classList.remove("print-mode");
      section.remove();
      style.remove();
    };
  }

  function confirmPrintLayout(layout) {
    if (!layout || !layout.warn || layout.warn === "paper_unknown") return Promise.resolve(true);
    var message = layout.warn_text || "打印内容超出纸张，可能被裁切。";
    if (layout.suggest_landscape) message += "\n\n可把纸张方向改为横向后再试。";
    message += "\n\n仍要继续吗？";
    return askConfirm(message, { okText: "继续", cancelText: "返回调整" });
  }

  function printPage(layout) {
    var mac = macHandler("vantriPrint");
    if (mac) mac.postMessage({ paper: layout || null });
    else window.print();
  }

  function printWithTemplate(data) {
    return confirmPrintLayout(data.layout).then(function (go) {
      if (!go) return;
      var cleanup = mountPrintView(data);
      window.addEventListener("afterprint", cleanup, { once: true });
      printPage(data.layout);
    });
  }

  function printTarget(path) {
    return api("GET", path).then(printWithTemplate).catch(function (error) {
      showNotice(errorText(error), "error");
    });
  }

  function pdfFileName(name) {
    var base = String(name || "导出").replace(/[\\/:*?"<>|]/g, "_").trim();
    return (base || "导出") + ".pdf";
  }

  function exportPdfTarget(path, filename) {
    var bridge = pdfBridge();
    if (!bridge) {
      showNotice("直接导出 PDF 仅在桌面版可用；浏览器请用系统打印另存为 PDF", "error");
      return Promise.resolve();
    }
    return api("GET", path).then(function (data) {
      return confirmPrintLayout(data.layout).then(function (go) {
        if (!go) return;
        var cleanup = mountPrintView(data);
        window.vantriPdfDone = function (result) {
          cleanup();
          delete window.vantriPdfDone;
          if (result === "ok") showNotice("PDF 已导出", "ok");
          else if (result === "error") showNotice("PDF 导出失败", "error");
        };
        bridge.postMessage({ filename: pdfFileName(filename || data.title), paper: data.layout });
      });
    }).catch(function (error) {
      showNotice(errorText(error), "error");
    });
  }

  function csvField(value) {
    if (value === null || value === undefined) return "";
    var text = String(value);
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  function toBase64(bytes) {
    var binary = "";
    for (var i = 0; i < bytes.length; i += BASE64_SLICE) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_SLICE));
    }
    return window.btoa(binary);
  }

  function blobToBase64(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var text = String(reader.result);
        resolve(text.slice(text.indexOf(",") + 1));
      };
      reader.onerror = function () { reject(reader.error || new Error("读取文件失败")); };
      reader.readAsDataURL(blob);
    });
  }

  function browserSave(filename, blob) {
    var url = URL.createObjectURL(blob);
    var link = document.createElement("a");
    link.href = url;
    link.download = filename;
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 0);
  }

  // The shell answers true once the file is written and false when its save dialog was
  // cancelled; a file it could not write is refused as an error.
  function winSaveFile(filename, base64) {
    return Promise.resolve(window.chrome.webview.hostObjects.native_io).then(function (io) {
      return io.saveFile(filename, base64);
    }).then(function (saved) {
      return saved === true;
    }, function () {
      throw new Error("文件保存失败，请换一个位置或文件名再试");
    });
  }

  // `content` is the text of a CSV (byte-order mark included) or the bytes of an XLSX.
  // Resolves true when the file was handed over, false when the user cancelled saving.
  function saveFile(filename, content) {
    var isText = typeof content === "string";
    var mac = macHandler("vantriExport");
    if (mac) {
      mac.postMessage(isText ? { filename: filename, content: content } : { filename: filename, contentBase64: toBase64(content) });
      return Promise.resolve(true);
    }
    if (isWinWebview()) {
      return winSaveFile(filename, toBase64(isText ? new TextEncoder().encode(content) : content));
    }
    browserSave(filename, new Blob([content], { type: isText ? CSV_TYPE : XLSX_TYPE }));
    return Promise.resolve(true);
  }

  function dispositionName(header) {
    var match = /filename="([^"]*)"/.exec(header || "");
    return match ? match[1] : "";
  }

  function downloadExport(path, asText) {
    return request("GET", path, { read: asText ? "text" : "bytes", untimed: true, failedText: "导出失败" }).then(function (answer) {
      var filename = dispositionName(answer.response.headers.get("Content-Disposition")) || (asText ? "report.csv" : "report.xlsx");
      return saveFile(filename, asText ? "\uFEFF" + answer.payload : answer.payload);
    });
  }

  function downloadCsv(path) { return downloadExport(path, true); }
  function downloadXlsx(path) { return downloadExport(path, false); }

  function saveText(filename, text) {
    saveFile(filename, "\uFEFF" + text).catch(function (error) {
      showNotice(errorText(error), "error");
    });
  }

  // ---------------------------------------------------------------------------
  // Start-up and sign-in

  var NAV_GROUPS = [
    { key: "purchase", title: "采购" },
    { key: "sales", title: "销售" },
    { key: "stock", title: "库存" },
    { key: "finance", title: "财务" },
    { key: "master", title: "基础资料" },
    { key: "system", title: "系统" }
  ];

  var NAV_LAYOUT = [
    { group: "purchase" }, { group: "sales" }, { group: "stock" }, { group: "finance" },
    { page: "dashboard" }, { page: "sales-report" }, { page: "reports" },
    { group: "master" }, { group: "system" }
  ];

  function launchToken() {
    var match = /(?:^#|&)t=([0-9a-f]+)/.exec(window.location.hash || "");
    return match ? match[1] : "";
  }

  function clearBootstrapHash() {
    if (!window.location.hash) return;
    history.replaceState(history.state, "", window.location.pathname + window.location.search);
  }

  function localPasswordLogin(password) {
    var bridge = keychainBridge();
    var remember = state.localGate.remember_enabled !== false && Boolean(bridge);
    return api("POST", "/api/login", { username: "admin", password: password, remember: remember }).then(function (answer) {
      state.csrf = (answer && answer.csrf) || "";
      if (bridge) {
        if (answer && answer.remember_token) bridge.store(answer.remember_token);
        else bridge.remove();
      }
      return answer;
    });
  }

  function tryRememberedLogin() {
    var bridge = keychainBridge();
    if (!bridge) return Promise.resolve({ ok: false, message: "" });
    return Promise.resolve(bridge.read()).then(function (token) {
      if (!token) return { ok: false, message: "" };
      return api("POST", "/api/local/remember", { token: token }).then(function (answer) {
        state.csrf = (answer && answer.csrf) || state.csrf;
        return { ok: true, message: "" };
      }, function (error) {
        if (error.status === 401 || error.code === "REMEMBER_TOKEN_INVALID") {
          bridge.remove();
          return { ok: false, message: error.message || "本机免输已失效，请重新输入口令" };
        }
        return { ok: false, message: "" };
      });
    });
  }

  function setHealthLine(health) {
    byId("mode-label").textContent = state.mode === "local" ? "单机版" : "网络版";
    byId("health").textContent = "v" + health.version + " · schema v" + health.schema_version;
  }

  function showDataWarning(text) {
    var el = topBanner("data-warning", "notice warn", "");
    el.textContent = text || "";
    el.hidden = !text;
  }

  function generatedPages() {
    return request("GET", "/gen/pages.json", { read: "text" }).then(function (answer) {
      var list = JSON.parse(answer.payload);
      return Promise.all(list.map(function (entry) { return loadScript(entry.script); })).then(function () {
        var registry = window.VantriPages || {};
        return list.filter(function (entry) { return registry[entry.key]; }).map(function (entry) {
          var def = registry[entry.key];
          return {
            key: entry.key,
            title: entry.title,
            group: entry.group || "",
            permission: entry.permission || "",
            render: function (mount, ui) { return def.render(mount, ui); }
          };
        });
      });
    });
  }

  // The page definitions, loaded once; a failed load is tried again by the next start-up.
  var generatedPagesLoad = null;

  function loadGeneratedPages() {
    if (!generatedPagesLoad) {
      generatedPagesLoad = generatedPages();
      generatedPagesLoad.catch(function () { generatedPagesLoad = null; });
    }
    return generatedPagesLoad;
  }

  function bootstrap() {
    var health = null;
    // The health and "me" reads and the page definitions go out together; each answer is
    // still taken in the order of the sign-in steps.
    var meRead = meOrNull();
    var pagesRead = loadGeneratedPages();
    meRead.catch(function () {});
    pagesRead.catch(function () {});
    return api("GET", "/api/health").then(function (answer) {
      health = answer || {};
      state.mode = health.mode;
      state.database = typeof health.database_id === "string" ? health.database_id : "";
      adoptUnkeyedSlots();
      state.localGate = health.local_gate || {};
      setHealthLine(health);
      if (health.database_damage) showDamageBanner(health.database_damage);
      return meRead;
    }).then(function (me) {
      if (me) return me;
      return signInWithoutSession();
    }).then(function (me) {
      if (!me) return null;
      if (me.csrf) state.csrf = me.csrf;
      state.permissions = me.permissions || [];
      state.user = me.user || "";
      if (me.must_change_password) {
        renderChangePassword("管理员已重置口令，请设置新口令", state.user);
        return null;
      }
      askShellUpdateStatus();
      showDataWarning(health.data_dir_warning);
      return pagesRead.then(function (generated) {
        var all = generated.concat(FIXED_PAGES).filter(function (page) {
          return !page.permission || can(page.permission);
        });
        setHealthLine(health);
        byId("nav").innerHTML = navHtml(buildNav(all));
        bindNavClicks();
        state.allPages = all;
        var routeKey = hashPageKey();
        var stored = storageGet(NAV_STORAGE_KEY);
        var initial = findPage(routeKey) || findPage(stored) || all[0];
        if (!initial) {
          showNotice("没有可用的页面", "error");
          return null;
        }
        if (routeKey !== initial.key) replaceHash(initial.key);
        // What became of submissions left pending by a reload or an earlier sign-in is
        // asked first, so that the page drawn offers no local draft already saved.
        return placeUnkeyedStorage().then(function () { return checkPendingSubmissions(true); }).then(function (told) {
          return (resumeHeldPage(initial) || mountPage(initial)).then(function (mounted) {
            showOutcomes(told);
            return mounted;
          });
        });
      });
    }).catch(function (error) {
      if (error && error.status === 401) {
        renderLogin("请使用用户名与口令登录");
      } else {
        showNotice("加载失败: " + (error && error.message), "error");
      }
    });
  }

  function meOrNull() {
    return api("GET", "/api/me").catch(function (error) {
      if (error.status === 401) return null;
      throw error;
    });
  }

  // No session yet: the local password gate, the set-up screen, the launch token of the
  // access link, or the login screen. Resolves to the "me" answer once signed in, or null
  // when a screen was shown.
  function signInWithoutSession() {
    var local = state.mode === "local";
    if (local && state.localGate.password_required) {
      clearBootstrapHash();
      return tryRememberedLogin().then(function (result) {
        if (!result.ok) {
          renderLocalGate(result.message);
          return null;
        }
        return api("GET", "/api/me");
      });
    }
    if (local && state.localGate.prompt_set_password) {
      renderLocalPasswordSetup();
      return Promise.resolve(null);
    }
    var token = launchToken();
    if (!token) {
      renderLogin("请使用用户名与口令登录");
      return Promise.resolve(null);
    }
    return api("POST", "/api/session", { token: token }).then(function (answer) {
      state.csrf = (answer && answer.csrf) || "";
      clearBootstrapHash();
      return api("GET", "/api/me");
    }, function (error) {
      if (error.code === "LOCAL_PASSWORD_REQUIRED") {
        clearBootstrapHash();
        renderLocalGate("");
        return null;
      }
      throw error;
    });
  }

  function clearScreen(modeText) {
    mountSeq += 1;
    state.current = null;
    setUnsavedGuard(null);
    byId("nav").innerHTML = "";
    byId("mode-label").textContent = modeText;
    byId("health").textContent = "";
    showNotice("");
    var main = mainEl();
    Array.prototype.slice.call(main.children).forEach(function (child) {
      if (!isBanner(child)) child.remove();
    });
    var card = document.createElement("div");
    card.className = "login-card";
    main.appendChild(card);
    refreshOfflineBanner();
    return card;
  }

  function passwordField(label, name, autocomplete, minLength) {
    return '<label class="field"><span>' + label + '</span><input type="password" name="' + name +
      '" autocomplete="' + autocomplete + '" required' + (minLength ? ' minlength="' + minLength + '"' : "") + "></label>";
  }

  function loginCard(modeText, heading, hint, fieldsHtml, buttonsHtml) {
    var card = clearScreen(modeText);
    card.innerHTML = "<h2>" + escapeHtml(heading) + '</h2><p class="page-sub" data-role="hint">' + escapeHtml(hint) +
      '</p><form data-role="form">' + fieldsHtml + '<div class="form-actions">' + buttonsHtml + "</div></form>";
    return card;
  }

  // Runs a sign-in form's submit: failures show as an error notice and leave the form.
  function onSubmit(card, handler) {
    var form = role(card, "form");
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      showNotice("");
      Promise.resolve().then(function () { return handler(form); }).catch(function (error) {
        showNotice(error.message, "error");
      });
    });
    var first = form.querySelector("input");
    if (first) first.focus();
  }

  var PASSWORD_HINT = '<p class="field-hint">口令长度 8–128 个字符</p>';

  function renderLocalGate(message) {
    var card = loginCard("单机版", "岚跃进销存", message || "请输入本机口令",
      passwordField("本机口令", "password", "current-password"),
      '<button type="submit" class="btn primary">进入</button>');
    onSubmit(card, function (form) {
      return localPasswordLogin(form.elements.password.value).then(function () {
        clearBootstrapHash();
        return bootstrap();
      });
    });
  }

  function renderLocalPasswordSetup() {
    var card = loginCard("单机版", "设置本机口令",
      "这台机器已有数据。设置口令后，下次启动需要先输入口令才能进入；也可以跳过，跳过则保持双击直接进入。",
      passwordField("口令", "password", "new-password", 8) + passwordField("确认口令", "confirm", "new-password", 8) + PASSWORD_HINT,
      '<button type="submit" class="btn primary">设置口令</button><button type="button" class="btn" data-role="skip">跳过</button>');
    onSubmit(card, function (form) {
      var password = form.elements.password.value;
      if (password !== form.elements.confirm.value) {
        showNotice("两次输入的口令不一致", "error");
        return null;
      }
      return api("POST", "/api/local/password", { password: password, token: launchToken() }).then(function () {
        return localPasswordLogin(password);
      }).then(function () {
        clearBootstrapHash();
        return bootstrap();
      });
    });
    role(card, "skip").addEventListener("click", function () {
      showNotice("");
      api("POST", "/api/local/password/skip", { token: launchToken() }).then(bootstrap, function (error) {
        showNotice(error.message, "error");
      });
    });
  }

  // The page a press on it met the end of its sign-in, held while the login screen shows:
  // {key, section, seq, user, database, guard, putAway}, or null.
  var heldPage = null;

  // The login screen in place of a page whose sign-in ended. A page that keeps no local
  // draft, met there by a press of one of its forms, is held as it stands, typing
  // included, and comes back as it was once the same user signs in again in this tab
  // (resumeHeldPage); a page with a local draft writes it first, and offers it again.
  function signedOutOnPage(pressed) {
    var shown = shownPage;
    var hold = pressed && !draftFlush && shown !== null && shown.seq === mountSeq && state.current === shown.key &&
      shown.section.isConnected;
    heldPage = hold ? { key: shown.key, section: shown.section, seq: mountSeq, user: state.user, database: state.database,
      guard: unsavedGuard, putAway: formsPutAway } : null;
    flushActiveDraft();
    stopDraftTimer();
    renderLogin(hold ? "登录已过期，请重新登录：以「" + state.user + "」登录后，本页表单中的输入仍在，尚未提交" : "登录已过期，请重新登录");
  }

  // Puts the page held at the end of the sign-in (signedOutOnPage) back in place of
  // mounting `page` afresh, when it is that page and the same user signed in again on the
  // same database; resolves true then, null otherwise. Its forms, their submissions and the
  // answers on their way are as they were.
  function resumeHeldPage(page) {
    var held = heldPage;
    heldPage = null;
    if (!held || held.key !== page.key || held.user !== state.user || held.database !== state.database) return null;
    markCurrentPage(page);
    mountSeq = held.seq;
    unsavedGuard = held.guard;
    formsPutAway = held.putAway;
    shownPage = { key: page.key, section: held.section, seq: held.seq };
    placePage(held.section);
    showNotice("已重新登录：本页表单中的输入仍在，尚未提交，请核对后再保存");
    return Promise.resolve(true);
  }

  function renderLogin(message) {
    hideOutcomes();
    var card = loginCard("请登录", "登录 岚跃进销存", message || "请输入用户名与口令",
      '<label class="field"><span>用户名</span><input type="text" name="username" autocomplete="username" required></label>' +
      passwordField("口令", "password", "current-password"),
      '<button type="submit" class="btn primary">登录</button>');
    onSubmit(card, function (form) {
      var body = { username: form.elements.username.value.trim(), password: form.elements.password.value };
      return api("POST", "/api/login", body).then(function (answer) {
        state.csrf = (answer && answer.csrf) || "";
        if (answer && answer.must_change_password) {
          renderChangePassword("管理员已重置口令，请设置新口令", answer.user || body.username);
          return null;
        }
        return bootstrap();
      });
    });
  }

  // The forced change of `user`'s password.
  function renderChangePassword(message, user) {
    var card = loginCard("请修改口令", "修改口令", message || "首次登录或口令被重置，请先修改口令",
      passwordField("原口令", "old", "current-password") + passwordField("新口令", "password", "new-password", 8) +
      passwordField("确认新口令", "confirm", "new-password", 8) + PASSWORD_HINT,
      '<button type="submit" class="btn primary">保存并继续</button>');
    onSubmit(card, function (form) {
      if (form.elements.password.value !== form.elements.confirm.value) {
        showNotice("两次输入的新口令不一致", "error");
        return null;
      }
      var body = { old_password: form.elements.old.value, new_password: form.elements.password.value };
      return api("POST", "/api/password/change", body).then(function (answer) {
        if (answer && answer.csrf) state.csrf = answer.csrf;
        return bootstrap();
      }, function (error) { return passwordChangeFailed(error, user); });
    });
  }

  var PASSWORD_MAYBE_CHANGED = "口令可能已修改：未收到修改口令的答复，本页的登录已失效。请用刚设置的新口令重新登录；新口令无法登录时，请用原口令登录";

  // `user`'s password change that failed without the server's refusal of it (its answer
  // lost, or refused for a sign-in the change itself may have ended: a change ends every
  // session of its user, its answer bringing the new one) is told from the sign-in the
  // browser holds now. Gone (or another user's): the change may have been made, and the
  // login screen says so, the user's name filled in. Still one that must change its
  // password: no change has been made so far, and the card stays for another press. Signed
  // in without that duty: the change was made, and the page goes on.
  function passwordChangeFailed(error, user) {
    var unsettled = (error.network && !error.status) || error.code === "CSRF_INVALID" || error.code === "UNAUTHORIZED";
    if (!unsettled) throw error;
    return signInNow().then(function (signIn) {
      var me = signIn.me;
      if ((signIn.answered && !me) || (me && user && me.user !== user)) {
        renderLogin(PASSWORD_MAYBE_CHANGED);
        var name = document.querySelector('.login-card input[name="username"]');
        if (name && user) {
          name.value = user;
          var password = document.querySelector('.login-card input[name="password"]');
          if (password) password.focus();
        }
        return null;
      }
      if (!me) throw requestError("无法确认口令是否已修改，请稍后再点「保存并继续」核对", { network: true });
      if (me.csrf) state.csrf = me.csrf;
      if (me.must_change_password) throw requestError("口令尚未修改，可再次点「保存并继续」", { network: true });
      return bootstrap().then(function () { showNotice("口令已修改", "ok"); });
    });
  }

  // ---------------------------------------------------------------------------
  // Navigation

  function groupTitle(key) {
    for (var i = 0; i < NAV_GROUPS.length; i += 1) if (NAV_GROUPS[i].key === key) return NAV_GROUPS[i].title;
    return null;
  }

  function buildNav(all) {
    var buckets = {};
    NAV_GROUPS.forEach(function (group) { buckets[group.key] = []; });
    var topLevel = [];
    all.forEach(function (page) {
      if (page.group && buckets[page.group]) buckets[page.group].push(page);
      else topLevel.push(page);
    });
    var entries = [];
    var usedGroups = {};
    var usedPages = {};
    function addGroup(key) {
      if (usedGroups[key] || !buckets[key] || !buckets[key].length) return;
      usedGroups[key] = true;
      entries.push({ group: key, title: groupTitle(key), pages: buckets[key] });
    }
    function addPage(page) {
      if (usedPages[page.key]) return;
      usedPages[page.key] = true;
      entries.push({ page: page });
    }
    NAV_LAYOUT.forEach(function (item) {
      if (item.group) {
        addGroup(item.group);
      } else {
        topLevel.forEach(function (page) { if (page.key === item.page) addPage(page); });
      }
    });
    NAV_GROUPS.forEach(function (group) { addGroup(group.key); });
    topLevel.forEach(addPage);
    return entries;
  }

  function navHtml(entries) {
    return entries.map(function (entry) {
      if (entry.page) {
        return '<button type="button" class="nav-top" data-key="' + escapeHtml(entry.page.key) + '">' +
          escapeHtml(entry.page.title) + "</button>";
      }
      var items = entry.pages.map(function (page) {
        return '<button type="button" data-key="' + escapeHtml(page.key) + '" data-group="' + escapeHtml(entry.group) +
          '">' + escapeHtml(page.title) + "</button>";
      }).join("");
      return '<div class="nav-group" data-group="' + escapeHtml(entry.group) + '">' +
        '<button type="button" class="nav-group-title" data-group-toggle="' + escapeHtml(entry.group) +
        '" aria-expanded="false"><span>' + escapeHtml(entry.title) + '</span><span class="nav-chevron">›</span></button>' +
        '<div class="nav-group-items">' + items + "</div></div>";
    }).join("");
  }

  function expandGroup(key) {
    Array.prototype.forEach.call(byId("nav").querySelectorAll(".nav-group"), function (group) {
      var open = Boolean(key) && group.getAttribute("data-group") === key;
      group.classList.toggle("open", open);
      var title = group.querySelector(".nav-group-title");
      if (title) title.setAttribute("aria-expanded", open ? "true" : "false");
    });
  }

  function bindNavClicks() {
    if (navClickBound) return;
    navClickBound = true;
    byId("nav").addEventListener("click", function (event) {
      var toggle = event.target.closest("[data-group-toggle]");
      if (toggle) {
        var key = toggle.getAttribute("data-group-toggle");
        var block = toggle.closest(".nav-group");
        expandGroup(block && block.classList.contains("open") ? "" : key);
        return;
      }
      var button = event.target.closest("[data-key]");
      if (button) {
        var page = findPage(button.getAttribute("data-key"));
        if (page) goToPage(page);
      }
    });
  }

  // ---------------------------------------------------------------------------
  // Routing

  function findPage(key) {
    if (!key) return null;
    for (var i = 0; i < state.allPages.length; i += 1) if (state.allPages[i].key === key) return state.allPages[i];
    return null;
  }

  function hashPageKey() {
    var hash = window.location.hash || "";
    if (hash.indexOf("#/") !== 0) return "";
    var key;
    try { key = decodeURIComponent(hash.slice(2)); } catch (e) { return ""; }
    if (!key || /[\s/]/.test(key)) return "";
    return key;
  }

  function replaceHash(key) {
    handledHref = null;
    var base = window.location.pathname + window.location.search;
    history.replaceState(history.state, "", key ? base + "#/" + encodeURIComponent(key) : base);
  }

  // One Back fires both "popstate" and "hashchange": the second event of the same address
  // change is ignored, so the user is asked once and the answer stands.
  function handleHashChange() {
    // An access link opened in this tab while a page of the same address is up (the
    // standalone server keeps its port across starts): the page starts again from it, as
    // it would from a link with another address.
    if (launchToken()) {
      window.location.reload();
      return;
    }
    if (!state.allPages.length || state.current === null) return;
    if (window.location.href === handledHref) return;
    handledHref = window.location.href;
    navSeq += 1;
    var mine = navSeq;
    var key = hashPageKey();
    if (key === state.current) return;
    confirmLeavePage().then(function (leave) {
      if (mine !== navSeq) return;
      if (!leave) {
        replaceHash(state.current);
        return;
      }
      routeTo(key);
    });
  }

  function routeTo(key) {
    var page = findPage(key);
    if (!page) {
      var first = state.allPages[0];
      replaceHash(first.key);
      if (state.current !== first.key) mountPage(first);
      return;
    }
    mountPage(page);
  }

  // Choosing the page already shown mounts nothing; the page hears it as this event on its
  // section (the settings page reads the settings again).
  var PAGE_AGAIN_EVENT = "page-again";

  function goToPage(page) {
    if (page.key === state.current) {
      var shown = mainEl().querySelector("section.page");
      if (shown) shown.dispatchEvent(new CustomEvent(PAGE_AGAIN_EVENT));
      return;
    }
    navSeq += 1;
    var mine = navSeq;
    confirmLeavePage().then(function (leave) {
      if (!leave || mine !== navSeq) return;
      if (hashPageKey() === page.key) return;
      handledHref = null;
      history.pushState(history.state, "", window.location.pathname + window.location.search + "#/" + encodeURIComponent(page.key));
      routeTo(page.key);
    });
  }

  var ui = null;

  // The page on screen: {key, section, seq}, or null.
  var shownPage = null;

  function markCurrentPage(page) {
    state.current = page.key;
    expandGroup(page.group || "");
    Array.prototype.forEach.call(byId("nav").querySelectorAll("[data-key], .nav-group"), function (el) {
      var active = el.getAttribute("data-key") === page.key ||
        (el.classList.contains("nav-group") && el.getAttribute("data-group") === page.group);
      el.classList.toggle("active", active);
    });
    storageSet(NAV_STORAGE_KEY, page.key);
  }

  // `section` alone in the main area, beside the banners.
  function placePage(section) {
    var main = mainEl();
    Array.prototype.slice.call(main.children).forEach(function (child) {
      if (!isBanner(child)) child.remove();
    });
    main.appendChild(section);
    main.scrollTop = 0;
  }

  function mountPage(page) {
    setUnsavedGuard(null);
    markCurrentPage(page);
    mountSeq += 1;
    var seq = mountSeq;
    // Every form of the page left is gone; the new page's are drawn afresh.
    formsPutAway = null;
    formsDrawn("");
    var section = document.createElement("section");
    section.className = "page";
    var swapped = false;
    function swap() {
      if (swapped || seq !== mountSeq) return false;
      swapped = true;
      showNotice("");
      placePage(section);
      shownPage = { key: page.key, section: section, seq: seq };
      return true;
    }
    var fallback = setTimeout(swap, MOUNT_FALLBACK_MS);
    var rendered;
    try {
      rendered = Promise.resolve(page.render(section, ui));
    } catch (error) {
      rendered = Promise.reject(error);
    }
    return rendered.then(function () {
      clearTimeout(fallback);
      swap();
    }, function (error) {
      clearTimeout(fallback);
      if (seq !== mountSeq) return;
      swap();
      showNotice(error && error.message ? error.message : String(error), "error");
    });
  }

  // ---------------------------------------------------------------------------
  // Generic master-data page

  function optionLabel(choice) {
    if (choice.full_name) return String(choice.full_name);
    var text = [choice.code, choice.name].filter(function (part) { return part !== undefined && part !== null && part !== ""; }).join(" ");
    return text || String(choice.id);
  }

  function indentedLabel(choice) {
    var depth = Number(choice.depth) || 1;
    return IDEOGRAPHIC_SPACE.repeat(Math.max(0, depth - 1)) + optionLabel(choice);
  }

  function choiceOptions(choices, selected) {
    return choices.filter(function (choice) { return choice.status !== false; }).map(function (choice) {
      return '<option value="' + escapeHtml(choice.id) + '"' + (String(choice.id) === String(selected) ? " selected" : "") +
        ">" + escapeHtml(indentedLabel(choice)) + "</option>";
    }).join("");
  }

  function cellHtml(column, row) {
    var value = row[column.key];
    if (column.type === "bool") return value ? "是" : "否";
    if (column.type === "percent_bp") return escapeHtml((Number(value || 0) / 100).toFixed(2) + "%");
    if (column.type === "money") return escapeHtml(money(value));
    return escapeHtml(value);
  }

  function numberText(value) {
    return String(Math.round(value * 1e6) / 1e6);
  }

  function fieldHtml(field, value, choices, editing) {
    var label = escapeHtml(field.label) + (field.required && field.type !== "bool" ? " *" : "");
    var name = escapeHtml(field.key);
    if (field.type === "bool") {
      return '<label class="checkbox"><input type="checkbox" data-field="' + name + '"' + (value ? " checked" : "") +
        "> " + escapeHtml(field.label) + "</label>";
    }
    if (field.optionsApi) {
      var list = choices[field.optionsApi] || [];
      var offered = list.filter(function (choice) { return choice.status !== false; });
      var extra = "";
      var missing = Number(value) !== 0 && !offered.some(function (choice) { return String(choice.id) === String(value); });
      if (editing && missing) {
        // The record keeps a choice that is no longer offered (switched off, or gone):
        // offer it as it is, so saving an unrelated change keeps it.
        var known = list.filter(function (choice) { return String(choice.id) === String(value); })[0];
        extra = '<option value="' + escapeHtml(value) + '" selected>' + escapeHtml((known ? optionLabel(known) : String(value)) + "（停用）") + "</option>";
      }
      return '<label class="field"><span>' + label + '</span><select data-field="' + name + '"><option value="0">未指定</option>' +
        choiceOptions(list, value) + extra + "</select></label>";
    }
    if (field.type === "int") {
      var scale = field.scale || 1;
      var bounds = "";
      if (field.min !== undefined) bounds += ' min="' + numberText(field.min / scale) + '"';
      if (field.max !== undefined) bounds += ' max="' + numberText(field.max / scale) + '"';
      var shown = value === undefined || value === null || value === "" ? "" : numberText(Number(value) / scale);
      return '<label class="field"><span>' + label + '</span><input type="number" step="' + (scale === 1 ? "1" : "0.01") + '"' +
        bounds + ' data-field="' + name + '" value="' + escapeHtml(shown) + '"></label>';
    }
    return '<label class="field"><span>' + label + "</span>" + textBoxHtml('data-field="' + name + '"', value) + "</label>";
  }

  // A box for a stored text: a one-line box, or, for a text that holds a line break (an
  // address typed with Alt+Enter in a spreadsheet and imported), a box of several lines that
  // shows and edits it whole, where a one-line box would drop the break. The line break
  // after the opening tag is the one the page's parser drops, so a text's own first line
  // break stays.
  function textBoxHtml(attrs, value) {
    var text = value === undefined || value === null ? "" : String(value);
    if (/[\r\n]/.test(text)) {
      var lines = text.split(/\r\n|\r|\n/).length;
      return '<textarea class="text-lines" rows="' + Math.min(Math.max(lines, 2), 6) + '" ' + attrs + ">\n" +
        escapeHtml(text) + "</textarea>";
    }
    return '<input type="text" ' + attrs + ' value="' + escapeHtml(text) + '">';
  }

  // Puts a box for `value` (as textBoxHtml chooses it) in place of the box `el`, with
  // `attrs`; returns the new box. The box's shape follows the text it shows.
  function placeTextBox(el, attrs, value) {
    el.insertAdjacentHTML("afterend", textBoxHtml(attrs, value));
    var box = el.nextElementSibling;
    el.remove();
    return box;
  }

  // What each text box of a form showed when the form was filled: a text is left alone when
  // its box still shows that, whatever the box made of the stored text.
  var shownInBox = new WeakMap();

  function noteShownTexts(container) {
    Array.prototype.forEach.call(container.querySelectorAll('input[type="text"], textarea'), noteShownBox);
  }

  function noteShownBox(el) {
    shownInBox.set(el, el.value);
  }

  // The text a box gives: `stored` (blanks at its ends and line breaks included) when its
  // user left the box as it was filled, else the entered text trimmed.
  function boxText(el, stored) {
    return leftAsFilled(el, stored) ? stored : el.value.trim();
  }

  // The same for a text sent as entered, blanks at its ends included.
  function untrimmedBoxText(el, stored) {
    return leftAsFilled(el, stored) ? stored : el.value;
  }

  function leftAsFilled(el, stored) {
    return typeof stored === "string" && shownInBox.get(el) === el.value;
  }

  // A refusal after which a list no longer shows the records as stored: one changed
  // meanwhile, or one gone. The page then reads its list again.
  function listIsStale(error) {
    return Boolean(error) && (error.code === "VERSION_CONFLICT" || error.status === 404);
  }

  // `shown` is the value the opened record showed: a text left as it was is sent as stored;
  // an entered one is trimmed.
  function readField(form, field, shown) {
    var el = form.querySelector('[data-field="' + field.key + '"]');
    if (!el) return undefined;
    if (field.type === "bool") return el.checked;
    if (field.optionsApi) return Number(el.value || 0);
    if (field.type === "int") {
      if (String(el.value).trim() === "") return el.validity && el.validity.badInput ? NaN : 0;
      return Math.round(Number(el.value) * (field.scale || 1));
    }
    return boxText(el, shown);
  }

  // `shown` is the value the opened record showed: keeping it passes the range check, so a
  // record stored before a rule can still be saved with its other fields changed.
  function fieldProblem(field, value, shown) {
    if (field.required && (value === "" || value === 0 || value === false)) return field.label + "不能为空";
    if (field.type === "int" && !field.optionsApi && !(shown !== undefined && value === shown)) {
      var hasMin = field.min !== undefined;
      var hasMax = field.max !== undefined;
      if (!Number.isInteger(value) || (hasMin && value < field.min) || (hasMax && value > field.max)) {
        return field.label + (hasMin && hasMax ? "应在 " + field.min + "–" + field.max + " 之间" : "应为整数");
      }
    }
    return "";
  }

  function filterControlHtml(filter, choices) {
    var label = '<label class="field"><span>' + escapeHtml(filter.label) + "</span>";
    var key = escapeHtml(filter.key);
    if (filter.optionsApi || filter.options) {
      var options = '<option value="">' + escapeHtml(filter.allLabel || "全部") + "</option>";
      if (filter.optionsApi) {
        if (filter.zeroLabel) options += '<option value="0">' + escapeHtml(filter.zeroLabel) + "</option>";
        options += choiceOptions(choices[filter.optionsApi] || [], "");
      } else {
        options += filter.options.map(function (option) {
          return '<option value="' + escapeHtml(option.value) + '">' + escapeHtml(option.label) + "</option>";
        }).join("");
      }
      return label + '<select data-filter="' + key + '">' + options + "</select></label>";
    }
    return label + '<input type="text" data-filter="' + key + '" placeholder="' + escapeHtml(filter.placeholder || "") + '"></label>';
  }

  // A form's save sends, beside its values, the record as the form showed it when it was
  // opened (its "base": every form field, and what else a kind declares below): the server
  // writes only the fields the user changed against it, keeps what another user, an import,
  // a merge or an undo changed in the others meanwhile, and refuses the save when a field
  // the user changed had changed meanwhile. A customer's limit is shown together with the
  // partner holding it, so a merge or an undo tells apart from an equal limit.
  var FORM_BASE_EXTRA = { customer: ["credit_limit_holder_id"] };

  function formBase(def, fields, row) {
    var base = {};
    fields.concat((FORM_BASE_EXTRA[def.key] || []).map(function (key) { return { key: key }; })).forEach(function (field) {
      if (row[field.key] !== undefined) base[field.key] = row[field.key];
    });
    return base;
  }

  function crudPage(mount, def) {
    var fields = def.fields || [];
    var columns = def.columns || [];
    var filters = def.filters || [];
    var idField = def.idField || "id";
    var choices = {};
    var choicesLoaded = false;
    var rows = [];
    var editingId = null;
    var editingRow = null;

    mount.innerHTML =
      '<div class="page-head"><div><h2>' + escapeHtml(def.title) + '</h2><div class="page-sub">' + escapeHtml(def.api) +
      '</div></div><div class="page-actions">' + masterFileButtonsHtml(def) +
      '<button type="button" class="btn primary" data-role="add">新增</button></div></div>' +
      '<div class="card" data-role="form-card" hidden><form class="grid-form" data-role="form"></form>' +
      '<div data-role="form-extra"></div><div class="form-actions"><button type="button" class="btn primary" data-role="save">保存</button>' +
      '<button type="button" class="btn" data-role="cancel">取消</button></div></div>' +
      '<div class="card" data-role="merge-card" hidden></div>' +
      (filters.length ? '<div class="filters" data-role="filters"></div>' : "") +
      '<div class="card"><table class="table"><thead data-role="head"></thead><tbody data-role="rows"></tbody></table></div>';

    var formCard = role(mount, "form-card");
    var form = role(mount, "form");
    var extraBox = role(mount, "form-extra");

    function loadChoices() {
      if (choicesLoaded) return Promise.resolve();
      var apis = [];
      fields.forEach(function (field) { if (field.optionsApi && apis.indexOf(field.optionsApi) < 0) apis.push(field.optionsApi); });
      return apis.reduce(function (chain, path) {
        return chain.then(function () {
          return api("GET", path).then(function (list) { choices[path] = Array.isArray(list) ? list : []; });
        });
      }, Promise.resolve()).then(function () { choicesLoaded = true; });
    }

    function query() {
      var parts = [];
      filters.forEach(function (filter) {
        var el = mount.querySelector('[data-filter="' + filter.key + '"]');
        var value = el ? String(el.value).trim() : "";
        if (value !== "") parts.push(encodeURIComponent(filter.key) + "=" + encodeURIComponent(value));
      });
      return parts.length ? "?" + parts.join("&") : "";
    }

    function drawTable() {
      role(mount, "head").innerHTML = "<tr>" + columns.map(function (column) {
        return "<th>" + escapeHtml(column.label) + "</th>";
      }).join("") + '<th class="actions">操作</th></tr>';
      var body = role(mount, "rows");
      if (!rows.length) {
        fillTableBody(body, [emptyRow("暂无数据，点击「新增」开始", columns.length + 1)]);
        return;
      }
      var cells = rows.map(function (row) {
        return columns.map(function (column) { return cellHtml(column, row); });
      });
      var widest = columns.map(function (column, c) {
        var best = 0;
        for (var i = 1; i < cells.length; i += 1) if (cells[i][c].length > cells[best][c].length) best = i;
        return best;
      });
      fillTableBody(body, rows.map(function (row, i) {
        return '<tr data-id="' + escapeHtml(row[idField]) + '"><td>' + cells[i].join("</td><td>") + "</td>" +
          '<td class="actions"><button type="button" class="link" data-role="edit">编辑</button> ' +
          '<button type="button" class="link danger" data-role="delete">删除</button></td></tr>';
      }), widest);
    }

    function load() {
      return api("GET", def.api + query()).then(function (list) {
        rows = Array.isArray(list) ? list : [];
        drawTable();
      });
    }

    function formSentKey(id) { return "form." + def.api + "." + (id !== null ? id : "new"); }

    function openForm(row) {
      editingId = row ? row[idField] : null;
      editingRow = row || null;
      // A form opened afresh is a new submission.
      forgetSent(formSentKey(editingId));
      saves.ownSaves = [];
      var values = row || {};
      form.innerHTML = fields.map(function (field) {
        var value = row ? values[field.key] : field.default;
        return fieldHtml(field, value, choices, Boolean(row));
      }).join("");
      extraBox.innerHTML = def.formExtra ? def.formExtra(row || null) : "";
      if (def.bindFormExtra) def.bindFormExtra(extraBox, row || null);
      noteShownTexts(form);
      noteShownTexts(extraBox);
      formCard.hidden = false;
      var first = form.querySelector("input, select");
      if (first) first.focus();
    }

    // The open form's own saves (sendOwn).
    var saves = { ownSaves: [] };

    // `ownBase`: the record as the form's own lost save stored it, which a save refused
    // as changed meanwhile goes on from: what that save changed is not another person's.
    function save(ownBase) {
      var payload = {};
      for (var i = 0; i < fields.length; i += 1) {
        var field = fields[i];
        var shown = editingRow ? editingRow[field.key] : undefined;
        var value = readField(form, field, shown);
        var problem = fieldProblem(field, value, shown);
        if (problem) {
          showNotice(problem, "error");
          return Promise.resolve();
        }
        payload[field.key] = value;
      }
      if (editingRow) payload.base = formBase(def, fields, ownBase || editingRow);
      var before = def.beforeSave ? def.beforeSave(payload, ownBase) : "";
      if (before) {
        showNotice(before, "error");
        return Promise.resolve();
      }
      var editing = editingId;
      var sentKey = formSentKey(editing);
      var request = editing !== null ? sendOwn(saves, sentKey, "PUT", def.api + "/" + editing, payload) : sendKept(sentKey, "POST", def.api, payload);
      var done = "";
      var keys = fields.map(function (field) { return field.key; });
      return request.then(function (saved) {
        return repeatStillHolds(saved, sentKey, def.api, editing, payload, keys);
      }).then(function (saved) {
        forgetSent(sentKey);
        done = doneText(saved, "");
        return Promise.resolve(def.afterSave ? def.afterSave(saved, payload, editing) : null);
      }).then(function () {
        formCard.hidden = true;
        editingId = null;
        editingRow = null;
        return noticeThenReload(done, load);
      }).catch(function (error) {
        return againOnOwnBase(error, editing !== null && !ownBase ? saves : null, function (answer) {
          return editingId === editing && String(answer[idField]) === String(editing);
        }, save, function () {
          showNotice(error.message, "error");
          // The list then shows the records as they are now, for the user to open one again.
          if (listIsStale(error) || error.changedSince) load().catch(function () { /* the notice stays */ });
        });
      });
    }

    role(mount, "add").addEventListener("click", function () {
      loadChoices().then(function () { openForm(null); }, function (error) { showNotice(error.message, "error"); });
    });
    role(mount, "save").addEventListener("click", function () { save(); });
    role(mount, "cancel").addEventListener("click", function () {
      formCard.hidden = true;
      editingId = null;
      editingRow = null;
    });
    role(mount, "rows").parentNode.addEventListener("click", function (event) {
      var button = event.target.closest("[data-role]");
      var tr = event.target.closest("tr[data-id]");
      if (!button || !tr) return;
      var row = rows.filter(function (r) { return String(r[idField]) === tr.getAttribute("data-id"); })[0];
      if (!row) return;
      if (button.getAttribute("data-role") === "edit") {
        loadChoices().then(function () { openForm(row); }, function (error) { showNotice(error.message, "error"); });
      } else if (button.getAttribute("data-role") === "delete") {
        askConfirm("确认删除这条记录？").then(function (ok) {
          if (!ok) return null;
          return api("DELETE", def.api + "/" + row[idField]).then(load);
        }).catch(function (error) {
          showNotice(error.message, "error");
          if (listIsStale(error)) load().catch(function () { /* the notice stays */ });
        });
      }
    });

    function buildFilters() {
      if (!filters.length) return Promise.resolve();
      var paths = [];
      filters.forEach(function (filter) { if (filter.optionsApi && paths.indexOf(filter.optionsApi) < 0) paths.push(filter.optionsApi); });
      var filterChoices = {};
      return paths.reduce(function (chain, path) {
        return chain.then(function () {
          return api("GET", path).then(function (list) { filterChoices[path] = Array.isArray(list) ? list : []; });
        });
      }, Promise.resolve()).then(function () {
        var bar = role(mount, "filters");
        bar.innerHTML = filters.map(function (filter) { return filterControlHtml(filter, filterChoices); }).join("") +
          '<button type="button" class="btn" data-role="reset">重置</button>';
        bar.addEventListener("change", function (event) {
          if (event.target.closest("[data-filter]")) load().catch(function (error) { showNotice(error.message, "error"); });
        });
        role(bar, "reset").addEventListener("click", function () {
          Array.prototype.forEach.call(bar.querySelectorAll("[data-filter]"), function (el) { el.value = ""; });
          load().catch(function (error) { showNotice(error.message, "error"); });
        });
      });
    }

    masterFilePanel(mount, def, load);
    return buildFilters().then(load);
  }

  // An item's save carries its barcode list ("barcodes", the primary first) and, in its
  // base, the list the form showed: the server writes the item and the list in one go,
  // keeps the stored list when the user left it as shown, and refuses the save when the
  // user changed a list that changed meanwhile.
  function itemPage(mount, def) {
    var shownBarcodes = [];
    var storedBarcode = new WeakMap();
    var item = Object.assign({}, def);
    item.fields = def.fields.filter(function (field) { return field.key !== "barcode"; }).map(function (field) {
      if (field.key !== "tax_rate_bp") return field;
      return Object.assign({}, field, { label: "税率（%）", scale: 100 });
    });
    item.columns = [
      { key: "code", label: "编码", type: "string" },
      { key: "name", label: "名称", type: "string" },
      { key: "spec", label: "规格", type: "string" },
      { key: "category_name", label: "分类", type: "string" },
      { key: "barcode", label: "主条码", type: "string" },
      { key: "unit", label: "单位", type: "string" },
      { key: "tax_rate_bp", label: "税率", type: "percent_bp" },
      { key: "status", label: "启用", type: "bool" }
    ];
    item.filters = [
      { key: "category_id", label: "分类", optionsApi: "/api/item-categories", allLabel: "全部分类", zeroLabel: "未分类" },
      { key: "q", label: "搜索", placeholder: "编码 / 名称 / 条码" }
    ];

    function barcodeRow(code, primary) {
      return '<div class="barcode-row" data-role="barcode-row">' + textBoxHtml('placeholder="条码" data-role="barcode"', code) +
        '<label class="inline-check"><input type="radio" name="primary-barcode" data-role="primary"' +
        (primary ? " checked" : "") + '> 主码</label><button type="button" class="link danger" data-role="remove-barcode">删除</button></div>';
    }

    item.formExtra = function () {
      return '<div class="field barcode-editor"><span>条码（主码 + 备用码）</span><div data-role="barcode-rows"></div>' +
        '<div><button type="button" class="btn small" data-role="add-barcode">添加条码</button></div>' +
        '<p class="page-sub">选中「主码」的那一行会同步到商品条码字段；扫码可命中任意一个码。</p></div>';
    };

    item.bindFormExtra = function (box, row) {
      var list = row && Array.isArray(row.barcodes) && row.barcodes.length ? row.barcodes : [row ? row.barcode || "" : ""];
      shownBarcodes = list.filter(function (code) { return code !== ""; });
      var holder = role(box, "barcode-rows");
      holder.innerHTML = list.map(function (code, index) { return barcodeRow(code, index === 0); }).join("");
      Array.prototype.forEach.call(holder.querySelectorAll('[data-role="barcode"]'), function (el, index) {
        storedBarcode.set(el, list[index]);
      });
      role(box, "add-barcode").addEventListener("click", function () {
        holder.insertAdjacentHTML("beforeend", barcodeRow("", false));
      });
      holder.addEventListener("click", function (event) {
        var remove = event.target.closest('[data-role="remove-barcode"]');
        if (!remove) return;
        var line = remove.closest('[data-role="barcode-row"]');
        if (holder.querySelectorAll('[data-role="barcode-row"]').length > 1) {
          line.remove();
        } else {
          role(line, "barcode").value = "";
        }
      });
    };

    function readBarcodes() {
      var codes = [];
      var primary = null;
      Array.prototype.forEach.call(mount.querySelectorAll('[data-role="barcode-row"]'), function (line) {
        var box = role(line, "barcode");
        var code = boxText(box, storedBarcode.get(box));
        if (!code) return;
        codes.push(code);
        if (primary === null && role(line, "primary").checked) primary = codes.length - 1;
      });
      if (primary !== null && primary > 0) codes.unshift(codes.splice(primary, 1)[0]);
      return codes;
    }

    item.beforeSave = function (payload, ownBase) {
      var codes = readBarcodes();
      for (var i = 0; i < codes.length; i += 1) {
        if (codes.indexOf(codes[i]) !== i) return "条码重复：" + codes[i];
      }
      payload.barcodes = codes;
      payload.barcode = codes.length ? codes[0] : "";
      // The list the form started from: as shown, or as the form's own earlier save stored it.
      if (payload.base) payload.base.barcodes = ownBase && Array.isArray(ownBase.barcodes) ? ownBase.barcodes : shownBarcodes;
      return "";
    };

    return crudPage(mount, item);
  }

  // ---------------------------------------------------------------------------
  // Item category page

  var CATEGORY_MAX_DEPTH = 3;

  function itemCategoryPage(mount) {
    var writable = can("item.write");
    var rows = [];
    var editing = null;

    mount.innerHTML =
      '<div class="page-head"><div><h2>商品分类</h2><div class="page-sub">最多三层；停用分类不再出现在新建商品的下拉中，已归属的商品照常显示</div></div>' +
      '<div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button>' +
      (writable ? '<button type="button" class="btn primary" data-role="add">新增一级分类</button>' : "") + "</div></div>" +
      (writable ? '<div class="card" data-role="form-card" hidden><form class="grid-form" data-role="form">' +
        '<label class="field"><span>上级分类</span><select data-role="parent"></select></label>' +
        '<label class="field"><span>分类名称 *</span><input type="text" data-role="name"></label>' +
        '<label class="field"><span>排序</span><input type="number" step="1" value="0" data-role="sort"></label>' +
        '<label class="checkbox"><input type="checkbox" checked data-role="status"> 启用</label></form>' +
        '<div class="form-actions"><button type="button" class="btn primary" data-role="save">保存</button>' +
        '<button type="button" class="btn" data-role="cancel">取消</button></div></div>' : "") +
      '<div class="card"><table class="table"><thead><tr><th>分类名称</th><th>商品数</th><th>排序</th><th>状态</th>' +
      '<th class="actions">操作</th></tr></thead><tbody data-role="rows"></tbody></table></div>';

    function draw() {
      var body = role(mount, "rows");
      if (!rows.length) {
        body.innerHTML = emptyRow("还没有分类，先建一个一级分类", 5);
        return;
      }
      body.innerHTML = rows.map(function (row) {
        var depth = Number(row.depth) || 1;
        var links = "";
        if (writable && depth < CATEGORY_MAX_DEPTH) links += '<button type="button" class="link" data-role="add-child">新增子分类</button> ';
        if (writable) {
          links += '<button type="button" class="link" data-role="edit">编辑</button> ' +
            '<button type="button" class="link danger" data-role="delete">删除</button>';
        }
        return '<tr data-id="' + escapeHtml(row.id) + '"><td>' + escapeHtml(IDEOGRAPHIC_SPACE.repeat(depth - 1) + row.name) +
          "</td><td>" + escapeHtml(row.item_count) + "</td><td>" + escapeHtml(row.sort_order) + "</td><td>" +
          (row.status ? "启用" : "停用") + '</td><td class="actions">' + links + "</td></tr>";
      }).join("");
    }

    function load() {
      return api("GET", "/api/item-categories").then(function (list) {
        rows = Array.isArray(list) ? list : [];
        draw();
      });
    }

    function openForm(row, parentId) {
      editing = row;
      // A form opened afresh is a new submission.
      forgetSent("category." + (row ? row.id : "new"));
      saves.ownSaves = [];
      var own = row ? String(row.path || "") : null;
      var options = '<option value="0">一级分类</option>' + rows.filter(function (choice) {
        if ((Number(choice.depth) || 1) >= CATEGORY_MAX_DEPTH) return false;
        if (row && (choice.id === row.id || (own && String(choice.path || "").indexOf(own) === 0))) return false;
        return true;
      }).map(function (choice) {
        return '<option value="' + escapeHtml(choice.id) + '">' +
          escapeHtml(IDEOGRAPHIC_SPACE.repeat((Number(choice.depth) || 1) - 1) + choice.name) + "</option>";
      }).join("");
      var parent = role(mount, "parent");
      parent.innerHTML = options;
      var wanted = String(parentId);
      var offered = Array.prototype.some.call(parent.options, function (option) { return option.value === wanted; });
      if (!offered && wanted !== "0") {
        parent.insertAdjacentHTML("beforeend", '<option value="' + escapeHtml(wanted) + '">当前上级</option>');
      }
      parent.value = wanted;
      placeTextBox(role(mount, "name"), 'data-role="name"', row ? row.name : "");
      noteShownTexts(role(mount, "form"));
      role(mount, "sort").value = row ? String(row.sort_order || 0) : "0";
      role(mount, "status").checked = row ? Boolean(row.status) : true;
      role(mount, "form-card").hidden = false;
      role(mount, "name").focus();
    }

    // The open form's own saves (sendOwn).
    var saves = { ownSaves: [] };

    // `ownBase`: the category as the form's own lost save stored it (see crudPage).
    function save(ownBase) {
      var name = boxText(role(mount, "name"), editing ? editing.name : undefined);
      if (!name.trim()) {
        showNotice("分类名称不能为空", "error");
        return;
      }
      var payload = {
        parent_id: Number(role(mount, "parent").value || 0),
        name: name,
        sort_order: Number(role(mount, "sort").value || 0),
        status: role(mount, "status").checked
      };
      // The category as the form showed it: the server writes only what the user changed.
      if (editing) {
        var base = ownBase || editing;
        payload.base = { parent_id: base.parent_id || 0, name: base.name, sort_order: base.sort_order || 0, status: Boolean(base.status) };
      }
      var sentKey = "category." + (editing ? editing.id : "new");
      var opened = editing;
      var request = editing ? sendOwn(saves, sentKey, "PUT", "/api/item-categories/" + editing.id, payload)
        : sendKept(sentKey, "POST", "/api/item-categories", payload);
      request.then(function (saved) {
        return repeatStillHolds(saved, sentKey, "/api/item-categories", editing ? editing.id : null, payload,
          ["parent_id", "name", "sort_order", "status"]);
      }).then(function (saved) {
        forgetSent(sentKey);
        role(mount, "form-card").hidden = true;
        editing = null;
        return noticeThenReload(doneText(saved, ""), load);
      }).catch(function (error) {
        return againOnOwnBase(error, opened && !ownBase ? saves : null, function (answer) {
          return editing === opened && String(answer.id) === String(opened.id);
        }, save, function () {
          showNotice(error.message, "error");
          // The list then shows the categories as they are now, for the user to open one again.
          if (listIsStale(error) || error.changedSince) load().catch(function () { /* the notice stays */ });
        });
      });
    }

    function refresh() {
      load().catch(function (error) { showNotice(error.message, "error"); });
    }

    role(mount, "refresh").addEventListener("click", refresh);
    if (writable) {
      role(mount, "add").addEventListener("click", function () { openForm(null, 0); });
      role(mount, "save").addEventListener("click", function () { save(); });
      role(mount, "cancel").addEventListener("click", function () {
        role(mount, "form-card").hidden = true;
        editing = null;
      });
      role(mount, "rows").addEventListener("click", function (event) {
        var button = event.target.closest("[data-role]");
        var tr = event.target.closest("tr[data-id]");
        if (!button || !tr) return;
        var row = rows.filter(function (r) { return String(r.id) === tr.getAttribute("data-id"); })[0];
        if (!row) return;
        var what = button.getAttribute("data-role");
        if (what === "add-child") openForm(null, row.id);
        else if (what === "edit") openForm(row, row.parent_id || 0);
        else if (what === "delete") {
          askConfirm("确认删除分类「" + row.name + "」？").then(function (ok) {
            if (!ok) return null;
            return api("DELETE", "/api/item-categories/" + row.id).then(load);
          }).catch(function (error) { showNotice(error.message, "error"); });
        }
      });
    }
    return load();
  }

  // ---------------------------------------------------------------------------
  // Sheet imports
  // The file goes up as the raw request body with its name percent-encoded in a header; the
  // server checks the whole sheet and rejects it as a whole, with the list of rows at fault.

  var IMPORT_ERRORS_SHOWN = 100;
  // The server's upload limit: a larger file is refused here, before it is sent.
  var IMPORT_MAX_BYTES = 5 * 1024 * 1024;
  var IMPORT_TOO_LARGE_TEXT = "文件超过 " + IMPORT_MAX_BYTES / (1024 * 1024) + " MB 上限，请拆分后再导入";

  // Resolves {ok, status, payload} for every answer, the refusals included.
  // An import goes under the id of its submission: the same file imported again while
  // the page does not know what became of the last import of it repeats that one. A lost
  // answer is asked about, or looked up after 取消, as a form's is.
  function uploadXlsx(path, file) {
    var key = "import." + path;
    formsDrawn(key);
    var options = {
      file: file, headers: { "Content-Type": XLSX_TYPE, "X-File-Name": encodeURIComponent(file.name) },
      untimed: true, answerErrors: true,
      requestId: keptRequestId(key, [file.name, file.size, file.lastModified])
    };
    return tracked("POST", function () { return request("POST", path, options); }).then(function (answer) {
      return { ok: answer.response.ok, status: answer.response.status, payload: answer.payload || {} };
    }, function (error) {
      // The server carried out the import with a refusal whose answer was lost.
      if (error.outcome === "done" && error.answer && typeof error.answer === "object") {
        return { ok: false, status: error.status, payload: error.answer };
      }
      throw error;
    });
  }

  function importErrorLine(error) {
    return "第 " + error.row + " 行 · " + error.column + "：" + error.reason;
  }

  // Chooses an .xlsx, asks `question(fileName)` and uploads it to `path`; `busy(on)`
  // marks the run. Resolves with the answer, or null when the user stopped. A file over
  // the upload limit is not sent: the answer is the refusal the server would give.
  function importXlsx(path, question, busy) {
    return chooseXlsxFile().then(function (file) {
      if (!file) return null;
      if (file.size > IMPORT_MAX_BYTES) {
        return { ok: false, status: 413, payload: { code: "PAYLOAD_TOO_LARGE", message: IMPORT_TOO_LARGE_TEXT } };
      }
      return askConfirm(question(file.name), { okText: "开始导入", cancelText: "取消" }).then(function (go) {
        if (!go) return null;
        busy(true);
        return uploadXlsx(path, file).then(function (answer) {
          busy(false);
          return answer;
        }, function (error) {
          busy(false);
          throw error;
        });
      });
    });
  }

  function importFailureText(answer) {
    return answer.payload.message || "导入失败（HTTP " + answer.status + "）";
  }

  function showImportErrors(key, answer) {
    var errors = answer.errors;
    var text = (answer.message || "") + "\n\n" + errors.slice(0, IMPORT_ERRORS_SHOWN).map(importErrorLine).join("\n");
    if (errors.length > IMPORT_ERRORS_SHOWN) text += "\n…另有 " + (errors.length - IMPORT_ERRORS_SHOWN) + " 条未显示";
    text += "\n\n是否下载完整错误清单？";
    return askConfirm(text, { okText: "下载清单", cancelText: "关闭" }).then(function (download) {
      if (!download) return;
      var lines = ["行号,列名,原因"].concat(errors.map(function (error) {
        return [error.row, error.column, error.reason].map(csvField).join(",");
      }));
      saveText(key + "-import-errors.csv", lines.join("\r\n"));
    });
  }

  // ---------------------------------------------------------------------------
  // Master-data files and partner merges
  // Template, exports and import for the importable master data; for customers and suppliers
  // the merge of duplicates into one kept record, the recent merges and their undo. `reload`
  // redraws the list.

  var ORIGIN_TEXT = { AUTO_ARCHIVE: "自动补建", MANUAL: "手工/合并" };

  function originText(origin) {
    if (!origin) return "—";
    return Object.prototype.hasOwnProperty.call(ORIGIN_TEXT, origin) ? ORIGIN_TEXT[origin] : String(origin);
  }

  function partnerRole(def) {
    if (def.key === "customer") return "customer";
    if (def.key === "supplier") return "supplier";
    return "";
  }

  function masterFileButtonsHtml(def) {
    var perms = def.permissions || {};
    var html = "";
    if (def.importable && can(perms.read)) {
      html += '<button type="button" class="btn" data-file="template">下载模板</button>' +
        '<button type="button" class="btn" data-file="xlsx">导出 Excel</button>' +
        '<button type="button" class="btn" data-file="csv">导出 CSV</button>';
    }
    if (def.importable && can(perms.write)) html += '<button type="button" class="btn" data-file="import">导入</button>';
    if (partnerRole(def) && can("customer.write")) html += '<button type="button" class="btn" data-file="merge">合并单位</button>';
    return html;
  }

  function masterFilePanel(mount, def, load) {
    var card = role(mount, "merge-card");
    function reload() {
      return load().catch(function (error) { showNotice(errorText(error), "error"); });
    }
    var partners = [];
    var preview = {};

    function downloadFile(kind) {
      var run = kind === "csv" ? downloadCsv(def.api + "/export?format=csv")
        : downloadXlsx(def.api + (kind === "template" ? "/template" : "/export?format=xlsx"));
      run.catch(function (error) { showNotice(errorText(error), "error"); });
    }

    function runImport(button) {
      var keyLabel = def.key === "item" ? "商品编码" : "编码";
      function question(name) {
        return ["将从「" + name + "」导入" + def.title + "。", "",
          "· 导入前会自动备份数据库，备份失败则中止导入；",
          "· 空单元格一律保持原值，已有记录的「启用」留空不会被改成启用；",
          "· 按" + keyLabel + "匹配，已存在则更新，不存在则新增；",
          "· 单次最多 5000 行、5MB，任何一行有错误都会整批拒绝。", "", "确认开始导入？"].join("\n");
      }
      function busy(on) {
        button.disabled = on;
        button.textContent = on ? "导入中…" : "导入";
      }
      importXlsx(def.api + "/import", question, busy).then(function (answer) {
        if (!answer) return null;
        var p = answer.payload;
        if (answer.ok) {
          return noticeThenReload(doneText(p, "导入完成：新增 " + p.inserted + " 条，更新 " + p.updated + " 条；导入前已备份为 " + p.backup + "。"), reload);
        }
        if (Array.isArray(p.errors) && p.errors.length) return showImportErrors(def.key, p);
        showNotice(importFailureText(answer), "error");
        return null;
      }).catch(function (error) { showNotice(errorText(error), "error"); });
    }

    function hidePanel() {
      card.hidden = true;
      card.innerHTML = "";
    }

    function candidateName(row) { return row.name ? String(row.name) : "#" + row.id; }

    function drawPanel(log) {
      var candidates = partners.filter(function (row) { return !row.merged_into && row.status === true; });
      var html = '<div class="card-head"><h3>合并单位</h3><span class="page-sub">' + escapeHtml("候选组 " + (preview.groups || 0) +
        " 组（高置信 " + (preview.high || 0) + "、中高 " + (preview.medium || 0) + "、仅名称 " + (preview.name_only || 0) +
        "）。仅名称相同属低置信，不会自动合并，请逐组核对。") + '</span><button type="button" class="btn" data-merge="close">关闭</button></div>';
      if (!candidates.length) {
        html += '<p class="empty">当前没有可合并的档案</p>';
      } else {
        html += '<table class="table" data-table="merge-candidates"><thead><tr><th>合并</th><th>保留</th><th>编码</th><th>名称</th><th>来源</th></tr></thead><tbody>' +
          candidates.map(function (row) {
            return '<tr data-id="' + escapeHtml(row.id) + '"><td><input type="checkbox" data-merge="pick"></td>' +
              '<td><input type="radio" name="merge-keep-' + escapeHtml(def.key) + '" data-merge="keep"></td><td>' + escapeHtml(row.code) +
              "</td><td>" + escapeHtml(candidateName(row)) + "</td><td>" + escapeHtml(originText(row.origin)) + "</td></tr>";
          }).join("") + '</tbody></table><div class="form-actions"><button type="button" class="btn primary" data-merge="run">合并所选</button>' +
          '<span class="page-sub">先勾选要并入的档案，再选一条作为保留档案</span></div>';
      }
      var rows = Array.isArray(log) ? log : (log && log.rows) || [];
      html += '<h3>最近合并与撤销</h3>';
      if (!rows.length) {
        html += '<p class="empty">还没有合并记录</p>';
      } else {
        html += '<table class="table" data-table="merge-log"><thead><tr><th>时间</th><th>保留档案</th><th>被合并</th><th>执行人</th><th>状态</th>' +
          '<th class="actions">操作</th></tr></thead><tbody>' + rows.map(function (row) {
          var action;
          if (row.undone_at) action = "—";
          else if (row.can_undo) action = '<button type="button" class="link" data-merge="undo">撤销</button>';
          else action = '<span title="' + escapeHtml(row.undo_reason) + '">不可撤销</span>';
          return '<tr data-log="' + escapeHtml(row.id) + '" data-target="' + escapeHtml(row.target_name) + '"><td>' +
            escapeHtml(row.created_at) + "</td><td>" + escapeHtml([row.target_code, row.target_name].join(" ")) + "</td><td>" +
            escapeHtml(Array.isArray(row.source_ids) ? row.source_ids.join(",") : row.source_ids) + "</td><td>" + escapeHtml(row.actor) +
            "</td><td>" + escapeHtml(row.undone_at ? "已撤销 " + row.undone_at : "已合并") + '</td><td class="actions">' + action + "</td></tr>";
        }).join("") + "</tbody></table>";
      }
      card.innerHTML = html;
    }

    function openPanel() {
      card.hidden = false;
      card.innerHTML = '<p class="page-sub">正在读取候选与合并记录…</p>';
      return Promise.all([
        api("GET", "/api/partners?role=" + partnerRole(def)),
        api("GET", "/api/partners/merge-preview"),
        api("GET", "/api/partners/merge-log?limit=10")
      ]).then(function (answers) {
        partners = Array.isArray(answers[0]) ? answers[0] : [];
        preview = answers[1] || {};
        drawPanel(answers[2]);
      }, function (error) {
        card.innerHTML = '<p class="page-sub">' + escapeHtml("读取失败：" + errorText(error)) + "</p>";
      });
    }

    function afterChange(notice) {
      invalidateMergedTraders();
      hidePanel();
      return noticeThenReload(notice, reload);
    }

    function failed(error) {
      showNotice(errorText(error), "error");
      return openPanel();
    }

    function mergeSelected() {
      var keptRow = card.querySelector('[data-merge="keep"]:checked');
      if (!keptRow) {
        showNotice("请选择保留档案", "error");
        return;
      }
      var byId = function (tr) {
        return partners.filter(function (row) { return String(row.id) === tr.getAttribute("data-id"); })[0];
      };
      var kept = byId(keptRow.closest("tr"));
      var sources = Array.prototype.map.call(card.querySelectorAll('[data-merge="pick"]:checked'), function (box) {
        return byId(box.closest("tr"));
      }).filter(function (row) { return row && row.id !== kept.id; });
      if (!sources.length) {
        showNotice("请至少勾选一条要并入的档案，且不能只选保留档案", "error");
        return;
      }
      var names = sources.map(candidateName);
      var matches = (preview.candidates || []).filter(function (group) {
        return (group.rows || []).some(function (row) { return names.indexOf(row.name) >= 0; });
      }).map(function (group) { return group.match + "：" + group.match_value; });
      var message = ["将把以下 " + sources.length + " 条档案合并到「" + candidateName(kept) + "」：", names.join("、"), "",
        "预览结果：" + (matches.length ? matches.join("；") : "未命中自动候选，按人工选择合并"), "",
        "合并后这些档案不再出现在列表与下拉，历史台账、账龄与对账单归到保留档案。确认继续？"].join("\n");
      askConfirm(message, { okText: "确认合并" }).then(function (ok) {
        if (!ok) return null;
        var body = { target_id: kept.id, source_ids: sources.map(function (row) { return row.id; }) };
        return api("POST", "/api/partners/merge", body).then(function (answer) {
          return afterChange("已合并 " + sources.length + " 条到「" + ((answer && answer.target_name) || candidateName(kept)) + "」");
        }, failed);
      });
    }

    function undo(tr) {
      var message = "撤销合并到「" + tr.getAttribute("data-target") + "」？\n仅在合并后没有新业务写入被合并档案时才允许撤销。";
      askConfirm(message, { okText: "确认撤销" }).then(function (ok) {
        if (!ok) return null;
        return api("POST", "/api/partners/undo", { log_id: Number(tr.getAttribute("data-log")) }).then(function () {
          return afterChange("已撤销合并");
        }, failed);
      });
    }

    mount.querySelector(".page-actions").addEventListener("click", function (event) {
      var button = event.target.closest("[data-file]");
      if (!button) return;
      var kind = button.getAttribute("data-file");
      if (kind === "import") runImport(button);
      else if (kind === "merge") openPanel();
      else downloadFile(kind);
    });

    card.addEventListener("click", function (event) {
      var control = event.target.closest("[data-merge]");
      if (!control) return;
      var what = control.getAttribute("data-merge");
      if (what === "close") hidePanel();
      else if (what === "run") mergeSelected();
      else if (what === "undo") undo(control.closest("tr"));
    });
  }

  // ---------------------------------------------------------------------------
  // Opening-balance page
  // Stock, receivables, payables and fund accounts, each loaded once from its own sheet
  // before business starts. The server decides whether a kind may still be imported and does
  // the import; the page reports.

  function openingPage(mount) {
    mount.innerHTML = '<div class="page-head"><div><h2>期初导入</h2><div class="page-sub">' +
      "只做库存、应收、应付、资金账户四类期初；有业务流水后不再允许导入，需要重来须清空数据目录重建" +
      '</div></div><div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div data-role="kinds"><div class="card"><p class="empty">正在读取…</p></div></div>';
    var holder = role(mount, "kinds");

    function draw(list) {
      holder.innerHTML = (Array.isArray(list) ? list : []).map(function (entry) {
        return '<div class="card" data-kind="' + escapeHtml(entry.kind) + '"><div class="card-head"><h3>' + escapeHtml(entry.label) +
          '</h3><span class="page-sub" data-role="reason">' + escapeHtml(entry.allowed ? "可导入" : entry.reason) + "</span></div>" +
          '<div class="form-actions"><button type="button" class="btn" data-opening="template">下载模板</button>' +
          '<button type="button" class="btn primary" data-opening="import"' + (entry.allowed ? "" : " disabled") + ">导入</button></div></div>";
      }).join("");
    }

    function load() {
      return api("GET", "/api/openings/status").then(draw);
    }

    function question(name) {
      return ["将从「" + name + "」导入期初。", "", "· 导入前会自动备份数据库，备份失败则中止；",
        "· 整批校验，任何一行有错误都不会写入；", "· 库存期初会生成「其他入库 + 期初」并直接审核。", "", "确认开始导入？"].join("\n");
    }

    function runImport(kind, button) {
      importXlsx("/api/openings/" + kind + "/import", question, function (on) { button.disabled = on; }).then(function (answer) {
        if (!answer) return null;
        var p = answer.payload;
        if (answer.ok) {
          var docs = Array.isArray(p.doc_nos) && p.doc_nos.length ? "期初单据：" + p.doc_nos.join("、") : "";
          return noticeThenReload(doneText(p, "导入完成：写入 " + p.inserted + " 条；导入前已备份为 " + p.backup + "。" + docs), load);
        }
        if (Array.isArray(p.errors) && p.errors.length) {
          return askAlert((p.message ? p.message + "\n\n" : "") +
            p.errors.slice(0, IMPORT_ERRORS_SHOWN).map(importErrorLine).join("\n"));
        }
        showNotice(importFailureText(answer), "error");
        return null;
      }).catch(function (error) { showNotice(errorText(error), "error"); });
    }

    role(mount, "refresh").addEventListener("click", function () {
      load().catch(function (error) { showNotice(errorText(error), "error"); });
    });
    holder.addEventListener("click", function (event) {
      var button = event.target.closest("[data-opening]");
      if (!button) return;
      var kind = button.closest("[data-kind]").getAttribute("data-kind");
      if (button.getAttribute("data-opening") === "template") {
        downloadXlsx("/api/openings/" + kind + "/template").catch(function (error) { showNotice(errorText(error), "error"); });
      } else {
        runImport(kind, button);
      }
    });
    return load();
  }

  // ---------------------------------------------------------------------------
  // Backup restore page
  // List the backups, precheck one, and ask the server to restore it at its next start. The
  // server stops shortly after accepting, so the page expects to lose it. Only
  // administrators see what changes anything. The precheck and the confirmation each read
  // the whole backup, which takes minutes for a large one: the page waits for as long as
  // the server reads, saying so, and never sends a second check of a file beside the first.

  function restorePage(mount) {
    var admin = can("*");
    mount.innerHTML = '<div class="page-head"><div><h2>备份与恢复</h2><div class="page-sub">' +
      "从备份目录选择一份恢复；恢复前会自动生成安全备份，失败会回滚</div></div></div>" +
      '<div class="card" data-role="result"><p class="empty">正在读取…</p></div>' +
      '<div class="card"><div class="card-head"><h3>备份文件</h3><button type="button" class="btn" data-role="refresh">刷新</button></div>' +
      '<div data-role="files"><p class="empty">正在读取…</p></div></div>' +
      '<div class="card" data-role="precheck" hidden></div>';
    var resultBox = role(mount, "result");
    var filesBox = role(mount, "files");
    var precheckBox = role(mount, "precheck");

    function schemaText(version) { return version ? "v" + version : "—"; }

    // A restore staged and not yet carried out: an earlier result is no answer to it.
    function showPending(pending) {
      resultBox.innerHTML = '<p data-role="pending">' + escapeHtml("恢复已安排" + (pending.file ? "：" + pending.file : "") +
        "，程序重新启动后完成恢复并在此显示结果") + "</p>" +
        (pending.requested_at ? '<p class="page-sub">' + escapeHtml(pending.requested_at) + "</p>" : "");
    }

    function loadResult() {
      return api("GET", "/api/restore/result").then(function (answer) {
        var r = answer && answer.result;
        var html;
        if (answer && answer.pending) {
          showPending(answer.pending);
          return;
        }
        if (!r) {
          html = "<p>暂无恢复记录。</p>";
        } else {
          html = r.ok
            ? "<p>" + escapeHtml("上次恢复成功：" + r.file + "（schema v" + r.schema_version + "）" +
              (r.safety_backup ? "，恢复前安全备份 " + r.safety_backup : "")) + "</p>"
            : '<p class="negative" style="color:var(--danger)">' +
              escapeHtml("上次恢复失败：" + (r.error_message || r.error_code || "未知原因")) + "</p>";
          if (r.ok && r.flush_error) {
            html += '<p class="negative" style="color:var(--danger)">' +
              escapeHtml("恢复后的数据库未能写入磁盘：" + r.flush_error + "；断电或系统崩溃后可能回到恢复前的数据库，请尽快检查磁盘并重新备份") + "</p>";
          }
          if (r.ok && r.audit_error) {
            html += '<p class="negative" style="color:var(--danger)">' +
              escapeHtml("审计记录未能写入：" + r.audit_error) + "</p>";
          }
          html += '<p class="page-sub">' + escapeHtml(r.at) + "</p>" +
            (admin ? '<button type="button" class="btn" data-role="clear">清除记录</button>' : "");
        }
        resultBox.innerHTML = html;
      }, function (error) {
        resultBox.innerHTML = '<p class="empty">' + escapeHtml(errorText(error)) + "</p>";
      });
    }

    function loadFiles() {
      filesBox.innerHTML = '<p class="empty">正在读取…</p>';
      return api("GET", "/api/restore/backups").then(function (answer) {
        var rows = (answer && answer.rows) || [];
        if (!rows.length) {
          filesBox.innerHTML = '<p class="empty">备份目录内没有可恢复的 .db 文件</p>';
          return;
        }
        filesBox.innerHTML = '<table class="table" data-table="backups"><thead><tr><th>文件</th><th>修改时间</th><th>大小</th><th>schema</th>' +
          '<th class="actions">操作</th></tr></thead><tbody>' + rows.map(function (row) {
          return '<tr data-file="' + escapeHtml(row.file) + '"><td>' + escapeHtml(row.file) + "</td><td>" + escapeHtml(row.modified_at || "—") +
            "</td><td>" + escapeHtml(formatBytes(row.bytes)) + "</td><td>" + escapeHtml(schemaText(row.schema_version)) +
            '</td><td class="actions"><button type="button" class="link" data-role="precheck-file">预检查</button></td></tr>';
        }).join("") + "</tbody></table>";
      }, function (error) {
        filesBox.innerHTML = '<p class="empty">' + escapeHtml(errorText(error)) + "</p>";
      });
    }

    // A request that reads the whole backup: no time-out, and no question about sending it
    // again when no answer comes (the caller finds out what happened).
    function readingRequest(path, body, headers) {
      return tracked("POST", function () {
        return request("POST", path, { body: body, headers: headers, untimed: true, once: true });
      }).then(function (result) { return result.payload; });
    }

    function readingText(file, what) {
      return "正在读取备份 " + file + what + "…大的备份需要几十秒到几分钟，请稍候";
    }

    // The file whose check the card shows, and the checks under way (one per file).
    var shownFile = null;
    var checking = {};

    function precheck(file) {
      shownFile = file;
      precheckBox.innerHTML = '<p class="page-sub" data-role="reading">' + escapeHtml(readingText(file, "")) + "</p>";
      precheckBox.hidden = false;
      if (checking[file]) return checking[file];
      var done = function () { delete checking[file]; };
      checking[file] = readingRequest("/api/restore/precheck", { file: file }).then(function (answer) {
        done();
        if (shownFile === file) showPrecheck(answer);
      }, function (error) {
        done();
        if (shownFile !== file) return;
        precheckBox.innerHTML = "";
        precheckBox.hidden = true;
        showNotice(errorText(error), "error");
      });
      return checking[file];
    }

    function showPrecheck(c) {
      var rows = [
        ["备份文件", c.file], ["修改时间", c.modified_at || "—"], ["大小", formatBytes(c.bytes)], ["schema", schemaText(c.schema_version)],
        ["当前程序 schema", "v" + c.current_schema_version], ["完整性检查", c.integrity_ok ? "通过" : "未通过"],
        ["本程序数据库", c.is_app_database ? "是" : "否"], ["可恢复", c.ok ? "是" : "否"]
      ];
      if (c.will_migrate) rows.push(["恢复后", "启动时会自动迁移到当前 schema"]);
      var html = "<h3>预检查结果</h3>" + updateTableHtml(rows);
      if (!c.ok) {
        html += '<p style="color:var(--danger)">' + escapeHtml((c.error && c.error.message) || "该备份不可用于恢复") + "</p>";
      } else if (admin) {
        html += '<div class="form-actions"><button type="button" class="btn primary" data-role="apply">恢复到该备份</button></div>';
      }
      precheckBox.innerHTML = html;
      precheckBox.hidden = false;
      var apply = role(precheckBox, "apply");
      if (apply) apply.addEventListener("click", function () { restore(c, apply); });
    }

    function applyStatus(text) {
      var line = role(precheckBox, "applying");
      if (!line) {
        precheckBox.insertAdjacentHTML("beforeend", '<p class="page-sub" data-role="applying"></p>');
        line = role(precheckBox, "applying");
      }
      line.textContent = text;
    }

    function clearApplyStatus() {
      var line = role(precheckBox, "applying");
      if (line) line.remove();
    }

    function staged(c) {
      showNotice("已进入维护状态，程序即将退出；重新打开后将完成恢复", "ok");
      showPending({ file: c.file });
      precheckBox.innerHTML = '<p class="page-sub">恢复已安排，程序正在退出。请重新启动程序，完成后会在本页显示结果。</p>';
    }

    // What the restart did with this confirmation, shown with the result above.
    function carriedOut(r) {
      precheckBox.innerHTML = "";
      precheckBox.hidden = true;
      var text = r.ok ? "该恢复请求已执行：" + r.file + " 已于 " + r.at + " 恢复，本次未再次恢复"
        : r.error_code === "RESTORE_OUTCOME_UNKNOWN" ? r.error_message
        : "该恢复请求已执行：恢复 " + r.file + " 失败（" + (r.error_message || r.error_code || "未知原因") + "），本次未再次安排；如需恢复，请重新预检查后再确认";
      return loadResult().then(function () { showNotice(text, r.ok ? "ok" : "error"); });
    }

    // This confirmation sent again after a start took it up, whose outcome the server cannot
    // tell now: its words.
    function takenUp(answer) {
      if (answer.result) return carriedOut(answer.result);
      precheckBox.innerHTML = "";
      precheckBox.hidden = true;
      return loadResult().then(function () { showNotice(answer.message, "error"); });
    }

    function refused(c, button, error) {
      button.disabled = false;
      clearApplyStatus();
      if (error.code === "RESTORE_CONFIRMATION_UNCERTAIN") {
        // An earlier restore may have carried this confirmation out: staged only when the user
        // confirms again knowing it, as a confirmation of its own.
        return askConfirm(errorText(error), { okText: "再次恢复", cancelText: "取消" }).then(function (ok) {
          if (ok) return restore(c, button, true);
          return null;
        });
      }
      if (error.code === "BACKUP_CHANGED") {
        // The backup is no longer what was shown: show it as it is now, to be confirmed anew.
        precheck(c.file).then(function () { showNotice(errorText(error), "error"); });
      } else {
        showNotice(errorText(error), "error");
      }
    }

    // A confirmation that got no answer: the restore's own record says whether it is staged
    // or what a restart since did with it (kept whatever was restored or cleared since); the
    // server's record of the request says whether it is still being carried out, what it
    // answered, or that it never ran. Nothing is sent again.
    function findOut(c, button, id, running) {
      applyStatus(running ? readingText(c.file, " 并核对内容") : "没有收到恢复请求的答复，正在向程序查询它是否已执行…");
      return api("GET", "/api/restore/result?request_id=" + encodeURIComponent(id)).then(function (answer) {
        if (answer && answer.confirmation) return carriedOut(answer.confirmation);
        if (answer && answer.pending && answer.pending.client_request_id === id) return staged(c);
        return api("GET", "/api/requests/" + encodeURIComponent(id)).then(function (journal) {
          if (journal && journal.state === "running") {
            applyStatus(readingText(c.file, " 并核对内容"));
            return new Promise(function (resolve) { setTimeout(resolve, 2000); }).then(function () {
              return findOut(c, button, id, true);
            });
          }
          if (journal && journal.state === "done") {
            var status = journal.status;
            if (journal.answer && journal.answer.state === "done") return takenUp(journal.answer);
            if (status === null || (status >= 200 && status < 300)) return staged(c);
            var body = journal.answer || {};
            return refused(c, button, requestError(body.message || "HTTP " + status, { status: status, code: body.code, answer: body }));
          }
          return notCarriedOut(c, button, id);
        });
      }).then(null, function (error) {
        if (error.status === 401) return null;  // signed out (a restored database may not hold the session)
        if (!error.network) {
          applyStatus("无法确认恢复请求是否已执行：" + errorText(error));
          showNotice("无法确认恢复请求是否已执行：" + errorText(error), "error");
          return null;
        }
        // Gone: it may have staged the restore and stopped, as it does. Asked again once it runs.
        applyStatus("无法连接程序：它可能已安排恢复并退出。");
        return askConfirm("无法连接程序，恢复请求是否已执行尚不清楚（程序安排恢复后会退出）。请确认程序已重新启动后点击「重试」查询结果。",
          { okText: "重试", cancelText: "取消" }).then(function (again) {
          if (again) return findOut(c, button, id);
          showNotice("程序可能已退出，请重新启动后在顶部查看恢复结果", "ok");
          return null;
        });
      });
    }

    // A confirmation the server says it never ran: closed for good first, so that it is not
    // carried out should it still arrive, and only then told so; the next confirmation goes
    // under a new id. One that got in meanwhile is found out anew; one that cannot be
    // closed now is not known.
    function notCarriedOut(c, button, id) {
      return stateLookup(id, 0, state.user, true).then(function (looked) {
        var known = looked.known;
        if (known && known.state !== "unknown") return findOut(c, button, id);
        if (!known) {
          applyStatus("无法确认恢复请求是否已执行：暂时无法向程序确认");
          showNotice("无法确认恢复请求是否已执行：暂时无法向程序确认，请稍后刷新本页查看恢复结果", "error");
          return null;
        }
        settleRequest(id);
        button.disabled = false;
        clearApplyStatus();
        showNotice("恢复请求没有执行，数据库未改动（程序没有收到或没有完成这次确认）；如需恢复，请再次点击「恢复到该备份」", "error");
        return null;
      });
    }

    // `again`: confirmed once more after the server could not tell whether an earlier restore
    // carried this confirmation out.
    function restore(c, button, again) {
      var message = "将用 " + c.file + " 覆盖当前数据库，程序随后退出并在下次启动时完成恢复。" +
        (c.will_migrate ? "该备份 schema 较旧，恢复后会自动迁移。" : "") + "是否继续？";
      return (again ? Promise.resolve(true) : askConfirm(message, { okText: "确认恢复", cancelText: "取消" })).then(function (ok) {
        if (!ok) return null;
        button.disabled = true;
        applyStatus(readingText(c.file, " 并核对内容"));
        // The digest the precheck answered: the server stages the backup only while its content is the one shown.
        // The request id names this confirmation, in the body and the header alike. It is kept
        // for the same backup and content until the page hears back, so that the same
        // confirmation made again, after a reload too, is not staged a second time.
        var sentKey = "restore." + c.file;
        var content = { file: c.file, confirm: true, digest: c.digest };
        if (again) content.again = true;
        var id = keptRequestId(sentKey, ["POST", "/api/restore/apply", content]);
        var body = Object.assign({}, content, { request_id: id });
        return readingRequest("/api/restore/apply", body, { "X-Request-Id": id }).then(function (answer) {
          forgetSent(sentKey);
          // This confirmation sent again after a start carried it out: what that restore did.
          if (answer && answer.state === "done") return takenUp(answer);
          staged(c);
        }, function (error) {
          if (error.network) return findOut(c, button, id);
          return refused(c, button, error);
        });
      });
    }

    resultBox.addEventListener("click", function (event) {
      if (!event.target.closest('[data-role="clear"]')) return;
      api("POST", "/api/restore/result/clear", {}).then(function () {
        return noticeThenReload("恢复记录已清除", loadResult);
      }, function (error) { showNotice(errorText(error), "error"); });
    });
    role(mount, "refresh").addEventListener("click", loadFiles);
    filesBox.addEventListener("click", function (event) {
      var button = event.target.closest('[data-role="precheck-file"]');
      if (!button) return;
      precheck(button.closest("tr").getAttribute("data-file"));
    });
    return Promise.all([loadResult(), loadFiles()]);
  }

  // ---------------------------------------------------------------------------
  // About page
  // Read-only facts about the running system to copy and send to whoever maintains it (never
  // a password, key or session token), and the update card.

  function diagnosticsRows(d) {
    function text(value) { return value === null || value === undefined || value === "" ? "—" : String(value); }
    var build = d.build || {};
    return [
      ["应用", [d.app, d.version].map(text).join(" ")],
      ["运行形态", d.mode === "local" ? "单机版" : "网络版"],
      ["schema", "v" + text(d.schema_version) + "，迁移 " + text(d.migrations) + " 条"],
      ["构建", text(build.profile) + " · " + text(build.compiler)],
      ["构建时间", text(build.date) + " " + text(build.time)],
      ["数据目录", text(d.data_dir)],
      ["数据库文件", text(d.database_path) + "（" + formatBytes(d.database_bytes) + "）"],
      ["备份目录", text(d.backup_dir)],
      ["监听", text(d.listen)],
      ["当前用户", text(d.user) + "（" + text(d.role) + "）"]
    ];
  }

  function copyText(text) {
    function fallback() {
      var area = document.createElement("textarea");
      area.value = text;
      area.style.position = "fixed";
      area.style.opacity = "0";
      document.body.appendChild(area);
      area.select();
      try { document.execCommand("copy"); } finally { area.remove(); }
    }
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== "function") {
      fallback();
      return Promise.resolve();
    }
    return navigator.clipboard.writeText(text).catch(fallback);
  }

  function aboutPage(mount) {
    var copy = "";
    mount.innerHTML = '<div class="page-head"><div style="display:flex;align-items:center;gap:12px">' +
      '<img src="/icons/about-512.png" alt="岚跃进销存" width="64" height="64" style="border-radius:15px">' +
      '<div><h2>关于与诊断</h2><div class="page-sub">只读信息，可直接复制贴给维护人员；不包含口令、密钥或会话令牌</div></div></div>' +
      '<div class="page-actions"><button type="button" class="btn" data-role="copy">复制诊断信息</button></div></div>' +
      '<div class="card" data-role="diagnostics"><p class="empty">正在读取…</p></div>' +
      '<div class="card" data-role="update"><p class="empty">正在读取更新状态…</p></div>';
    var box = role(mount, "diagnostics");

    role(mount, "copy").addEventListener("click", function () {
      if (!copy) {
        showNotice("诊断信息尚未读取成功", "error");
        return;
      }
      copyText(copy).then(function () { showNotice("诊断信息已复制", "ok"); });
    });

    var diagnostics = api("GET", "/api/diagnostics").then(function (d) {
      var rows = diagnosticsRows(d || {});
      box.innerHTML = updateTableHtml(rows);
      copy = rows.map(function (row) { return row[0] + "：" + row[1]; }).join("\n");
    }, function (error) {
      box.innerHTML = '<p class="empty">' + escapeHtml(errorText(error)) + "</p>";
    });
    return Promise.all([diagnostics, renderUpdateCard(mount)]);
  }

  // ---------------------------------------------------------------------------
  // Document list
  // The filter bar, the amount bar, the summary, one page of documents of one type as the
  // server pages them, and the pager. The filter of each type is kept in browser storage for
  // every user of this browser; only the latest request is drawn.

  var DOC_FILTER_PREFIX = "vt.docFilter.";
  var DOC_FILTER_STATUS = ["", "draft", "approved", "reversed"];
  var DOC_STATUS_OPTIONS = [["", "全部"], ["draft", "草稿"], ["approved", "已审核"], ["reversed", "已反审核"]];
  var DATE_TEXT = /^\d{4}-\d{2}-\d{2}$/;
  var LIST_PAGER_ROLES = { prev: "list-prev", text: "list-page", next: "list-next" };

  function defaultDocFilter() {
    var today = localDateText();
    return {
      keyword: "", date_from: today.slice(0, 8) + "01", date_to: today, status: "",
      amount_min: "", amount_max: "", amount_open: false
    };
  }

  function readSavedDocFilter(docType) {
    var value = jsonOrNull(storageGet(DOC_FILTER_PREFIX + docType));
    if (!value || typeof value !== "object" || Array.isArray(value)) return null;
    function text(v) { return typeof v === "string" ? v : ""; }
    function date(v) { return typeof v === "string" && DATE_TEXT.test(v) ? v : ""; }
    return {
      keyword: text(value.keyword),
      date_from: date(value.date_from),
      date_to: date(value.date_to),
      status: DOC_FILTER_STATUS.indexOf(value.status) >= 0 ? value.status : "",
      amount_min: text(value.amount_min),
      amount_max: text(value.amount_max),
      amount_open: value.amount_open === true
    };
  }

  function writeSavedDocFilter(docType, filter) {
    try { window.localStorage.setItem(DOC_FILTER_PREFIX + docType, JSON.stringify(filter)); } catch (e) { /* not remembered */ }
  }

  function documentAmountValid(text) {
    return text === "" || /^\d+(\.\d{1,2})?$/.test(text);
  }

  function createDocumentList(options) {
    var docType = options.docType;
    var mount = options.mount;
    var columns = options.columns;
    var emptyText = options.emptyText || "没有符合条件的单据";
    var pageSize = options.pageSize || 20;
    var filter = readSavedDocFilter(docType) || defaultDocFilter();
    var count = 0;
    var amountCents = 0;
    var page = 1;
    var loading = false;
    var seq = 0;

    mount.innerHTML =
      '<form class="filters" data-role="list-filter">' +
      '<label class="field"><span>关键词</span><input type="text" data-filter="keyword" placeholder="单号 / 往来单位 / 业务员"></label>' +
      '<label class="field"><span>开始日期</span><input type="date" data-filter="date_from"></label>' +
      '<label class="field"><span>结束日期</span><input type="date" data-filter="date_to"></label>' +
      '<label class="field"><span>状态</span><select data-filter="status">' + DOC_STATUS_OPTIONS.map(function (option) {
        return '<option value="' + option[0] + '">' + option[1] + "</option>";
      }).join("") + "</select></label>" +
      '<button type="button" class="btn" data-role="list-amount-toggle">金额</button>' +
      '<button type="submit" class="btn primary">查询</button>' +
      '<button type="button" class="btn" data-role="list-reset">重置</button></form>' +
      '<div class="filters" data-role="list-amount-bar" hidden>' +
      '<label class="field"><span>金额下限（元）</span><input type="text" inputmode="decimal" data-filter="amount_min" placeholder="0.00"></label>' +
      '<label class="field"><span>金额上限（元）</span><input type="text" inputmode="decimal" data-filter="amount_max" placeholder="不限"></label></div>' +
      '<div class="card-head"><span class="page-sub" data-role="list-summary"></span></div>' +
      '<table class="table" data-role="list-table"></table>' +
      '<div class="card-head"><div class="pager" data-role="list-pager"></div></div>';

    var form = role(mount, "list-filter");
    var amountBar = role(mount, "list-amount-bar");
    var toggle = role(mount, "list-amount-toggle");
    var table = role(mount, "list-table");
    function field(key) { return mount.querySelector('[data-filter="' + key + '"]'); }

    var handle = { table: table, rows: [], reload: reload, rowById: rowById };

    function fillForm() {
      ["keyword", "date_from", "date_to", "status", "amount_min", "amount_max"].forEach(function (key) {
        field(key).value = filter[key];
      });
      amountBar.hidden = !filter.amount_open;
      toggle.textContent = filter.amount_open ? "收起金额" : "金额";
    }

    function collectFilter() {
      var status = field("status").value;
      var open = !amountBar.hidden;
      var next = {
        keyword: field("keyword").value.trim(),
        date_from: field("date_from").value,
        date_to: field("date_to").value,
        status: DOC_FILTER_STATUS.indexOf(status) >= 0 ? status : "",
        amount_min: open ? field("amount_min").value.trim() : "",
        amount_max: open ? field("amount_max").value.trim() : "",
        amount_open: open
      };
      if (!documentAmountValid(next.amount_min) || !documentAmountValid(next.amount_max)) {
        showNotice("金额最多两位小数，请检查金额区间", "error");
        return null;
      }
      return next;
    }

    // Until an answer arrives the list claims nothing: no count, no "no documents".
    function drawUnknown(text) {
      role(mount, "list-summary").textContent = "";
      role(mount, "list-pager").innerHTML = pagerHtml(1, 1, "", LIST_PAGER_ROLES);
      table.innerHTML = "<tbody>" + emptyRow(escapeHtml(text), columns.length) + "</tbody>";
    }

    function draw() {
      var pages = pageCount(count, pageSize);
      page = Math.min(Math.max(page, 1), pages);
      role(mount, "list-summary").textContent = "共 " + count + " 张，合计金额 " + money(amountCents) + " 元";
      role(mount, "list-pager").innerHTML = pagerHtml(page, pages, pageText(page, pages), LIST_PAGER_ROLES);
      if (!handle.rows.length) {
        table.innerHTML = "<tbody>" + emptyRow(escapeHtml(emptyText), columns.length) + "</tbody>";
        return;
      }
      table.innerHTML = "<thead><tr>" + columns.map(function (column) {
        return "<th" + (column.actions ? ' class="actions"' : "") + ">" + escapeHtml(column.title) + "</th>";
      }).join("") + "</tr></thead><tbody>" + handle.rows.map(function (row) {
        return '<tr data-id="' + escapeHtml(row.id) + '">' + columns.map(function (column) {
          return "<td" + (column.actions ? ' class="actions"' : "") + ">" + column.cell(row) + "</td>";
        }).join("") + "</tr>";
      }).join("") + "</tbody>";
    }

    function fetchPage() {
      seq += 1;
      var mine = seq;
      loading = true;
      var query = [
        ["doc_type", docType], ["page", page], ["page_size", pageSize], ["keyword", filter.keyword],
        ["date_from", filter.date_from], ["date_to", filter.date_to], ["status", filter.status],
        ["amount_min", filter.amount_open ? filter.amount_min : ""], ["amount_max", filter.amount_open ? filter.amount_max : ""]
      ].map(function (pair) { return pair[0] + "=" + encodeURIComponent(pair[1]); }).join("&");
      return api("GET", "/api/documents?" + query).then(function (answer) {
        if (mine !== seq) return;
        loading = false;
        var body = answer || {};
        handle.rows = Array.isArray(body.rows) ? body.rows : [];
        count = Number(body.total_count || 0);
        amountCents = Number(body.total_amount_cents || 0);
        if (body.page !== undefined && body.page !== null) page = Number(body.page);
        draw();
      }, function (error) {
        if (mine !== seq) return;
        loading = false;
        handle.rows = [];
        drawUnknown(error.network ? SERVER_UNREACHABLE_TEXT + "，单据列表未能加载" : "单据列表未能加载");
        showNotice(error.message, "error");
      });
    }

    function reload() {
      var next = collectFilter();
      if (!next) return Promise.resolve();
      filter = next;
      writeSavedDocFilter(docType, filter);
      return fetchPage();
    }

    function rowById(id) {
      return handle.rows.filter(function (row) { return Number(row.id) === Number(id); })[0] || null;
    }

    function firstPage() {
      page = 1;
      reload();
    }

    form.addEventListener("submit", function (event) {
      event.preventDefault();
      firstPage();
    });
    form.addEventListener("change", function (event) {
      if (event.target.closest("[data-filter]")) firstPage();
    });
    amountBar.addEventListener("change", function (event) {
      if (event.target.closest("[data-filter]") && !amountBar.hidden) firstPage();
    });
    amountBar.addEventListener("keydown", function (event) {
      if (event.key !== "Enter") return;
      event.preventDefault();
      firstPage();
    });
    toggle.addEventListener("click", function () {
      if (amountBar.hidden) {
        amountBar.hidden = false;
        toggle.textContent = "收起金额";
        filter.amount_open = true;
        writeSavedDocFilter(docType, filter);
        return;
      }
      amountBar.hidden = true;
      toggle.textContent = "金额";
      field("amount_min").value = "";
      field("amount_max").value = "";
      firstPage();
    });
    role(mount, "list-reset").addEventListener("click", function () {
      filter = defaultDocFilter();
      page = 1;
      fillForm();
      writeSavedDocFilter(docType, filter);
      fetchPage();
    });
    role(mount, "list-pager").addEventListener("click", function (event) {
      var step = pagerStep(event);
      if (!step || loading || page + step < 1) return;
      page += step;
      fetchPage();
    });

    fillForm();
    drawUnknown("正在加载…");
    return handle;
  }

  // ---------------------------------------------------------------------------
  // Document line grid
  // The rows of a document being entered, in a table of its own. Kinds: "tax" (quantity,
  // price, amount, rate, price-with-tax box, tax and total with tax), "plain" (quantity,
  // price and amount) and "cost" (item, warehouse, adjustment amount and reason). Rows the
  // user adds take the item's tax rate; rows filled from a stored document or a local draft
  // keep theirs. With `book` (stock counts) a read-only column shows the book quantity each
  // row is counted against, and the quantity is the counted one. A row keeps the book it
  // showed when its count was entered (with the warehouse it belongs to, from
  // `bookWarehouse`), in the form and in local drafts, until its user changes the row's
  // quantity or item; that kept book is the one it sends. A newer book is shown beside it in
  // words and the row marked, so that the server refuses the count until the user has
  // looked at the row again. Rows nobody has counted on yet follow the book as it is now.

  var LINE_GRID_HEADINGS = {
    tax: ["商品", "数量", "单价（元）", "金额（录入价）", "税率（%）", "含税", "税额（元）", "价税合计（元）", "操作"],
    plain: ["商品", "数量", "单价（元）", "金额（元）", "操作"],
    cost: ["商品", "仓库", "调整金额（元）", "调整原因", "操作"]
  };

  function createLineGrid(table, options) {
    var kind = options.kind;
    var headings = LINE_GRID_HEADINGS[kind];
    if (options.book) headings = ["商品", "账面数量", "实盘数量"].concat(headings.slice(2));
    var choices = itemChoices([], ["data-col", "item"]);
    var warehouses = [];
    // The book quantity of an item now in the chosen warehouse, as text; null when unknown.
    var bookNow = function () { return null; };
    var bookWarehouse = options.bookWarehouse || function () { return 0; };

    function cell(tr, name) { return tr.querySelector('[data-col="' + name + '"]'); }
    function body() { return table.tBodies[0]; }
    var filledReason = new WeakMap();
    function reasonText(tr) {
      var box = cell(tr, "reason");
      return boxText(box, filledReason.get(box));
    }
    function rowList() { return Array.prototype.slice.call(body().rows); }

    function rowHtml() {
      var item = '<td data-slot="item"></td>';
      var remove = '<td><button type="button" class="link danger" data-col="remove">移除</button></td>';
      if (kind === "cost") {
        return item + '<td><select data-col="warehouse">' + activeWarehouseOptions(warehouses) + "</select></td>" +
          '<td><input type="text" inputmode="decimal" data-col="adjust" value="0.00"></td>' +
          '<td><input type="text" data-col="reason" placeholder="调整原因"></td>' + remove;
      }
      var html = item + (options.book ? '<td><input type="text" readonly tabindex="-1" data-col="book" value="—">' +
        '<div class="book-note" data-col="book-note" hidden></div></td>' : "") +
        '<td><div class="qty-cell"><input type="text" inputmode="decimal" data-col="qty" value="">' +
        '<span class="unit-hint" data-col="unit"></span></div></td>' +
        '<td><input type="number" min="0" step="0.01" data-col="price" value="' + (options.askPrice ? "" : "0.00") + '"></td>' +
        '<td><input type="text" readonly tabindex="-1" data-col="amount" value="—"></td>';
      if (kind === "tax") {
        html += '<td><input type="number" min="0" max="100" step="0.01" data-col="rate" value="0"></td>' +
          '<td><input type="checkbox" data-col="included"></td>' +
          '<td><input type="text" readonly tabindex="-1" data-col="tax" value="0.00"></td>' +
          '<td><input type="text" readonly tabindex="-1" data-col="total" value="0.00"></td>';
      }
      return html + remove;
    }

    // The amounts of one row; quantity null when it is not a valid quantity.
    function rowFigures(tr) {
      var qty = parseQty(cell(tr, "qty").value, true);
      var priceCents = centsFromText(cell(tr, "price").value);
      var amount = qtyAmountCents(qty, priceCents);
      var figures = { qty: qty, priceCents: priceCents, amount: amount, tax: 0, total: amount };
      if (kind === "tax") {
        var included = cell(tr, "included").checked;
        figures.tax = taxForAmount(amount, centsFromText(cell(tr, "rate").value), included).tax;
        figures.total = included ? amount : amount + figures.tax;
      }
      return figures;
    }

    function computeRow(tr) {
      if (kind === "cost") return;
      var figures = rowFigures(tr);
      cell(tr, "amount").value = qtyAmountText(figures.qty, figures.priceCents);
      if (kind === "tax") {
        cell(tr, "tax").value = money(figures.tax);
        cell(tr, "total").value = money(figures.total);
      }
    }

    function totals() {
      var sum = { qty: 0n, amount: 0, tax: 0, total: 0 };
      rowList().forEach(function (tr) {
        var figures = rowFigures(tr);
        if (figures.qty !== null) sum.qty += BigInt(figures.qty);
        sum.amount += figures.amount;
        sum.tax += figures.tax;
        sum.total += figures.total;
      });
      return sum;
    }

    function changed() {
      if (options.onTotals && kind !== "cost") options.onTotals(totals());
    }

    // Keeps `book` (text, or null when unknown) as the row's book in the chosen warehouse.
    function keepBook(tr, book, warehouseId) {
      if (book === undefined || book === null) {
        tr.removeAttribute("data-book");
        tr.removeAttribute("data-book-warehouse");
        return;
      }
      tr.setAttribute("data-book", String(book));
      tr.setAttribute("data-book-warehouse", String(warehouseId || bookWarehouse()));
    }

    // Shows the row's kept book and, when the book now differs (or the row was counted in
    // another warehouse), the book now in words with the row marked; true when marked.
    function showBook(tr) {
      if (!options.book) return false;
      var now = bookNow(Number(cell(tr, "item").value || 0));
      var here = String(bookWarehouse());
      if (!tr.hasAttribute("data-counted") || !tr.hasAttribute("data-book")) keepBook(tr, now);
      var kept = tr.getAttribute("data-book");
      var elsewhere = kept !== null && tr.getAttribute("data-book-warehouse") !== here;
      var moved = kept !== null && now !== null && (elsewhere || now !== kept);
      cell(tr, "book").value = kept === null ? "—" : qtyText(kept);
      var note = cell(tr, "book-note");
      note.textContent = !moved ? "" : elsewhere ? "盘点时为其他仓库的账面，本仓现账面 " + qtyText(now) + "，请核对实盘数" :
        "账面数量已变化，现账面 " + qtyText(now) + "，请核对实盘数";
      note.hidden = !moved;
      tr.classList.toggle("book-moved", moved);
      return moved;
    }

    // The user counted the row anew: it is counted against the book shown now.
    function recount(tr) {
      if (!options.book) return;
      tr.setAttribute("data-counted", "");
      keepBook(tr, bookNow(Number(cell(tr, "item").value || 0)));
      showBook(tr);
    }

    function itemChosen(tr) {
      if (kind === "cost") return;
      showBook(tr);
      var item = choices.byId(cell(tr, "item").value);
      cell(tr, "unit").textContent = item && item.unit ? item.unit : "";
      if (kind === "tax" && !tr.hasAttribute("data-filled") && item) cell(tr, "rate").value = rateText(item.tax_rate_bp);
    }

    // Adds a row: blank when `line` is absent, else filled from a line in the grid's own
    // text form ({item_id, qty, price, rate, included} or {item_id, warehouse_id, adjust,
    // reason}).
    function addRow(line) {
      var tr = document.createElement("tr");
      tr.innerHTML = rowHtml();
      tr.querySelector('[data-slot="item"]').appendChild(choices.select(line ? line.item_id : null));
      body().appendChild(tr);
      if (line) {
        tr.setAttribute("data-filled", "");
        if (options.book) {
          tr.setAttribute("data-counted", "");
          keepBook(tr, line.book, line.bookWarehouse);
        }
        if (kind === "cost") {
          chooseOption(cell(tr, "warehouse"), line.warehouse_id, String(line.warehouse_id));
          cell(tr, "adjust").value = line.adjust;
          // The reason is shown whole and goes back as filled when its user leaves it alone.
          var reasonBox = placeTextBox(cell(tr, "reason"), 'data-col="reason" placeholder="调整原因"', line.reason);
          filledReason.set(reasonBox, line.reason);
          noteShownBox(reasonBox);
        } else {
          cell(tr, "qty").value = line.qty;
          cell(tr, "price").value = line.price;
          if (kind === "tax") {
            cell(tr, "rate").value = line.rate;
            cell(tr, "included").checked = Boolean(line.included);
          }
        }
      }
      itemChosen(tr);
      computeRow(tr);
      return tr;
    }

    function setLines(lines) {
      body().innerHTML = "";
      (lines || []).forEach(function (line) { addRow(line); });
      if (!rowList().length) addRow(null);
      changed();
    }

    // A count names each item on one line: the first item met twice marks both rows.
    function duplicateError(rows) {
      var first = new Map();
      for (var i = 0; i < rows.length; i += 1) {
        var itemId = cell(rows[i], "item").value;
        if (!first.has(itemId)) {
          first.set(itemId, i);
          continue;
        }
        var earlier = first.get(itemId);
        rows[earlier].classList.add("line-duplicate");
        rows[i].classList.add("line-duplicate");
        var item = choices.byId(itemId);
        return "第 " + (i + 1) + " 行与第 " + (earlier + 1) + " 行是同一商品 " + (item ? codeNameText(item) : itemId) + "，请合并为一行";
      }
      return null;
    }

    // The rows as sent: { lines } or { error } at the first row that fails.
    function collect(allowZero) {
      var rows = rowList();
      if (!rows.length) return { error: "请至少添加一行明细" };
      rows.forEach(function (tr) { tr.classList.remove("line-duplicate"); });
      var lines = [];
      for (var i = 0; i < rows.length; i += 1) {
        var tr = rows[i];
        var itemId = Number(cell(tr, "item").value || 0);
        if (kind === "cost") {
          var warehouseId = Number(cell(tr, "warehouse").value || 0);
          var adjustText = cell(tr, "adjust").value.trim();
          var adjust = centsFromText(adjustText);
          if (!itemId || !warehouseId || adjustText === "" || !Number.isFinite(adjust) || adjust === 0) {
            return { error: "请检查明细行的商品、仓库与调整金额" };
          }
          var reason = reasonText(tr);
          if (!reason.trim()) return { error: "请填写调整原因" };
          lines.push({ item_id: itemId, qty: "0", price_cents: 0, warehouse_id: warehouseId, adjust_cents: adjust, adjust_reason: reason });
          continue;
        }
        // A blank row books nothing its user did not type: its quantity, and where the
        // stock is valued at the entered price its price, are asked for.
        var qtyEntered = cell(tr, "qty").value.trim();
        if (itemId && qtyEntered === "") return { error: "请填写第 " + (i + 1) + " 行的" + (options.book ? "实盘数量" : "数量") };
        var qty = parseQty(qtyEntered, allowZero);
        if (!itemId || qty === null) return { error: "请检查明细行的商品与数量" };
        if (options.askPrice && String(cell(tr, "price").value).trim() === "") {
          return { error: "请填写第 " + (i + 1) + " 行的单价" };
        }
        var line = { item_id: itemId, qty: qtyDecimal(qty), price_cents: centsFromText(cell(tr, "price").value) };
        if (options.book && tr.hasAttribute("data-book")) line.book_qty = tr.getAttribute("data-book");
        if (kind === "tax") {
          line.tax_rate_bp = centsFromText(cell(tr, "rate").value);
          line.price_includes_tax = cell(tr, "included").checked;
        }
        lines.push(line);
      }
      var duplicate = options.book ? duplicateError(rows) : null;
      return duplicate ? { error: duplicate } : { lines: lines };
    }

    // The rows whose item is chosen, as raw field texts, for a local draft.
    function draftLines() {
      return rowList().filter(function (tr) { return cell(tr, "item").value; }).map(function (tr) {
        if (kind === "cost") {
          return { item_id: Number(cell(tr, "item").value), warehouse_id: Number(cell(tr, "warehouse").value || 0),
            adjust: cell(tr, "adjust").value.trim(), reason: reasonText(tr) };
        }
        var line = { item_id: Number(cell(tr, "item").value), qty: cell(tr, "qty").value.trim(), price: cell(tr, "price").value };
        if (options.book && tr.hasAttribute("data-book")) {
          line.book_qty = tr.getAttribute("data-book");
          line.book_warehouse_id = Number(tr.getAttribute("data-book-warehouse") || 0);
        }
        if (kind === "tax") {
          line.tax_rate = cell(tr, "rate").value;
          line.tax_included = cell(tr, "included").checked;
        }
        return line;
      });
    }

    table.innerHTML = "<thead><tr>" + headings.map(function (title) { return "<th>" + escapeHtml(title) + "</th>"; }).join("") +
      "</tr></thead><tbody></tbody>";
    table.addEventListener("input", function (event) {
      var tr = event.target.closest("tr");
      if (!tr || !event.target.matches('[data-col="qty"], [data-col="price"], [data-col="rate"]')) return;
      if (event.target.matches('[data-col="qty"]')) recount(tr);
      computeRow(tr);
      changed();
    });
    table.addEventListener("change", function (event) {
      var tr = event.target.closest("tr");
      if (!tr) return;
      if (event.target.matches('[data-col="item"]')) {
        recount(tr);
        itemChosen(tr);
        computeRow(tr);
        changed();
      } else if (event.target.matches('[data-col="included"]')) {
        computeRow(tr);
        changed();
      }
    });
    table.addEventListener("click", function (event) {
      var remove = event.target.closest('[data-col="remove"]');
      if (!remove) return;
      remove.closest("tr").remove();
      changed();
    });

    return {
      setChoices: function (itemList, warehouseList) {
        choices = itemChoices(itemList, ["data-col", "item"]);
        warehouses = warehouseList;
      },
      addRow: function () {
        addRow(null);
        changed();
      },
      setLines: setLines,
      // Sets where the books now come from and shows them beside every row's kept book;
      // returns how many rows are marked because the two differ.
      setBookSource: function (lookup) {
        bookNow = lookup;
        return rowList().filter(showBook).length;
      },
      reset: function () { setLines([]); },
      isEmpty: function () { return !rowList().length; },
      collect: collect,
      draftLines: draftLines
    };
  }

  // ---------------------------------------------------------------------------
  // Document entry page
  // One page function for the nine stock document types. A head, the entry card (header,
  // remark, line grid, totals, buttons) and the list of that type with its per-document
  // actions. Unsaved input is kept as a local draft of the signed-in user.

  var BIZ_CATEGORY_OPTIONS = {
    OTH_IN: ["GIFT", "OPENING", "OTHER"],
    OTH_OUT: ["GIFT", "USAGE", "LOSS", "OTHER"]
  };

  var DOC_STATUS_TEXT = { APPROVED: "已审核", DRAFT: "草稿", VOIDED: "已作废" };

  function docStatusText(code) {
    return Object.prototype.hasOwnProperty.call(DOC_STATUS_TEXT, code) ? DOC_STATUS_TEXT[code] : String(code || "");
  }

  function documentConfig(docType, title, subtitle, partnerLabel, partnerApi, docLabel, flags) {
    return Object.assign({
      docType: docType, title: title, subtitle: subtitle, partnerLabel: partnerLabel,
      partnerPlaceholder: "可选", partnerApi: partnerApi, docLabel: docLabel
    }, flags || {});
  }

  var DOCUMENT_CONFIGS = {
    PUR_IN: documentConfig("PUR_IN", "采购入库", "保存即审核：同一事务内增加库存并写入库存流水", "供应商", "/api/suppliers", "入库"),
    PUR_RET: documentConfig("PUR_RET", "采购退货", "保存即审核：按退货单价冲减库存并写入库存流水", "供应商", "/api/suppliers", "采购退货"),
    SAL_OUT: documentConfig("SAL_OUT", "销售出库", "保存即审核：同一事务内扣减库存并写入库存流水", "客户", "/api/customers", "出库"),
    SAL_RET: documentConfig("SAL_RET", "销售退货", "保存即审核：按成本单价增加库存并写入库存流水", "客户", "/api/customers", "销售退货"),
    OTH_IN: documentConfig("OTH_IN", "其他入库", "保存即审核：按录入单价增加库存，不产生应收应付", "备注", "", "入库"),
    OTH_OUT: documentConfig("OTH_OUT", "其他出库", "保存即审核：按当前移动加权平均结转成本，不产生应收应付", "备注", "", "出库"),
    STK_TRF: documentConfig("STK_TRF", "库存调拨", "保存即审核：源仓出库与目标仓入库在同一事务内完成", "备注", "", "调拨", { twoWarehouse: true }),
    STK_CNT: documentConfig("STK_CNT", "库存盘点", "保存即审核：明细数量填实盘数，按与账面的差额生成调整流水", "备注", "", "盘点"),
    CST_ADJ: documentConfig("CST_ADJ", "成本调整单", "只调整结存金额、不改数量；仓库与原因逐行填写，审核权限仅管理员", "备注", "", "成本调整",
      { costAdjust: true, partnerPlaceholder: "（不适用）" })
  };

  function documentPageFor(docType) {
    return function (mount) { return documentPage(mount, DOCUMENT_CONFIGS[docType]); };
  }

  // What sets a document type's entry page apart.
  function documentKinds(config) {
    var docType = config.docType;
    return {
      isCost: Boolean(config.costAdjust),
      isTransfer: Boolean(config.twoWarehouse),
      isOther: docType === "OTH_IN" || docType === "OTH_OUT",
      isSales: docType === "SAL_OUT" || docType === "SAL_RET",
      isCount: docType === "STK_CNT",
      hasPartnerSelect: Boolean(config.partnerApi),
      mayApprove: !config.costAdjust || can("cost.adjust")
    };
  }

  function documentHeaderField(caption, control, name, hidden) {
    return '<label class="field"' + (hidden ? " hidden" : "") + ' data-role="' + name + '-field"><span>' +
      escapeHtml(caption) + "</span>" + control + "</label>";
  }

  function documentPageHtml(config, kinds) {
    var partnerControl = kinds.hasPartnerSelect ? '<select data-role="partner-select"></select>' :
      '<input type="text" data-role="partner-text" placeholder="' + escapeHtml(config.partnerPlaceholder) + '">';
    return '<div class="page-head"><div><h2>' + escapeHtml(config.title) + '</h2><div class="page-sub">' + escapeHtml(config.subtitle) +
      '</div></div><div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="card" data-role="entry"><form data-role="doc-form" autocomplete="off"><div class="doc-head">' +
      documentHeaderField(kinds.isTransfer ? "调出仓库" : "仓库", '<select data-role="warehouse"></select>', "warehouse", kinds.isCost) +
      (kinds.isTransfer ? documentHeaderField("调入仓库", '<select data-role="target-warehouse"></select>', "target-warehouse") : "") +
      documentHeaderField("单据日期", '<input type="date" data-role="doc-date">', "doc-date") +
      documentHeaderField(config.partnerLabel, partnerControl, "partner", kinds.isCost) +
      (kinds.isOther ? documentHeaderField("业务类型", '<select data-role="biz-category">' + BIZ_CATEGORY_OPTIONS[config.docType].map(function (code) {
        return '<option value="' + code + '"' + (code === "OTHER" ? " selected" : "") + ">" + escapeHtml(bizCategoryText(code)) + "</option>";
      }).join("") + "</select>", "biz-category") : "") +
      (kinds.isSales ? documentHeaderField("业务员", '<select data-role="salesperson"></select>', "salesperson") : "") +
      '</div><label class="field"><span>备注</span><textarea class="doc-remark" rows="2" maxlength="200" data-role="remark" ' +
      'placeholder="选填，最多 200 个字"></textarea></label>' +
      '<div class="lines"><table class="table" data-role="lines"></table></div>' +
      (kinds.isCost ? "" : '<p class="page-sub" data-role="totals"></p>') +
      '<div class="form-actions"><button type="button" class="btn" data-role="add-line">添加明细行</button>' +
      '<button type="button" class="btn" data-role="save-draft">存为草稿</button>' +
      '<button type="button" class="btn primary" data-role="save-approve"' + (kinds.mayApprove ? "" : " hidden") + ">保存并审核</button>" +
      '<button type="button" class="btn" data-role="cancel-edit" hidden>取消编辑</button></div></form></div>' +
      '<div class="card" data-role="list"></div>';
  }

  function documentLink(act, text, danger) {
    return '<button type="button" class="link' + (danger ? " danger" : "") + '" data-act="' + act + '">' + text + "</button>";
  }

  function documentRowLinks(row, mayApprove) {
    var html = [documentLink("print", "打印"), documentLink("pdf", "导出 PDF"), documentLink("csv", "CSV"), documentLink("xlsx", "Excel")];
    if (!mayApprove) {
      if (row.status === "DRAFT") html.push(documentLink("edit", "编辑"));
    } else if (row.status === "DRAFT") {
      html.push(documentLink("approve", "审核"), documentLink("edit", "编辑"), documentLink("delete", "删除", true));
    } else if (row.status === "APPROVED") {
      html.push(documentLink("reverse", "反审核", true));
    }
    return html.join(" ");
  }

  // The first columns of a list of documents or orders: number, date, warehouse, partner.
  function documentLeadColumns(numberTitle, partnerLabel) {
    return [
      { title: numberTitle, cell: function (row) { return escapeHtml(row.doc_no); } },
      { title: "日期", cell: function (row) { return escapeHtml(row.doc_date); } },
      { title: "仓库", cell: function (row) { return escapeHtml(row.warehouse_name); } },
      { title: partnerLabel, cell: function (row) { return escapeHtml(row.customer || "—"); } }
    ];
  }

  var SALESPERSON_COLUMN = { title: "业务员", cell: function (row) { return escapeHtml(row.salesperson_name || "未指定"); } };

  function documentListColumns(config, kinds) {
    var columns = documentLeadColumns("单据号", config.partnerLabel);
    if (kinds.isOther) columns.push({ title: "业务类型", cell: function (row) { return escapeHtml(bizCategoryText(row.biz_category) || "—"); } });
    if (kinds.isSales) columns.push(SALESPERSON_COLUMN);
    columns.push(
      { title: "数量", cell: function (row) { return kinds.isCost ? "—" : escapeHtml(qtyText(row.total_qty)); } },
      { title: "金额（元）", cell: function (row) { return escapeHtml(money(row.total_amount_cents)); } },
      { title: "状态", cell: function (row) { return escapeHtml(docStatusText(row.status)); } },
      { title: "操作", actions: true, cell: function (row) { return documentRowLinks(row, kinds.mayApprove); } }
    );
    return columns;
  }

  // Replaces a selector's options; with `keep`, a previous choice still offered stays.
  function refillSelect(select, html, keep) {
    if (!select) return;
    var before = select.value;
    select.innerHTML = html;
    if (keep && before !== "" && Array.prototype.some.call(select.options, function (o) { return o.value === before; })) {
      select.value = before;
    }
  }

  // The entry card's header: warehouses, date, partner, business type, salesperson and
  // remark, as the document type has them.
  function documentHeader(mount, kinds) {
    var warehouseSelect = role(mount, "warehouse");
    var targetSelect = role(mount, "target-warehouse");
    var dateField = role(mount, "doc-date");
    var partnerSelect = role(mount, "partner-select");
    var partnerText = role(mount, "partner-text");
    var bizSelect = role(mount, "biz-category");
    var salesSelect = role(mount, "salesperson");
    var remarkField = role(mount, "remark");
    // The free partner name and the remark as the header was filled with them: boxes
    // showing them whole, whose texts go back as filled when their user left them alone.
    var filledPartner;
    var filledRemark;

    function partnerTextValue() {
      return boxText(partnerText, filledPartner);
    }

    function fillPartnerText(text) {
      var attrs = 'data-role="partner-text" placeholder="' + escapeHtml(partnerText.getAttribute("placeholder") || "") + '"';
      partnerText = placeTextBox(partnerText, attrs, text);
      filledPartner = text;
      noteShownBox(partnerText);
    }

    function partnerFields() {
      if (kinds.isCost) return { partner_id: 0, partner: "" };
      if (!kinds.hasPartnerSelect) return { partner_id: 0, partner: partnerTextValue() };
      var option = partnerSelect.selectedOptions[0];
      var id = Number(partnerSelect.value || 0);
      return { partner_id: id, partner: id && option ? option.getAttribute("data-name") || "" : "" };
    }

    // The header's fields as a document and its draft carry them.
    function fields(partner) {
      return {
        warehouse_id: kinds.isCost ? 0 : Number(warehouseSelect.value || 0),
        target_warehouse_id: kinds.isTransfer ? Number(targetSelect.value || 0) : 0,
        doc_date: dateField.value,
        partner_id: partner.partner_id,
        partner: partner.partner,
        biz_category: kinds.isOther ? bizSelect.value : "",
        salesperson_id: kinds.isSales ? Number(salesSelect.value || 0) : 0,
        remark: boxText(remarkField, filledRemark)
      };
    }

    return {
      fillChoices: function (warehouses, partners, employees) {
        refillSelect(partnerSelect, '<option value="">不指定</option>' + partners.filter(function (p) { return p.status !== false; }).map(function (p) {
          return '<option value="' + escapeHtml(p.id) + '" data-name="' + escapeHtml(p.name) + '">' + escapeHtml(codeNameText(p)) + "</option>";
        }).join(""), true);
        refillSelect(salesSelect, '<option value="0">未指定</option>' + employees.map(function (e) {
          return '<option value="' + escapeHtml(e.id) + '">' + escapeHtml(codeNameText(e) + (e.status === false ? "（停用）" : "")) + "</option>";
        }).join(""), true);
        var warehouseHtml = activeWarehouseOptions(warehouses);
        refillSelect(warehouseSelect, warehouseHtml, true);
        if (targetSelect) {
          var fresh = targetSelect.options.length === 0;
          refillSelect(targetSelect, warehouseHtml, true);
          if (fresh && targetSelect.options.length > 1) targetSelect.selectedIndex = 1;
        }
      },
      body: function (docType, lines) {
        return Object.assign({ doc_type: docType }, fields(partnerFields()), { lines: lines });
      },
      draftForm: function (lines) {
        var partner = { partner_id: partnerSelect ? partnerFields().partner_id : 0, partner: partnerText ? partnerTextValue() : "" };
        return Object.assign(fields(partner), { lines: lines });
      },
      // The name of a partner the selector offers; "" when it offers none.
      partnerName: function (id) {
        if (!partnerSelect || !id) return "";
        var known = Array.prototype.filter.call(partnerSelect.options, function (o) { return o.value === String(id); })[0];
        return known ? known.getAttribute("data-name") || "" : "";
      },
      hasPartnerSelect: Boolean(partnerSelect),
      // Fills the header from a stored document or a local draft's form.
      fill: function (source) {
        if (!kinds.isCost && source.warehouse_id) chooseOption(warehouseSelect, source.warehouse_id);
        if (kinds.isTransfer && source.target_warehouse_id) chooseOption(targetSelect, source.target_warehouse_id);
        if (source.doc_date) dateField.value = source.doc_date;
        if (partnerText) fillPartnerText(source.partner || "");
        if (partnerSelect) {
          var id = Number(source.partner_id || 0);
          if (id) {
            chooseOption(partnerSelect, id, source.partner || String(id));
            var chosen = partnerSelect.selectedOptions[0];
            if (chosen && !chosen.hasAttribute("data-name")) chosen.setAttribute("data-name", source.partner || "");
          } else {
            partnerSelect.value = "";
          }
        }
        if (bizSelect) bizSelect.value = source.biz_category || "OTHER";
        if (salesSelect) chooseOption(salesSelect, Number(source.salesperson_id || 0));
        remarkField.value = source.remark || "";
        filledRemark = source.remark || "";
        noteShownBox(remarkField);
      },
      reset: function () {
        if (partnerText) fillPartnerText("");
        if (partnerSelect) partnerSelect.value = "";
        if (bizSelect) bizSelect.value = "OTHER";
        if (salesSelect) salesSelect.value = "0";
        remarkField.value = "";
        filledRemark = undefined;
        dateField.value = localDateText();
      }
    };
  }

  // A stored document's line as the line grid takes it.
  function storedGridLine(line, isCost) {
    if (isCost) {
      return { item_id: line.item_id, warehouse_id: line.warehouse_id, adjust: (Number(line.adjust_cents || 0) / 100).toFixed(2),
        reason: line.adjust_reason || "" };
    }
    return { item_id: line.item_id, qty: qtyText(line.qty), price: (Number(line.price_cents || 0) / 100).toFixed(2),
      rate: rateText(line.tax_rate_bp), included: line.price_includes_tax, book: line.book_qty };
  }

  // A local draft's line as the line grid takes it.
  function draftGridLine(line, isCost) {
    if (isCost) {
      return { item_id: line.item_id, warehouse_id: line.warehouse_id, adjust: (centsFromText(line.adjust) / 100).toFixed(2),
        reason: line.reason || "" };
    }
    // A quantity or price left empty stays empty: restored, it is asked for again.
    var qty = parseQty(line.qty, true);
    var blank = function (text) { return String(text === undefined || text === null ? "" : text).trim() === ""; };
    return { item_id: line.item_id, qty: blank(line.qty) ? "" : qty === null ? "0" : qtyDecimal(qty),
      price: blank(line.price) ? "" : (centsFromText(line.price) / 100).toFixed(2),
      rate: rateText(centsFromText(line.tax_rate)), included: Boolean(line.tax_included),
      book: typeof line.book_qty === "string" ? line.book_qty : null, bookWarehouse: Number(line.book_warehouse_id || 0) };
  }

  function reloadDocumentPage(page) {
    var config = page.config;
    return Promise.all([
      api("GET", "/api/warehouses"),
      api("GET", "/api/items"),
      page.kinds.hasPartnerSelect ? api("GET", config.partnerApi) : Promise.resolve([]),
      page.kinds.isSales ? api("GET", "/api/employees") : Promise.resolve([])
    ]).then(function (answers) {
      var warehouses = Array.isArray(answers[0]) ? answers[0] : [];
      var items = Array.isArray(answers[1]) ? answers[1] : [];
      page.header.fillChoices(warehouses, Array.isArray(answers[2]) ? answers[2] : [], Array.isArray(answers[3]) ? answers[3] : []);
      page.grid.setChoices(items, warehouses);
      page.warehouses = warehouses;
      if (page.grid.isEmpty()) page.grid.reset();
      return Promise.all([page.list.reload(), page.kinds.isCount ? refreshBooks(page) : null]);
    });
  }

  // A stock count's rows show the book quantities of the chosen warehouse as they are now
  // beside the ones they were counted against; resolves to the number of rows marked
  // because the two differ.
  function refreshBooks(page) {
    return api("GET", "/api/stock/balances").then(function (rows) {
      var books = {};
      (Array.isArray(rows) ? rows : []).forEach(function (row) { books[row.warehouse_code + "|" + row.item_id] = row.qty; });
      return page.grid.setBookSource(function (itemId) {
        var chosen = Number(role(page.mount, "warehouse").value || 0);
        var warehouse = (page.warehouses || []).filter(function (w) { return Number(w.id) === chosen; })[0];
        if (!warehouse || !itemId) return null;
        var key = warehouse.code + "|" + itemId;
        return Object.prototype.hasOwnProperty.call(books, key) ? books[key] : "0";
      });
    }, function () { return 0; });
  }

  function resetDocumentForm(page) {
    startNewEntry(page);
    forgetSent(entrySentKey(page.config.docType));
    page.dirty = false;
    if (draftIsMine(readDraft(page.config.docType))) clearDraft(page.config.docType);
    role(page.mount, "cancel-edit").hidden = true;
    page.header.reset();
    page.grid.reset();
  }

  // The document types whose line prices are their user's to give: their rows start with
  // no price, asked for until typed.
  var PRICED_BY_USER = ["SAL_OUT", "SAL_RET", "PUR_IN", "PUR_RET", "OTH_IN", "SAL_ORDER", "PUR_ORDER"];

  function pricedByUser(docType) {
    return PRICED_BY_USER.indexOf(docType) >= 0;
  }

  // Of those, the ones that book a price of 0, with what it books (an order's: once it is
  // turned into its issue). A price of 0 goes on only when its user says so. Receipts and
  // purchase returns are valued at their price, and the stock ledger takes no move of 0
  // cents: the server refuses those at 0 itself.
  var ZERO_PRICE_BOOKS = {
    SAL_OUT: "按 0 元计销售收入",
    SAL_RET: "按 0 元计退货金额，客户应收不减少",
    SAL_ORDER: "按 0 元计销售收入"
  };

  function zeroBooked(docType) {
    return Object.prototype.hasOwnProperty.call(ZERO_PRICE_BOOKS, docType);
  }

  // Resolves whether to go on with a document of `docType` whose lines have `prices` (in
  // cents, null: a line not booked, in the order the form shows them): lines at 0 are asked
  // about. `when`, `what`: the words of when the price is booked and of the act.
  function zeroPricesAllowed(prices, docType, when, what) {
    var zero = [];
    if (zeroBooked(docType)) prices.forEach(function (cents, i) { if (cents !== null && !Number(cents)) zero.push(i + 1); });
    if (!zero.length) return Promise.resolve(true);
    return askConfirm("第 " + zero.join("、") + " 行的单价为 0，" + when + ZERO_PRICE_BOOKS[docType] + "。确认按 0 元" + what + "吗？",
      { okText: "按 0 元" + what, cancelText: "返回修改" });
  }

  // zeroPricesAllowed for the stored document `id`, as the server holds it now: a list
  // row's act on a draft asks what its form would have asked.
  function storedPricesAllowed(id, docType, when, what) {
    if (!zeroBooked(docType)) return Promise.resolve(true);
    return api("GET", "/api/documents/" + id).then(function (doc) {
      var prices = listOf(doc && doc.lines).map(function (line) { return line.price_cents; });
      return zeroPricesAllowed(prices, docType, when, what);
    });
  }

  // The figures a credit warning showed (what is owed and the excess), which its
  // confirmation carries back so that it covers that warning and no greater excess.
  function creditFigures(error) {
    var figures = {};
    ["credit_owed_cents", "credit_excess_cents"].forEach(function (key) {
      var value = error.answer ? error.answer[key] : undefined;
      if (typeof value === "number") figures[key] = value;
    });
    return figures;
  }

  // Saves the form as a new document or over the draft being edited, and approves it
  // unless `asDraft`. A sale over the customer's credit limit asks before going on, and
  // asks again when the excess has grown by the time the user said yes.
  function saveDocument(page, asDraft) {
    var docType = page.config.docType;
    var collected = page.grid.collect(docType === "STK_CNT");
    if (collected.error) {
      showNotice(collected.error, "error");
      return Promise.resolve();
    }
    var body = page.header.body(docType, collected.lines);
    var editing = page.editingId;
    // A new document goes under the id of its form's pending submission whether it is
    // saved as a draft or approved: approval under a draft's id is answered with that
    // draft. A pending submission is sent again as it was sent, its credit confirmation
    // included.
    var sentKey = editing ? entrySentKey(docType) + "." + editing : entrySentKey(docType);
    // A confirmation of a credit warning goes on under the id of the save it answers.
    var firstId = "";
    var content = keptText(body);

    // `credit`: null, or the figures of the warning the user confirmed.
    function attempt(credit) {
      if (!editing) {
        if (credit === null) credit = keptExtra(sentKey, body) || null;
        var requestId = keptRequestId(sentKey, body, credit || undefined, credit && firstId ? firstId : undefined);
        if (!firstId) firstId = requestId;
        saveDocumentDraft(page);
        return api("POST", "/api/documents", Object.assign({}, body,
          { save_as_draft: asDraft, confirm_credit: credit !== null, request_id: requestId }, credit), requestId);
      }
      return storeEdit().then(function (answer) {
        if (asDraft) return answer;
        // The approval of what the form stored is one submission with its confirmation:
        // sent again unchanged it goes under its id, the confirmation it was sent with
        // included, and is answered as the repeat it is.
        var approveKey = sentKey + ".approve";
        var approval = ["POST", path + "/approve", { version: page.editingVersion }, content];
        if (credit === null) credit = keptExtra(approveKey, approval) || null;
        var id = keptRequestId(approveKey, approval, credit || undefined);
        return api("POST", path + "/approve" + (credit !== null ? "?confirm_credit=1" : ""),
          Object.assign({ version: page.editingVersion }, credit), id);
      });
    }

    // The draft being edited stored as the form holds it. A form unchanged since this page
    // stored it is approved as stored: storing it again would give the draft another
    // version under an approval that may have been carried out already.
    var path = "/api/documents/" + editing;
    function storeEdit() {
      if (!asDraft && page.editingStored === content) return Promise.resolve(null);
      return sendOwn(page, sentKey, "PUT", path, Object.assign({}, body, { version: page.editingVersion })).then(function (answer) {
        var written = writtenVersion(answer);
        if (written !== null) page.editingVersion = written;
        page.editingStored = content;
        return answer;
      });
    }
    var rebased = false;

    // A new document stored as a draft, by this save or by one whose answer was lost, is
    // opened for editing and approval.
    function finish(result) {
      if (!editing && recordGone(result)) return keptForm(result);
      var text = editing ? documentNowText(result, asDraft ? "草稿已保存" : "已保存并审核", asDraft ? "DRAFT" : "APPROVED")
        : savedDocumentText(result, asDraft ? "已存为草稿：" : "已保存并审核：", DOC_STATUS_TEXT);
      forgetSent(sentKey);
      if (editing) forgetSent(sentKey + ".approve");
      resetDocumentForm(page);
      var storedDraft = !editing && result && (result.recovered || result.repeated) && result.status === "DRAFT" && result.id;
      return noticeThenReload(text, page.reload).then(function (read) {
        if (!read || !storedDraft) return null;
        return editDocument(page, result.id).then(function () { showNotice(text + "，已打开该草稿，可核对后审核", "ok"); });
      });
    }

    // A count whose stock moved shows the book now beside each row's own; a credit warning
    // asks the user; approval of what was stored as a draft opens that draft.
    function answerRefusal(error) {
      // Refused for the version the form's own lost save made: saved again from it, once.
      if (error.code === "VERSION_CONFLICT" && editing && !rebased) {
        rebased = true;
        return rebaseOnOwnDraftSave(page, error).then(function () { return attempt(null).then(finish, answerRefusal); });
      }
      if (error.code === "STOCK_COUNT_MOVED") {
        return refreshBooks(page).then(function () {
          showNotice(error.message + "。标出的行已显示现账面，请核对实盘数（修改实盘数量即按现账面盘点）后再保存", "error");
        });
      }
      if (error.code === "DUPLICATE_REQUEST" && !editing && error.answer && error.answer.doc_id) {
        forgetSent(sentKey);
        return api("GET", "/api/documents/" + error.answer.doc_id).then(function (doc) {
          if (GONE_STATUS_TEXT[doc.status]) return keptForm(Object.assign({ repeated: true }, doc));
          resetDocumentForm(page);
          return noticeThenReload(error.message, page.reload).then(function (read) {
            if (!read) return null;
            return editDocument(page, error.answer.doc_id).then(function () {
              showNotice(error.message + "：该草稿已打开，核对后点「保存并审核」即可审核", "ok");
            });
          });
        }, function (lookup) {
          if (lookup.status !== 404) throw lookup;
          return keptForm({ repeated: true, doc_no: error.answer.doc_no, status: "DELETED" });
        });
      }
      if (error.code !== "CREDIT_LIMIT_WARNING") throw error;
      return askConfirm(error.message + "。仍要继续审核吗？", { okText: "继续出库", cancelText: "取消" }).then(function (go) {
        if (!go) return null;
        return attempt(creditFigures(error)).then(finish, answerRefusal);
      });
    }

    // The document a repeat names was deleted or voided since: the form and its local
    // draft stay for the next save, a new submission.
    function keptForm(gone) {
      forgetSent(sentKey);
      page.dirty = true;
      saveDocumentDraft(page);
      showNotice(goneRecordText(gone, "单据"), "error");
      return page.list.reload().catch(function () { /* the notice stays */ });
    }

    var priced = asDraft ? Promise.resolve(true)
      : zeroPricesAllowed(collected.lines.map(function (line) { return line.price_cents; }), docType, "审核后", "审核");
    return priced.then(function (go) { return go ? attempt(null).then(finish, answerRefusal) : null; }).catch(function (error) {
      showNotice(error.message, "error");
    });
  }

  function editDocument(page, id) {
    return api("GET", "/api/documents/" + id).then(function (doc) {
      // A draft opened afresh: what was sent for it before is another submission.
      forgetSent(entrySentKey(page.config.docType) + "." + id);
      forgetSent(entrySentKey(page.config.docType) + "." + id + ".approve");
      page.editingId = Number(id);
      page.editingStored = null;
      page.ownSaves = [];
      page.editingVersion = doc.version === undefined || doc.version === null ? -1 : doc.version;
      page.header.fill(doc);
      page.grid.setLines((doc.lines || []).map(function (line) { return storedGridLine(line, page.kinds.isCost); }));
      page.dirty = false;
      role(page.mount, "cancel-edit").hidden = false;
      var form = role(page.mount, "doc-form");
      if (typeof form.scrollIntoView === "function") form.scrollIntoView({ behavior: "smooth", block: "start" });
      showNotice("正在编辑草稿 " + doc.doc_no, "ok");
      if (!page.kinds.isCount) return null;
      // Lines keep the book they were counted against; those whose book moved since are marked.
      return refreshBooks(page).then(function (moved) {
        if (moved) showNotice("正在编辑草稿 " + doc.doc_no + "：" + moved + " 行的账面数量在盘点后已变动，请核对实盘数", "error");
      });
    });
  }

  function saveDocumentDraft(page) {
    if (page.editingId || !page.dirty) return;
    if (!draftIsMine(readDraft(page.config.docType))) return;
    writeEntryDraft(page, page.config.docType, page.header.draftForm(page.grid.draftLines()), function () { return documentContent(page); });
  }

  // The document the form would send now; undefined when its lines cannot be sent.
  function documentContent(page) {
    var collected = page.grid.collect(page.config.docType === "STK_CNT");
    return collected.error ? undefined : page.header.body(page.config.docType, collected.lines);
  }

  function applyDocumentDraft(page, draft) {
    var saved = draft.form || {};
    startNewEntry(page);
    restoreEntrySent(page.config.docType, draft);
    role(page.mount, "cancel-edit").hidden = true;
    var header = page.header;
    page.header.fill(Object.assign({}, saved, { partner: header.hasPartnerSelect ? header.partnerName(saved.partner_id) : saved.partner }));
    page.grid.setLines((Array.isArray(saved.lines) ? saved.lines : []).map(function (line) { return draftGridLine(line, page.kinds.isCost); }));
    page.dirty = true;
    restoredDraftShown(page, draft);
  }

  // Asks, runs `write` on yes, shows the text it resolves to and reloads the page.
  function confirmThenReload(page, question, write) {
    return askConfirm(question).then(function (ok) {
      if (!ok) return null;
      return write().then(function (text) {
        return noticeThenReload(text, page.reload);
      });
    });
  }

  // A list row's 审核, 反审核 or an order's 确认 goes under one id until the page learns what became of it,
  // named by its act and its document; once that is known, the next press is a new one.
  function documentRowWrite(act, row, id, path, body) {
    var key = "row." + act + "." + id + "." + (row && row.doc_no ? row.doc_no : "");
    formsDrawn(key);
    return sendKept(key, "POST", path, body).then(function (answer) {
      forgetSent(key);
      return answer;
    });
  }

  function documentRowAction(page, act, id) {
    var docType = page.config.docType;
    var row = page.list.rowById(id);
    var versionBody = row ? { version: row.version } : {};
    var path = "/api/documents/" + id;
    var printPath = "/api/print/render?target_type=DOC&target_key=" + encodeURIComponent(docType) + "&doc_id=" + id;
    var actions = {
      print: function () { return printTarget(printPath); },
      pdf: function () { return exportPdfTarget(printPath, row ? row.doc_no : null); },
      csv: function () {
        return downloadCsv(path + "/export?format=csv").then(function (saved) { if (saved) showNotice("已导出 CSV", "ok"); });
      },
      xlsx: function () {
        return downloadXlsx(path + "/export?format=xlsx").then(function (saved) { if (saved) showNotice("已导出 Excel", "ok"); });
      },
      edit: function () { return editDocument(page, id); },
      approve: function () {
        return storedPricesAllowed(id, docType, "审核后", "审核").then(function (go) {
          if (!go) return null;
          return confirmThenReload(page, "审核后才会写库存流水，确认继续？", function () {
            return documentRowWrite("approve", row, id, path + "/approve", versionBody).then(approvedText);
          });
        });
      },
      reverse: function () {
        return confirmThenReload(page, "反审核会生成反向库存流水，确认继续？", function () {
          return documentRowWrite("reverse", row, id, path + "/reverse", versionBody).then(function (answer) { return doneText(answer, "已反审核"); });
        });
      },
      "delete": function () {
        return confirmThenReload(page, "确认删除这张草稿？", function () {
          return api("DELETE", path + (row ? "?version=" + encodeURIComponent(row.version) : "")).then(function (answer) {
            if (page.editingId === Number(id)) resetDocumentForm(page);
            return doneText(answer, "草稿已删除");
          });
        });
      }
    };
    if (!actions[act]) return;
    Promise.resolve().then(actions[act]).catch(function (error) {
      showNotice(error && error.message ? error.message : String(error), "error");
    });
  }

  function bindDocumentPage(page) {
    var mount = page.mount;
    var form = role(mount, "doc-form");
    setUnsavedGuard(function () { return page.dirty; });
    form.addEventListener("input", function () { page.dirty = true; });
    form.addEventListener("change", function () { page.dirty = true; });
    form.addEventListener("submit", function (event) { event.preventDefault(); });
    role(mount, "refresh").addEventListener("click", function () {
      page.reload().then(function () { return refreshOwnDraftSave(page); })
        .catch(function (error) { showNotice(error.message, "error"); });
    });
    role(mount, "add-line").addEventListener("click", function () { page.grid.addRow(); });
    if (page.kinds.isCount) role(mount, "warehouse").addEventListener("change", function () { refreshBooks(page); });
    role(mount, "save-draft").addEventListener("click", function () { saveDocument(page, true); });
    role(mount, "save-approve").addEventListener("click", function () { saveDocument(page, false); });
    role(mount, "cancel-edit").addEventListener("click", function () {
      resetDocumentForm(page);
      showNotice("");
    });
    page.list.table.addEventListener("click", function (event) {
      var button = event.target.closest("[data-act]");
      var tr = event.target.closest("tr[data-id]");
      if (button && tr) documentRowAction(page, button.getAttribute("data-act"), Number(tr.getAttribute("data-id")));
    });
  }

  function documentPage(mount, config) {
    var kinds = documentKinds(config);
    mount.innerHTML = documentPageHtml(config, kinds);
    role(mount, "doc-date").value = localDateText();
    var page = newEntryPage(mount, config);
    page.kinds = kinds;
    page.header = documentHeader(mount, kinds);
    page.grid = createLineGrid(role(mount, "lines"), {
      kind: kinds.isCost ? "cost" : "tax",
      book: kinds.isCount,
      askPrice: pricedByUser(config.docType),
      bookWarehouse: function () { return Number(role(mount, "warehouse").value || 0); },
      onTotals: function (sum) {
        var line = role(mount, "totals");
        if (!line) return;
        line.textContent = "合计数量 " + qtyText(sum.qty) + "，金额 " + money(sum.amount) + "，税额 " + money(sum.tax) +
          "，价税合计 " + money(sum.total);
      }
    });
    page.list = createDocumentList({
      docType: config.docType, mount: role(mount, "list"), columns: documentListColumns(config, kinds),
      emptyText: "还没有" + config.docLabel + "单"
    });
    page.reload = function () { return reloadDocumentPage(page); };
    onSubmissionSaved(function (key, kept, answer) {
      return putAwayEntryForm(page, key, kept, answer, resetDocumentForm, function () { return documentContent(page); }, saveDocumentDraft);
    });
    bindDocumentPage(page);
    return page.reload().then(function () {
      if (page.mySeq !== mountSeq) return;
      startDraftTimer(function () { saveDocumentDraft(page); });
      offerLocalDraft(page, config.docType, config.title, function (draft) { applyDocumentDraft(page, draft); });
    });
  }

  // ---------------------------------------------------------------------------
  // Report pieces
  // Page size, hints, export and print buttons shared by the report pages.

  var REPORT_PAGE_SIZE = 200;

  function marginText(profitCents, revenueCents) {
    var revenue = Number(revenueCents || 0);
    if (revenue === 0) return "—";
    return (Number(profitCents || 0) / revenue * 100).toFixed(1) + "%";
  }

  function pagedHint(answer, rows, exportNote) {
    var total = Number(answer.total || 0);
    if (total > rows.length) {
      var offset = Number(answer.offset || 0);
      return "共 " + total + " 行，当前显示第 " + (offset + 1) + "–" + (offset + rows.length) + " 行；" + exportNote;
    }
    return "共 " + total + " 行";
  }

  // The pager of a paged detail: nothing up to one page.
  function reportPagerHtml(pageNo, total, withTotal) {
    if (Number(total || 0) <= REPORT_PAGE_SIZE) return "";
    var pages = pageCount(total, REPORT_PAGE_SIZE);
    return pagerHtml(pageNo, pages, pageText(pageNo, pages) + (withTotal ? "（共 " + total + " 行）" : ""));
  }

  function exportButtonsHtml(table, withPrint) {
    var html = '<button type="button" class="btn small" data-export="csv" data-table="' + table + '">导出 CSV</button>' +
      '<button type="button" class="btn small" data-export="xlsx" data-table="' + table + '">导出 Excel</button>';
    if (withPrint) {
      html += '<button type="button" class="btn small" data-print="print" data-table="' + table + '">打印</button>' +
        '<button type="button" class="btn small" data-print="pdf" data-table="' + table + '">导出 PDF</button>';
    }
    return html;
  }

  function runExport(path, format) {
    var done = format === "csv" ? downloadCsv(path) : downloadXlsx(path);
    return done.then(function (saved) {
      if (saved) showNotice(format === "csv" ? "已导出 CSV" : "已导出 Excel", "ok");
    }, function (error) {
      showNotice(errorText(error), "error");
    });
  }

  function reportPrintPath(key, query) {
    return withQuery("/api/print/render?target_type=REPORT&target_key=" + encodeURIComponent(key), query);
  }

  function queryOf(path) {
    var cut = path.indexOf("?");
    return cut < 0 ? "" : path.slice(cut);
  }

  // ---------------------------------------------------------------------------
  // Report page
  // One card per report of the server's catalogue (GET /api/reports) that has no page of
  // its own, with exports and prints.

  var REPORT_CATEGORY_CHOICES = [["", "全部业务类型"], ["GIFT", "赠品"], ["USAGE", "领用"], ["LOSS", "报损"],
    ["OPENING", "期初"], ["OTHER", "其他"]];

  // The report routes drawn by pages of their own.
  var REPORTS_WITH_OWN_PAGES = ["sales-summary", "sales-detail", "statement", "dashboard"];

  function reportSelectHtml(name, pairs) {
    return '<select data-role="' + name + '">' + optionTags(pairs || [], "") + "</select>";
  }

  // A card: its title, hint and controls, and its tables (a table's export and print
  // buttons stand in the card's head when it is the only one).
  function reportCardHtml(card, tables) {
    var single = tables.length === 1;
    return '<div class="card"><div class="card-head"><h3>' + escapeHtml(card.title) + '</h3><div class="page-actions">' +
      (card.controls ? card.controls() : "") + (single ? exportButtonsHtml(tables[0].key, tables[0].printable) : "") +
      "</div></div>" + (card.hint ? '<p class="field-hint">' + escapeHtml(card.hint) + "</p>" : "") +
      tables.map(function (table) { return reportTableBlockHtml(table, !single); }).join("") + "</div>";
  }

  function reportTableBlockHtml(table, withHead) {
    var head = "";
    if (withHead) {
      head = '<div class="card-head"><h4>' + escapeHtml(table.view.subhead || table.title) +
        '</h4><div class="page-actions">' + exportButtonsHtml(table.key, table.printable) + "</div></div>";
    }
    return head + (table.view.paged ? '<div class="card-head"><span class="page-sub" data-hint="' + table.key + '"></span>' +
      '<div class="pager" data-pager="' + table.key + '"></div></div>' : "") +
      '<table class="table" data-table="' + table.key + '"><thead></thead><tbody></tbody></table>';
  }

  // The page's tables, one per route of the catalogue without a page of its own, keyed by
  // the route's last word: its path, print key, whether it prints, and how it is drawn.
  // Those drawn by REPORT_TABLES stand in its order, the others after them.
  function reportTablesOf(catalogue) {
    var tables = [];
    listOf(catalogue).forEach(function (entry) {
      var key = entry.route.split("/").pop();
      if (REPORTS_WITH_OWN_PAGES.indexOf(key) >= 0 || tables.some(function (table) { return table.key === key; })) return;
      tables.push({ key: key, path: entry.route, title: entry.title, printKey: entry.key, printable: entry.printable === true,
        view: REPORT_TABLES[key] || listedReportView(entry) });
    });
    var drawn = Object.keys(REPORT_TABLES);
    function place(table) { var at = drawn.indexOf(table.key); return at < 0 ? drawn.length : at; }
    return tables.map(function (table, at) { return { table: table, at: at }; })
      .sort(function (a, b) { return place(a.table) - place(b.table) || a.at - b.at; })
      .map(function (pair) { return pair.table; });
  }

  // Tables of one card object stand together in it; every other table has a card of its own.
  function reportPageHtml(tables) {
    var cards = [];
    tables.forEach(function (table) {
      var last = cards[cards.length - 1];
      if (table.view.card && last && last.card === table.view.card) last.tables.push(table);
      else cards.push({ card: table.view.card || { title: table.title, hint: table.view.hint, controls: table.view.controls }, tables: [table] });
    });
    return '<div class="page-head"><div><h2>报表</h2><div class="page-sub">只读汇总；期间为含首含尾的自然日；导出金额单位为元</div></div>' +
      '<div class="page-actions"><input type="date" data-role="from"><input type="date" data-role="to">' +
      reportSelectHtml("direction", [["1", "应收账龄"], ["-1", "应付账龄"]]) +
      '<button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      cards.map(function (card) { return reportCardHtml(card.card, card.tables); }).join("");
  }

  // A report the page has no drawing of its own for: over the page's period when it reads
  // one, its columns as the catalogue lists them, amounts in yuan.
  function listedReportView(entry) {
    var columns = listOf(entry.columns);
    var periodic = listOf(entry.filters).indexOf("from") >= 0;
    return {
      query: function (form) { return periodic ? form.period() : "?"; },
      head: columns.map(function (column) { return column.label; }),
      empty: "该期间暂无数据",
      row: function (row) {
        return columns.map(function (column) {
          var value = row[column.key];
          if (column.type === "MONEY") return moneyCell(value);
          return cell(value === undefined || value === null ? "" : String(value));
        }).join("");
      }
    };
  }

  function reportAmount(row, key) { return row[key] === undefined || row[key] === null ? 0 : row[key]; }

  function avgPriceText(row) {
    return row && row.has_inbound === true ? money(row.avg_price_cents) : "—";
  }

  function netQtyCell(value) {
    var text = qtyText(value);
    var negative = qtyIsNegative(value);
    return cell(negative ? text + "（净退货）" : text, negative);
  }

  var REPORT_PURCHASE_CARD = {
    title: "采购报表",
    hint: "期间与页首一致；包含采购入库与采购退货，退货数量与金额按负数冲减，仅统计已审核单据",
    controls: function () {
      return reportSelectHtml("pu-by", [["supplier", "汇总维度：按供应商"], ["item", "汇总维度：按商品"]]) +
        reportSelectHtml("pu-supplier") + reportSelectHtml("pu-item") + reportSelectHtml("pu-warehouse");
    }
  };

  // How the page draws the reports it knows, by route: the card's hint and controls (or
  // the card it shares), the query of the screen, exports and prints (`form` is the page's
  // reportForm), the print key when it depends on the form, paging, heading and body.
  var REPORT_TABLES = {
    "fund-ledger": {
      hint: "期初 + 收款 − 付款 = 余额；「未指定账户」是升级前没有账户归属的历史记录",
      controls: function () { return reportSelectHtml("account"); },
      query: function (form) { return form.period() + "&account_id=" + encodeURIComponent(form.value("account")); },
      head: ["日期", "类型", "单号", "往来单位", "结算方式", "经办人", "摘要", "收入（元）", "支出（元）", "余额（元）"],
      empty: "该账户暂无资金流水",
      row: function (row) {
        return cell(row.settled_on) + cell(row.direction_text) + cell(row.settle_no) + textCell(row.partner_name) +
          cell(row.method_text) + cell(row.operator) + textCell(row.note) +
          (row.opening ? cell("") + cell("") : moneyCell(row.income_cents) + moneyCell(row.expense_cents)) +
          moneyCell(row.balance_cents);
      }
    },
    "fund-balances": {
      hint: "期初 + 累计收入 − 累计支出，截至查询结束日期",
      query: function (form) { return "?as_of=" + encodeURIComponent(form.value("to")); },
      head: ["编码", "名称", "类型", "期初（元）", "累计收入（元）", "累计支出（元）", "余额（元）"],
      empty: "暂无资金账户",
      row: function (row) {
        return cell(row.code) + cell(row.name) + cell(row.kind_text) + moneyCell(row.opening_cents) +
          moneyCell(row.inflow_cents) + moneyCell(row.outflow_cents) + moneyCell(row.balance_cents, true);
      }
    },
    "stock-balance": {
      controls: function () {
        return reportSelectHtml("sb-warehouse") + reportSelectHtml("sb-item") +
          '<label class="inline-check"><input type="checkbox" data-role="sb-hidezero">隐藏零库存</label>';
      },
      query: function (form) {
        return "?warehouse_id=" + encodeURIComponent(form.value("sb-warehouse")) + "&item_id=" +
          encodeURIComponent(form.value("sb-item")) + "&hide_zero=" + (form.checked("sb-hidezero") ? "1" : "0");
      },
      head: ["商品编码", "商品名称", "仓库", "数量", "金额（元）"],
      empty: "暂无库存",
      row: function (row) {
        return cell(row.item_code) + textCell(row.item_name) + cell(row.warehouse_name) + qtyCell(row.qty) +
          moneyCell(row.amount_cents);
      },
      footer: function (rows) {
        return totalRow([cell("合计 " + rows.length + " 行"), cell(""), cell(""), cell(""), moneyCell(sumOf(rows, "amount_cents"))]);
      }
    },
    "stock-ledger": {
      controls: function () {
        return reportSelectHtml("sl-flow", [["", "全部方向"], ["in", "仅入库"], ["out", "仅出库"]]) +
          reportSelectHtml("sl-category", REPORT_CATEGORY_CHOICES);
      },
      query: function (form) {
        var flow = form.value("sl-flow");
        var category = form.value("sl-category");
        return form.period() + (flow ? "&flow=" + encodeURIComponent(flow) : "") +
          (category ? "&biz_category=" + encodeURIComponent(category) : "");
      },
      paged: "ledger",
      printLimit: true,
      head: ["时间", "类型", "业务类型", "单据号", "商品", "仓库", "数量", "金额（元）"],
      empty: "该期间暂无流水",
      row: function (row) {
        return cell(row.biz_time) + cell(row.biz_type_label || bizTypeText(row.biz_type)) +
          cell(bizCategoryText(row.biz_category) || "—") + cell(row.doc_no) + textCell(row.item_code + " " + row.item_name) +
          cell(row.warehouse_name) + qtyCell(row.qty) + moneyCell(row.amount_cents);
      },
      footer: function (rows, answer) {
        var totals = answer.totals || {};
        return totalRow([cell("合计"), cell(""), cell(""), cell(""), cell(""), cell(""), qtyCell(totals.qty === undefined ? "0" : totals.qty),
          moneyCell(reportAmount(totals, "amount_cents"))]);
      }
    },
    "goods-flow": {
      query: function (form) { return form.period(); },
      head: ["商品编码", "商品名称", "仓库", "期初", "收入", "发出", "期末", "收入金额（元）", "发出金额（元）", "其他调整（元）"],
      empty: "该期间无收发",
      row: function (row) {
        return cell(row.item_code) + textCell(row.item_name) + cell(row.warehouse_name) + cell(qtyText(row.opening_qty)) +
          cell(qtyText(row.in_qty)) + cell(qtyText(row.out_qty)) + qtyCell(row.closing_qty) + moneyCell(row.in_amount_cents) +
          moneyCell(row.out_amount_cents) + moneyCell(reportAmount(row, "adjust_amount_cents"), true);
      },
      footer: function (rows) {
        return totalRow([cell("合计"), cell(""), cell(""), cell(""), cell(""), cell(""), cell(""),
          moneyCell(sumOf(rows, "in_amount_cents")), moneyCell(sumOf(rows, "out_amount_cents")),
          moneyCell(sumOf(rows, "adjust_amount_cents"), true)]);
      }
    },
    "inventory-summary": {
      hint: "按商品跨仓库汇总：期初 + 入库 − 出库 = 期末，数量与金额双口径",
      query: function (form) { return form.period(); },
      head: ["商品编码", "商品名称", "单位", "期初数量", "期初金额（元）", "入库数量", "入库金额（元）", "出库数量", "出库金额（元）",
        "其他调整（元）", "期末数量", "期末金额（元）"],
      empty: "该期间无进销存发生",
      row: function (row) {
        return cell(row.item_code) + textCell(row.item_name) + cell(row.unit) + cell(qtyText(row.opening_qty)) +
          moneyCell(row.opening_amount_cents) + cell(qtyText(row.in_qty)) + moneyCell(row.in_amount_cents) +
          cell(qtyText(row.out_qty)) + moneyCell(row.out_amount_cents) + moneyCell(reportAmount(row, "adjust_amount_cents"), true) +
          qtyCell(row.closing_qty) + moneyCell(row.closing_amount_cents);
      },
      footer: function (rows) {
        return totalRow([cell("合计"), cell(""), cell(""), cell(""), moneyCell(sumOf(rows, "opening_amount_cents")), cell(""),
          moneyCell(sumOf(rows, "in_amount_cents")), cell(""), moneyCell(sumOf(rows, "out_amount_cents")),
          moneyCell(sumOf(rows, "adjust_amount_cents"), true), cell(""), moneyCell(sumOf(rows, "closing_amount_cents"))]);
      }
    },
    "sales-profit": {
      hint: "收入随成本口径取价税合计或不含税金额，成本取审核写入的库存流水；已反审核单据不计入",
      query: function (form) { return form.period(); },
      head: ["商品编码", "商品名称", "数量", "销售收入（元）", "销售成本（元）", "毛利（元）", "毛利率"],
      empty: "该期间无销售",
      row: function (row) {
        return cell(row.item_code) + textCell(row.item_name) + cell(qtyText(row.qty)) + moneyCell(row.revenue_cents) +
          moneyCell(row.cost_cents) + moneyCell(row.profit_cents, true) + cell(marginText(row.profit_cents, row.revenue_cents));
      },
      footer: function (rows) {
        var revenue = sumOf(rows, "revenue_cents");
        var profit = sumOf(rows, "profit_cents");
        return totalRow([cell("合计"), cell(""), cell(""), moneyCell(revenue), moneyCell(sumOf(rows, "cost_cents")),
          moneyCell(profit, true), cell(marginText(profit, revenue))]);
      }
    },
    "purchase-detail": {
      card: REPORT_PURCHASE_CARD,
      query: function (form) { return form.purchaseQuery(); },
      paged: "purchase",
      printLimit: true,
      head: ["日期", "单号", "类型", "供应商", "商品", "规格", "数量", "单价（元）", "金额（元）"],
      empty: "该期间无采购",
      row: function (row) {
        return cell(row.date) + cell(row.doc_no) + cell(row.kind) + textCell(row.supplier) +
          textCell(row.item_code + " " + row.item_name) + textCell(row.spec) + qtyCell(row.qty) + moneyCell(row.price_cents) +
          moneyCell(row.amount_cents, true);
      },
      footer: function (rows, answer) {
        var totals = answer.totals || {};
        return totalRow([cell("合计"), cell(""), cell(""), cell(""), cell(""), cell(""),
          qtyCell(totals.qty === undefined ? "0" : totals.qty), cell(""), moneyCell(reportAmount(totals, "amount_cents"), true)]);
      }
    },
    "purchase-summary": {
      card: REPORT_PURCHASE_CARD,
      subhead: "采购汇总",
      query: function (form) { return form.purchaseQuery() + "&by=" + encodeURIComponent(form.value("pu-by")); },
      printKey: function (form) { return "purchase-summary-" + form.value("pu-by"); },
      head: function (form) {
        var tail = ["入库数量", "入库金额（元）", "退货额（元）", "净数量", "净金额（元）", "入库均价（元）"];
        return (form.value("pu-by") === "item" ? ["商品编码", "商品名称", "规格", "单位"] : ["供应商"]).concat(tail);
      },
      empty: "该期间无采购",
      row: function (row, form) {
        var byItem = form.value("pu-by") === "item";
        return (byItem ? cell(row.item_code) + textCell(row.item_name) + textCell(row.spec) + cell(row.unit) : textCell(row.supplier)) +
          purchaseSummaryTail(row);
      },
      footer: function (rows, answer, form) {
        var lead = form.value("pu-by") === "item" ? [cell("合计"), cell(""), cell(""), cell("")] : [cell("合计")];
        return totalRow(lead.concat([purchaseSummaryTail(answer.totals || {})]));
      }
    },
    "other-flow-summary": {
      hint: "期间与页首一致；只统计已审核单据，出库数量与金额取绝对值",
      controls: function () { return reportSelectHtml("of-category", REPORT_CATEGORY_CHOICES) + reportSelectHtml("of-warehouse"); },
      query: function (form) {
        var category = form.value("of-category");
        return form.period() + "&warehouse_id=" + encodeURIComponent(form.value("of-warehouse")) +
          (category ? "&biz_category=" + encodeURIComponent(category) : "");
      },
      head: ["业务类型", "入库数量", "入库金额（元）", "出库数量", "出库金额（元）"],
      empty: "该期间无其他出入库",
      row: function (row) {
        return cell(bizCategoryText(row.category) || row.category) + cell(qtyText(row.in_qty)) +
          moneyCell(row.in_amount_cents) + cell(qtyText(row.out_qty)) + moneyCell(row.out_amount_cents);
      }
    },
    "ar-ap-aging": {
      hint: "统计范围：仅 v7 迁移后审核的单据，升级前已审核单据不计入往来与账龄；上方库存类报表不受影响",
      query: function (form) { return "?direction=" + encodeURIComponent(form.value("direction")); },
      head: ["往来单位", "合计（元）", "未到期", "1-30 天", "31-60 天", "61-90 天", "90 天以上"],
      empty: "暂无未核销余额",
      row: function (row) {
        return textCell(row.partner_name || row.partner_key) + REPORT_AGING_KEYS.map(function (key) { return moneyCell(row[key]); }).join("");
      },
      footer: function (rows) {
        return totalRow([cell("合计")].concat(REPORT_AGING_KEYS.map(function (key) { return moneyCell(sumOf(rows, key)); })));
      }
    }
  };
  var REPORT_AGING_KEYS = ["total_cents", "not_due_cents", "d1_30_cents", "d31_60_cents", "d61_90_cents", "d90_plus_cents"];

  function purchaseSummaryTail(row) {
    return qtyCell(row.in_qty === undefined ? "0" : row.in_qty) + moneyCell(row.in_amount_cents) +
      moneyCell(row.return_amount_cents) + netQtyCell(row.qty === undefined ? "0" : row.qty) + moneyCell(row.amount_cents) +
      cell(avgPriceText(row));
  }

  // The report page's filters as the report tables read them.
  function reportForm(mount) {
    function value(name) { return role(mount, name).value; }
    function period() {
      return "?from=" + encodeURIComponent(value("from")) + "&to=" + encodeURIComponent(value("to"));
    }
    return {
      value: value,
      checked: function (name) { return role(mount, name).checked; },
      period: period,
      purchaseQuery: function () {
        return period() + "&supplier_id=" + encodeURIComponent(value("pu-supplier")) + "&item_id=" +
          encodeURIComponent(value("pu-item")) + "&warehouse_id=" + encodeURIComponent(value("pu-warehouse"));
      }
    };
  }

  function reportTable(page, key) {
    return page.tables.filter(function (table) { return table.key === key; })[0];
  }

  // A table's request as exports and prints send it: its route and query.
  function reportTablePath(page, table) { return table.path + table.view.query(page.form); }

  // The request of a table on screen: its route and, when paged, the shown page.
  function reportScreenPath(page, table) {
    var view = table.view;
    var paged = view.paged ? "&limit=" + REPORT_PAGE_SIZE + "&offset=" + (page.pages[view.paged] - 1) * REPORT_PAGE_SIZE : "";
    return reportTablePath(page, table) + paged;
  }

  function reportTablePrintPath(page, table) {
    var view = table.view;
    var printKey = view.printKey ? view.printKey(page.form) : table.printKey;
    var path = reportPrintPath(printKey, queryOf(reportTablePath(page, table)));
    return view.printLimit ? path + "&limit=100000" : path;
  }

  function drawReportTable(page, key, answer) {
    var table = reportTable(page, key).view;
    var mount = page.mount;
    var rows = Array.isArray(answer) ? answer : listOf(answer && answer.rows);
    var el = mount.querySelector('table[data-table="' + key + '"]');
    var head = typeof table.head === "function" ? table.head(page.form) : table.head;
    el.querySelector("thead").innerHTML = headRow(head);
    el.querySelector("tbody").innerHTML = rows.length
      ? rows.map(function (row) { return "<tr>" + table.row(row, page.form) + "</tr>"; }).join("") +
        (table.footer ? table.footer(rows, answer || {}, page.form) : "")
      : emptyRow(escapeHtml(table.empty), head.length);
    if (table.paged) {
      var total = Number(answer && answer.total || 0);
      mount.querySelector('[data-hint="' + key + '"]').textContent =
        pagedHint(answer || {}, rows, "可翻页或导出 CSV / Excel 查看全部");
      mount.querySelector('[data-pager="' + key + '"]').innerHTML = reportPagerHtml(page.pages[table.paged], total, true);
    }
  }

  function fillReportSelectors(mount, lists) {
    function control(name) { return role(mount, name); }
    var accountSelect = control("account");
    var previous = accountSelect.value || "all";
    var pairs = [["all", "全部账户"]].concat(listOf(lists[0]).map(function (account) { return [account.id, withInactiveMark(account)]; }),
      [["0", "未指定账户"]]);
    accountSelect.innerHTML = optionTags(pairs, previous);
    if (!pairs.some(function (pair) { return String(pair[0]) === previous; })) accountSelect.value = "all";
    var suppliers = activeOnly(lists[1]);
    var items = activeOnly(lists[2]);
    var warehouses = activeOnly(lists[3]);
    fillRecordSelect(control("pu-supplier"), "全部供应商", suppliers, codeNameText);
    fillRecordSelect(control("pu-item"), "全部商品", items, itemOptionText);
    fillRecordSelect(control("pu-warehouse"), "全部仓库", warehouses, codeNameText);
    fillRecordSelect(control("sb-warehouse"), "全部仓库", warehouses, codeNameText);
    fillRecordSelect(control("sb-item"), "全部商品", items, itemOptionText);
    fillRecordSelect(control("of-warehouse"), "全部仓库", warehouses, codeNameText);
  }

  // Reads the selectors' lists and every table. A paged table whose page has gone empty
  // (the data shrank) goes back to its last page and everything is read again.
  function reloadReportPage(page) {
    return Promise.all(["/api/fund-accounts", "/api/suppliers", "/api/items", "/api/warehouses"].map(function (path) {
      return api("GET", path);
    })).then(function (lists) {
      fillReportSelectors(page.mount, lists);
      return Promise.all(page.tables.map(function (table) { return api("GET", reportScreenPath(page, table)); })).then(function (answers) {
        var stale = null;
        page.tables.forEach(function (table, i) {
          var view = table.view;
          var answer = answers[i];
          if (view.paged && page.pages[view.paged] > 1 && !listOf(answer && answer.rows).length) {
            page.pages[view.paged] = pageCount(answer && answer.total, REPORT_PAGE_SIZE);
            stale = true;
          }
          drawReportTable(page, table.key, answer);
        });
        if (stale) return reloadReportPage(page);
      });
    });
  }

  // A click on the report page: refresh, a pager step, an export or a print of one table.
  function reportPageClick(page, event, reloadShown) {
    var button = event.target.closest("button");
    if (!button || button.disabled) return;
    if (button.getAttribute("data-role") === "refresh") {
      reloadShown();
      return;
    }
    var step = pagerStep(event);
    if (step) {
      var key = reportTable(page, button.closest("[data-pager]").getAttribute("data-pager")).view.paged;
      page.pages[key] = Math.max(1, page.pages[key] + step);
      reloadShown();
      return;
    }
    var table = reportTable(page, button.getAttribute("data-table"));
    if (!table) return;
    var format = button.getAttribute("data-export");
    if (format) {
      runExport(reportTablePath(page, table) + "&format=" + format, format);
      return;
    }
    if (button.getAttribute("data-print") === "print") printTarget(reportTablePrintPath(page, table));
    else exportPdfTarget(reportTablePrintPath(page, table), null);
  }

  function reportPage(mount) {
    return api("GET", "/api/reports").then(function (catalogue) { return showReportPage(mount, reportTablesOf(catalogue)); });
  }

  function showReportPage(mount, tables) {
    mount.innerHTML = reportPageHtml(tables);
    role(mount, "from").value = localMonthStart();
    role(mount, "to").value = localDateText();
    var page = { mount: mount, form: reportForm(mount), tables: tables, pages: { ledger: 1, purchase: 1 } };
    function reloadShown() {
      return reloadReportPage(page).catch(function (error) { showNotice(errorText(error), "error"); });
    }
    mount.addEventListener("change", function (event) {
      var name = event.target.getAttribute("data-role");
      if (!name || name === "from" || name === "to") return;
      if (name === "sl-flow" || name === "sl-category") page.pages.ledger = 1;
      if (/^pu-/.test(name)) page.pages.purchase = 1;
      reloadShown();
    });
    mount.addEventListener("click", function (event) { reportPageClick(page, event, reloadShown); });
    return reloadReportPage(page);
  }

  // ---------------------------------------------------------------------------
  // Sales report page
  // Approved sales issues and returns grouped by customer or salesperson, with the paged
  // detail beneath; every figure comes from the server.

  var SALES_SUMMARY_TAIL = ["销售数量", "销售额（元）", "退货额（元）", "净销售额（元）", "成本（元）", "毛利（元）", "毛利率", "销售额占比"];
  var SALES_MONEY_KEYS = ["sales_cents", "return_cents", "net_cents", "cost_cents", "profit_cents"];

  function salesReportPage(mount) {
    var dimension = "customer";
    var detailPage = 1;
    var detailPages = 1;

    function selectField(label, name) {
      return '<label class="field"><span>' + label + '</span><select data-role="' + name + '"></select></label>';
    }

    mount.innerHTML =
      '<div class="page-head"><div><h2>销售报表</h2><div class="page-sub">只计已审核的销售出库与销售退货；期间按单据日期，退货冲减；毛利按出库时的移动加权成本</div></div>' +
      '<div class="page-actions"><button type="button" class="btn primary" data-role="query">查询</button>' +
      exportButtonsHtml("summary", true) + "</div></div>" +
      '<div class="card filters"><label class="field"><span>期间从</span><input type="date" data-role="from"></label>' +
      '<label class="field"><span>期间到</span><input type="date" data-role="to"></label>' +
      selectField("客户", "customer") + selectField("业务员", "salesperson") + selectField("商品", "item") +
      selectField("仓库", "warehouse") + "</div>" +
      '<div class="card"><div class="tabs"><button type="button" class="tab active" data-dimension="customer">按客户</button>' +
      '<button type="button" class="tab" data-dimension="salesperson">按业务员</button></div>' +
      '<p class="field-hint" data-role="summary-hint"></p>' +
      '<table class="table" data-table="summary"><thead></thead><tbody></tbody></table></div>' +
      '<div class="card"><div class="card-head"><h3>明细</h3><span class="page-sub" data-role="detail-hint"></span>' +
      '<div class="pager" data-role="pager"></div></div>' +
      '<table class="table" data-table="detail"><thead></thead><tbody></tbody></table></div>';

    function control(name) { return role(mount, name); }
    control("from").value = localMonthStart();
    control("to").value = localDateText();

    function query() {
      return "?from=" + encodeURIComponent(control("from").value) + "&to=" + encodeURIComponent(control("to").value) +
        ["customer", "salesperson", "item", "warehouse"].map(function (name) {
          return "&" + name + "_id=" + encodeURIComponent(control(name).value || "0");
        }).join("") + "&dimension=" + dimension;
    }

    function summaryPath() { return "/api/reports/sales-summary" + query(); }

    function drawSummary(answer) {
      var bySalesperson = dimension === "salesperson";
      var rows = listOf(answer && answer.rows);
      var totals = (answer && answer.totals) || {};
      var head = [bySalesperson ? "业务员" : "客户", "单数"].concat(bySalesperson ? ["客户数"] : [], SALES_SUMMARY_TAIL);
      var table = mount.querySelector('table[data-table="summary"]');
      table.querySelector("thead").innerHTML = headRow(head);
      table.querySelector("tbody").innerHTML = rows.length ? rows.map(function (row) {
        return "<tr>" + cell(row.name) + cell(row.orders) + (bySalesperson ? cell(row.customers) : "") + cell(row.qty) +
          SALES_MONEY_KEYS.map(function (key) { return moneyCell(row[key]); }).join("") + cell(row.margin) + cell(row.ratio) + "</tr>";
      }).join("") + totalRow([cell("合计"), cell(totals.orders === undefined ? 0 : totals.orders)]
        .concat(bySalesperson ? [cell("—")] : [], [cell(totals.qty === undefined ? "0" : totals.qty)],
          SALES_MONEY_KEYS.map(function (key) { return moneyCell(totals[key]); }),
          [cell(totals.margin === undefined ? "—" : totals.margin), cell("100.00%")]))
        : emptyRow("该期间没有销售数据", head.length);
      control("summary-hint").textContent = "共 " + rows.length + " 组；毛利率 = 毛利 ÷ 净销售额，净销售额为 0 时显示「—」";
    }

    function drawDetail(answer) {
      var bySalesperson = dimension === "salesperson";
      var rows = listOf(answer && answer.rows);
      var totals = (answer && answer.totals) || {};
      var head = bySalesperson
        ? ["日期", "单号", "业务员", "客户", "数量", "金额（元）", "收入（元）", "毛利（元）"]
        : ["日期", "单号", "客户", "商品编码", "商品名称", "规格", "数量", "单价（元）", "金额（元）", "收入（元）", "成本（元）", "毛利（元）"];
      var table = mount.querySelector('table[data-table="detail"]');
      table.querySelector("thead").innerHTML = headRow(head);
      var dash = cell("—");
      var qtyTotal = cell(totals.qty === undefined ? "0" : totals.qty);
      table.querySelector("tbody").innerHTML = rows.length ? rows.map(function (row) {
        if (bySalesperson) {
          return "<tr>" + [row.date, row.doc_no, row.salesperson, row.customer, row.qty].map(function (text) { return cell(text); }).join("") +
            moneyCell(row.amount_cents) + moneyCell(row.revenue_cents) + moneyCell(row.profit_cents) + "</tr>";
        }
        return "<tr>" + [row.date, row.doc_no, row.customer, row.item_code, row.item_name, row.spec, row.qty]
          .map(function (text) { return cell(text); }).join("") + moneyCell(row.price_cents) + moneyCell(row.amount_cents) +
          moneyCell(row.revenue_cents) + moneyCell(row.cost_cents) + moneyCell(row.profit_cents) + "</tr>";
      }).join("") + (bySalesperson
        ? totalRow([cell("合计"), dash, dash, dash, qtyTotal, moneyCell(totals.amount_cents), moneyCell(totals.revenue_cents),
          moneyCell(totals.profit_cents)])
        : totalRow([cell("合计"), dash, dash, dash, dash, dash, qtyTotal, dash, moneyCell(totals.amount_cents),
          moneyCell(totals.revenue_cents), moneyCell(totals.cost_cents), moneyCell(totals.profit_cents)]))
        : emptyRow("该期间没有明细", head.length);
      control("detail-hint").textContent = pagedHint(answer || {}, rows, "导出始终全量");
      detailPages = pageCount(answer && answer.total, REPORT_PAGE_SIZE);
      control("pager").innerHTML = reportPagerHtml(detailPage, answer && answer.total, false);
    }

    function reload() {
      showNotice("");
      return Promise.all([
        api("GET", summaryPath()),
        api("GET", "/api/reports/sales-detail" + query() + "&limit=" + REPORT_PAGE_SIZE + "&offset=" + (detailPage - 1) * REPORT_PAGE_SIZE)
      ]).then(function (answers) {
        drawSummary(answers[0]);
        drawDetail(answers[1]);
      });
    }

    function reloadShown() {
      return reload().catch(function (error) { showNotice(errorText(error), "error"); });
    }

    function printPath() {
      return reportPrintPath(dimension === "salesperson" ? "sales-salesperson" : "sales-customer", query());
    }

    mount.addEventListener("change", function (event) {
      if (!event.target.getAttribute("data-role")) return;
      detailPage = 1;
      reloadShown();
    });

    mount.addEventListener("click", function (event) {
      var button = event.target.closest("button");
      if (!button || button.disabled) return;
      var tab = button.getAttribute("data-dimension");
      if (tab) {
        if (tab === dimension) return;
        dimension = tab;
        detailPage = 1;
        Array.prototype.forEach.call(mount.querySelectorAll("[data-dimension]"), function (el) {
          el.classList.toggle("active", el.getAttribute("data-dimension") === dimension);
        });
        reloadShown();
        return;
      }
      if (button.getAttribute("data-role") === "query") {
        detailPage = 1;
        reloadShown();
        return;
      }
      var step = pagerStep(event);
      if (step) {
        detailPage = Math.min(detailPages, Math.max(1, detailPage + step));
        reloadShown();
        return;
      }
      var format = button.getAttribute("data-export");
      if (format) runExport(summaryPath() + "&format=" + format, format);
      else if (button.getAttribute("data-print") === "print") printTarget(printPath());
      else if (button.getAttribute("data-print") === "pdf") exportPdfTarget(printPath(), null);
    });

    return Promise.all(["/api/customers", "/api/employees", "/api/items", "/api/warehouses"].map(function (path) {
      return api("GET", path);
    })).then(function (lists) {
      fillRecordSelect(control("customer"), "全部客户", listOf(lists[0]), codeNameText);
      fillRecordSelect(control("salesperson"), "全部业务员", listOf(lists[1]), withInactiveMark);
      fillRecordSelect(control("item"), "全部商品", listOf(lists[2]), itemOptionText);
      fillRecordSelect(control("warehouse"), "全部仓库", listOf(lists[3]), codeNameText);
      return reload();
    });
  }

  // ---------------------------------------------------------------------------
  // Receipts and payments page
  // Settle receivables or payables, fully, partly or as an advance; reverse a settlement
  // with a negative record. A return's credit is paid back by money going the other way (a
  // refund: a payment to a customer, a receipt from a supplier) or netted against open
  // sales or purchases in an ordinary receipt or payment.

  var SETTLE_METHODS = [["CASH", "现金"], ["BANK", "银行"], ["WECHAT", "微信"], ["ALIPAY", "支付宝"], ["OTHER", "其他"]];

  function settleMethodText(code) {
    if (!code) return "未记录";
    for (var i = 0; i < SETTLE_METHODS.length; i += 1) if (SETTLE_METHODS[i][0] === code) return SETTLE_METHODS[i][1];
    return code;
  }

  function financePage(mount) {
    var partners = [];
    var accounts = [];
    var entries = [];
    var allocations = [];
    var records = [];

    mount.innerHTML =
      '<div class="page-head"><div><h2>收付款</h2><div class="page-sub">可全额核销、部分核销或作为预收/预付；撤销通过负数记录回冲，不删除历史</div>' +
      '<div class="page-sub">统计范围：仅统计 v7 迁移之后审核的单据，升级前已审核单据不计入往来与账龄</div></div>' +
      '<div class="page-actions"><select data-role="direction">' + optionTags([["1", "收款"], ["-1", "付款"]], "1") + "</select>" +
      '<button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="card"><div class="card-head"><h3>新建收付款单</h3></div><div class="grid-form">' +
      '<label class="field"><span>往来单位</span><select data-role="partner"></select></label>' +
      '<label class="field"><span>款项</span><select data-role="kind"></select></label>' +
      '<label class="field"><span>资金账户</span><select data-role="account"></select></label>' +
      '<label class="field"><span>结算方式</span><select data-role="method">' + optionTags(SETTLE_METHODS, "CASH") + "</select></label>" +
      '<label class="field"><span>金额（元）</span><input type="text" inputmode="decimal" data-role="amount" value="0.00"></label>' +
      '<label class="field"><span>日期</span><input type="date" data-role="date"></label>' +
      '<label class="field"><span>经办人</span><input type="text" data-role="operator" placeholder="默认当前用户"></label>' +
      '<label class="field"><span>备注</span><input type="text" data-role="note"></label></div>' +
      '<p class="field-hint">分摊明细可留空（预收/预付）或只勾选部分单据；分摊合计不能超过单据金额；' +
      '退货可与销售、采购单据一并勾选冲抵，或选「退款」按退货金额退还；' +
      '预收/预付未分摊的余额：勾选此后的单据，再在「收付款记录」中点该记录的「冲抵单据」</p>' +
      '<table class="table" data-role="allocations"></table>' +
      '<div class="form-actions"><button type="button" class="btn primary" data-role="save">保存收付款单</button></div></div>' +
      '<div class="card"><div class="card-head"><h3>未核销单据</h3></div><table class="table" data-role="entries"></table></div>' +
      '<div class="card"><div class="card-head"><h3>收付款记录</h3></div><table class="table" data-role="records"></table></div>';

    function control(name) { return role(mount, name); }
    control("date").value = localDateText();

    function direction() { return Number(control("direction").value); }
    function keyPrefix() { return direction() === 1 ? "C:" : "S:"; }
    // Where the form's money goes: the page's direction, or the other way for a refund.
    function refunding() { return control("kind").value === "refund"; }
    function moneyDirection() { return refunding() ? -direction() : direction(); }

    function fillKinds() {
      var select = control("kind");
      var previous = select.value;
      select.innerHTML = optionTags([["", direction() === 1 ? "收款" : "付款"],
        ["refund", direction() === 1 ? "退款给客户（付款）" : "供应商退款（收款）"]], previous);
    }

    // Disabled records stay on offer, marked: what they still owe or are owed is settled
    // here (a record with anything open cannot be deleted).
    function fillPartners(list) {
      var select = control("partner");
      var previous = select.value;
      partners = activeOnly(list).concat(listOf(list).filter(function (p) { return p.status === false; }));
      var pairs = [["", "请选择"]].concat(partners.map(function (p) { return [keyPrefix() + p.id, withInactiveMark(p)]; }));
      select.innerHTML = optionTags(pairs, previous);
      if (!pairs.some(function (pair) { return pair[0] === previous; })) select.value = "";
    }

    function fillAccounts(list) {
      var select = control("account");
      var previous = select.value;
      accounts = listOf(list);
      var active = activeOnly(accounts);
      var pairs = active.length
        ? active.map(function (a) { return [String(a.id), codeNameText(a)]; })
        : [["", "请先在「资金账户」建档"]];
      select.innerHTML = optionTags(pairs, previous);
    }

    function drawAllocations() {
      var table = control("allocations");
      if (!allocations.length) {
        table.innerHTML = emptyRow("该往来单位暂无未核销单据，可直接保存为预收/预付", 5);
        return;
      }
      table.innerHTML = "<thead>" + headRow(["选择", "单号", "日期", "未核销（元）", "本次分摊（元）"]) + "</thead><tbody>" +
        allocations.map(function (line, i) {
          return '<tr data-index="' + i + '"><td><input type="checkbox" data-role="pick"' + (line.selected ? " checked" : "") + "></td>" +
            cell(line.doc_no) + cell(line.biz_date) + moneyCell(line.outstanding_cents) +
            '<td><input type="text" inputmode="decimal" data-role="share" value="' + escapeHtml(line.amount) + '"' +
            (line.selected ? "" : " disabled") + "></td></tr>";
        }).join("") + "</tbody>";
    }

    function drawEntries() {
      var shown = entries.filter(function (e) { return e.status !== "VOIDED"; });
      control("entries").innerHTML = "<thead>" + headRow(["单号", "类型", "往来单位", "日期", "金额（元）", "已核销", "未核销", "状态", ""]) +
        "</thead><tbody>" + (shown.length ? shown.map(function (e) {
          return '<tr data-id="' + escapeHtml(e.id) + '">' + cell(e.doc_no) + cell(e.doc_type) + cell(e.partner_name || "未指定") +
            cell(e.biz_date) + moneyCell(e.amount_cents) + moneyCell(e.settled_cents) + moneyCell(e.outstanding_cents) + cell(e.status) +
            '<td class="actions">' + (Number(e.outstanding_cents) !== 0
              ? '<button type="button" class="btn small" data-role="settle-one">核销</button>' : "") + "</td></tr>";
        }).join("") : emptyRow("暂无未核销单据", 9)) + "</tbody>";
    }

    function accountName(id) {
      for (var i = 0; i < accounts.length; i += 1) if (Number(accounts[i].id) === Number(id)) return accounts[i].name;
      return "未指定账户";
    }

    function drawRecords() {
      var reversed = {};
      records.forEach(function (r) { if (Number(r.reverses_id || 0) !== 0) reversed[String(r.reverses_id)] = true; });
      control("records").innerHTML = "<thead>" + headRow(["单号", "类型", "往来单位", "账户", "方式", "经办人", "日期", "金额（元）", "未分摊（元）", "备注", ""]) +
        "</thead><tbody>" + (records.length ? records.map(function (r) {
          var way = Number(r.direction) === 1 ? "收款" : "付款";
          var live = Number(r.reverses_id || 0) === 0 && Number(r.amount_cents) > 0 && !reversed[String(r.id)];
          var left = Number(r.unallocated_cents || 0);
          return '<tr data-id="' + escapeHtml(r.id) + '">' + cell(r.settle_no) + cell(Number(r.direction) === direction() ? way : way + "（退款）") +
            cell(r.partner_name || "未指定") + cell(accountName(r.account_id)) + cell(settleMethodText(r.method)) + cell(r.operator) +
            cell(r.settled_on) + moneyCell(r.amount_cents) + (live && left > 0 ? moneyCell(left) : cell("")) + cell(r.note) + '<td class="actions">' +
            (live && left > 0 ? '<button type="button" class="btn small" data-role="apply">冲抵单据</button>' : "") +
            (Number(r.reverses_id || 0) === 0 && Number(r.amount_cents) > 0
              ? '<button type="button" class="btn small" data-role="reverse">撤销</button>' : "") + "</td></tr>";
        }).join("") : emptyRow("暂无收付款记录", 11)) + "</tbody>";
    }

    function loadEntries() {
      var key = control("partner").value;
      if (!key) {
        entries = [];
        allocations = [];
        drawEntries();
        drawAllocations();
        return Promise.resolve();
      }
      return api("GET", "/api/ar-ap?direction=" + direction() + "&partner_key=" + encodeURIComponent(key)).then(function (list) {
        entries = listOf(list);
        allocations = entries.filter(function (e) { return e.status !== "VOIDED" && Number(e.outstanding_cents) !== 0; })
          .map(function (e) {
            return Object.assign({}, e, { selected: false, amount: money(Math.abs(Number(e.outstanding_cents))) });
          });
        drawEntries();
        drawAllocations();
      });
    }

    function reload() {
      return Promise.all([
        api("GET", direction() === 1 ? "/api/customers" : "/api/suppliers"),
        api("GET", "/api/fund-accounts")
      ]).then(function (lists) {
        fillPartners(lists[0]);
        fillKinds();
        fillAccounts(lists[1]);
        return api("GET", "/api/settlements?settles=" + direction());
      }).then(function (list) {
        records = listOf(list);
        return loadEntries();
      }).then(drawRecords);
    }

    function failAlert(error) { return askAlert(errorText(error)); }

    function sign(cents) { return Number(cents) < 0 ? -1 : 1; }

    function positiveCents(text) {
      var value = Number(text);
      return isFinite(value) && value > 0 ? Math.round(value * 100) : null;
    }

    // What the form sends: {body}, or {problem} for the user.
    function receiptForm() {
      var key = control("partner").value;
      if (!key) return { problem: "请选择往来单位" };
      if (!control("account").value) return { problem: "请先在「资金账户」建档并启用" };
      var amountCents = positiveCents(String(control("amount").value).trim());
      if (amountCents === null) return { problem: "请输入大于 0 的金额" };
      var lines = [];
      var net = 0;
      for (var i = 0; i < allocations.length; i += 1) {
        var line = allocations[i];
        if (!line.selected) continue;
        var cents = positiveCents(String(line.amount).trim());
        if (cents === null) return { problem: "分摊金额必须大于 0" };
        net += cents * sign(line.outstanding_cents);
        lines.push({ entry_id: line.id, amount_cents: cents * sign(line.outstanding_cents) });
      }
      if (refunding() && !lines.length) return { problem: "退款请勾选要退还的退货单据" };
      // Returns ticked beside sales lower what the money settles; a refund settles returns.
      if ((refunding() ? -net : net) > amountCents) return { problem: "分摊合计不能超过收付款金额" };
      var id = key.slice(2);
      var partner = partners.filter(function (p) { return String(p.id) === id; })[0];
      return { body: {
        direction: moneyDirection(),
        partner_key: key,
        partner_name: partner ? partner.name : "",
        amount_cents: amountCents,
        account_id: Number(control("account").value),
        method: control("method").value,
        operator: String(control("operator").value).trim(),
        settled_on: control("date").value,
        note: String(control("note").value).trim(),
        allocations: lines
      } };
    }

    function save() {
      var form = receiptForm();
      if (form.problem) return askAlert(form.problem);
      return sendKept("settlement", "POST", "/api/settlements", form.body, true).then(function (answer) {
        forgetSent("settlement");
        clearForm();
        return noticeThenReload(settledText(answer), reload);
      }, failAlert);
    }

    function clearForm() {
      control("amount").value = "0.00";
      control("note").value = "";
    }

    // A receipt or payment found saved: the records show it, and the form is cleared
    // unless its user changed it since the send: then it keeps what it holds, a new
    // submission.
    onSubmissionSaved(function (key, kept, answer) {
      if (key !== "settlement" && key.indexOf("settle-") !== 0) return false;
      if (key === "settlement") {
        var form = receiptForm();
        if (keptHolds(kept, form.body ? ["POST", "/api/settlements", form.body] : undefined)) {
          clearForm();
        } else {
          forgetSent(key);
          showNotice(keptChangesText(answer), "error");
        }
      }
      reload().catch(failAlert);
      return true;
    });

    // A repeat of a submission stored before (its first answer lost) names what it booked.
    function settledText(answer) {
      if (answer && answer.recovered) return "本次提交已由服务器保存：收付款单 " + answer.settle_no;
      if (!answer || !answer.repeated) return "收付款单已保存";
      return "本次收付款此前已保存为 " + answer.settle_no + (answer.reversed_by ? "，已被 " + answer.reversed_by + " 撤销" : "");
    }

    // A return's row is settled by a refund: money the other way, giving its credit back.
    function settleOne(entry) {
      var outstanding = Number(entry.outstanding_cents);
      var refund = outstanding < 0;
      var question = !refund ? "本次核销金额（元）"
        : direction() === 1 ? "本次退款金额（元，付给客户）" : "本次退款金额（元，供应商退回）";
      return askPrompt(question, money(Math.abs(outstanding))).then(function (answer) {
        if (answer === null) return undefined;
        var cents = positiveCents(String(answer).trim());
        if (cents === null) return askAlert("请输入大于 0 的金额");
        var sentKey = "settle-entry." + entry.id;
        formsDrawn(sentKey);
        return sendKept(sentKey, "POST", "/api/settlements", {
          direction: refund ? -direction() : direction(),
          partner_key: entry.partner_key,
          amount_cents: cents,
          account_id: Number(control("account").value || 0),
          method: control("method").value,
          allocations: [{ entry_id: entry.id, amount_cents: cents * sign(outstanding) }],
          note: ""
        }, true).then(function (answer) {
          forgetSent(sentKey);
          return noticeThenReload(doneText(answer, ""), reload);
        }, failAlert);
      });
    }

    // What an advance (or the rest of a receipt or payment) holds is set against the lines
    // ticked in the form, which lists the open entries of the counterparty chosen there.
    function applyUnallocated(record) {
      var lines = [];
      for (var i = 0; i < allocations.length; i += 1) {
        var line = allocations[i];
        if (!line.selected) continue;
        var cents = positiveCents(String(line.amount).trim());
        if (cents === null) return askAlert("分摊金额必须大于 0");
        lines.push({ entry_id: line.id, amount_cents: cents * sign(line.outstanding_cents) });
      }
      if (!lines.length) {
        return askAlert("请先在上方「往来单位」中选择 " + (record.partner_name || "该单位") +
          "，在分摊明细中勾选要冲抵的单据并填写本次分摊，再点「冲抵单据」");
      }
      var sentKey = "settle-apply." + record.id;
      formsDrawn(sentKey);
      return sendKept(sentKey, "POST", "/api/settlements/" + record.id + "/apply", { allocations: lines }).then(function (answer) {
        forgetSent(sentKey);
        return noticeThenReload(doneText(answer, "已用 " + record.settle_no + " 冲抵所选单据"), reload);
      }, failAlert);
    }

    function reverse(record) {
      return askConfirm("撤销收付款 " + record.settle_no + "？").then(function (yes) {
        if (!yes) return undefined;
        var sentKey = "settle-reverse." + record.id;
        formsDrawn(sentKey);
        return sendKept(sentKey, "POST", "/api/settlements/" + record.id + "/reverse", {}).then(function (answer) {
          forgetSent(sentKey);
          return noticeThenReload(doneText(answer, ""), reload);
        }, failAlert);
      });
    }

    function rowOf(list, el) {
      var id = Number(el.closest("tr").getAttribute("data-id"));
      return list.filter(function (row) { return Number(row.id) === id; })[0];
    }

    mount.addEventListener("change", function (event) {
      var name = event.target.getAttribute("data-role");
      if (name === "direction") {
        control("kind").value = "";
        reload().catch(failAlert);
      } else if (name === "partner") loadEntries().catch(failAlert);
      else if (name === "pick") {
        var line = allocations[Number(event.target.closest("tr").getAttribute("data-index"))];
        line.selected = event.target.checked;
        drawAllocations();
      }
    });

    mount.addEventListener("input", function (event) {
      if (event.target.getAttribute("data-role") !== "share") return;
      allocations[Number(event.target.closest("tr").getAttribute("data-index"))].amount = event.target.value;
    });

    mount.addEventListener("click", function (event) {
      var button = event.target.closest("button");
      if (!button) return;
      var name = button.getAttribute("data-role");
      if (name === "refresh") reload().catch(failAlert);
      else if (name === "save") save();
      else if (name === "settle-one") settleOne(rowOf(entries, button));
      else if (name === "reverse") reverse(rowOf(records, button));
      else if (name === "apply") applyUnallocated(rowOf(records, button));
    });

    return reload();
  }

  // ---------------------------------------------------------------------------
  // Order page
  // Sales and purchase orders entered, confirmed, converted (wholly or in parts) into an
  // issue or a receipt, and closed.

  var ORDER_DEFAULTS = {
    docType: "SAL_ORDER",
    title: "销售订单",
    subtitle: "只做需求确认与转出库来源，不占库存、不写流水、不产生往来",
    partnerLabel: "客户",
    partnerApi: "/api/customers",
    warehouseLabel: "预计出库仓",
    convertTitle: "转出库",
    convertWarehouseLabel: "出库仓库",
    convertDateLabel: "出库日期",
    convertAction: "转出库",
    // When an order's price is booked, in the question about a price of 0.
    confirmedWhen: "转出库后",
    convertedWhen: "出库后",
    convertSubmit: "确认转出",
    convertNotice: "已生成销售出库单：",
    convertedLabel: "已转出库",
    partialLabel: "部分转出",
    emptyLabel: "还没有销售订单"
  };

  var PURCHASE_ORDER_OPTIONS = {
    docType: "PUR_ORDER",
    title: "采购订单",
    subtitle: "只做需求确认与入库来源，不占库存、不写流水、不产生往来",
    partnerLabel: "供应商",
    partnerApi: "/api/suppliers",
    warehouseLabel: "预计入库仓",
    convertTitle: "入库",
    convertWarehouseLabel: "入库仓库",
    convertDateLabel: "入库日期",
    convertAction: "入库",
    convertSubmit: "确认入库",
    convertNotice: "已生成采购入库单：",
    convertedLabel: "已全部入库",
    partialLabel: "部分入库",
    emptyLabel: "还没有采购订单"
  };

  function orderState(row, config) {
    if (row.status === "DRAFT") return "草稿";
    if (row.order_status === "CLOSED") return "已关闭";
    if (row.order_status === "CONVERTED") return config.convertedLabel;
    var converted = toBig(parseQty(row.converted_qty, true) || "0");
    if (converted !== null && converted > 0n) return config.partialLabel;
    return "已确认";
  }

  function orderPageHtml(config, isSales) {
    return '<div class="page-head"><div><h2>' + escapeHtml(config.title) + '</h2><div class="page-sub">' + escapeHtml(config.subtitle) +
      '</div></div><div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="card" data-role="form"><div class="doc-head">' +
      '<label class="field"><span>' + escapeHtml(config.warehouseLabel) + '</span><select data-role="warehouse"></select></label>' +
      '<label class="field"><span>订单日期</span><input type="date" data-role="date"></label>' +
      '<label class="field"><span>' + escapeHtml(config.partnerLabel) + '</span><select data-role="partner"></select></label>' +
      (isSales ? '<label class="field"><span>业务员</span><select data-role="salesperson"></select></label>' : "") +
      '</div><label class="field"><span>备注</span><textarea class="doc-remark" rows="2" maxlength="200" data-role="remark" ' +
      'placeholder="选填，最多 200 个字"></textarea></label>' +
      '<table class="table lines"><thead>' + headRow(["商品", "数量", "单价（元）", "金额（元）", "操作"]) +
      '</thead><tbody data-role="lines"></tbody></table>' +
      '<div class="form-actions"><button type="button" class="btn" data-role="add-line">添加明细行</button>' +
      '<button type="button" class="btn" data-role="save-draft">存为草稿</button>' +
      '<button type="button" class="btn primary" data-role="save-confirm">保存并确认</button>' +
      '<button type="button" class="btn" data-role="cancel-edit" hidden>取消编辑</button></div></div>' +
      '<div class="card" data-role="convert" hidden><div class="card-head"><h3>' + escapeHtml(config.convertTitle) +
      '</h3><span class="page-sub" data-role="convert-source"></span></div><div class="doc-head">' +
      '<label class="field"><span>' + escapeHtml(config.convertWarehouseLabel) + '</span><select data-role="convert-warehouse"></select></label>' +
      '<label class="field"><span>' + escapeHtml(config.convertDateLabel) + '</span><input type="date" data-role="convert-date"></label></div>' +
      '<table class="table lines"><thead>' + headRow(["商品", "订单数量", "已下推", "剩余", "本次数量", "单价（元）"]) +
      '</thead><tbody data-role="convert-lines"></tbody></table>' +
      '<div class="form-actions"><button type="button" class="btn primary" data-role="convert-submit">' + escapeHtml(config.convertSubmit) +
      '</button><button type="button" class="btn" data-role="convert-cancel">取消</button></div></div>' +
      '<div class="card" data-role="list"></div>';
  }

  function orderRowLinks(row, config) {
    var links = [documentLink("print", "打印"), documentLink("pdf", "导出 PDF")];
    if (row.status === "DRAFT") {
      links.push(documentLink("confirm", "确认"), documentLink("edit", "编辑"), documentLink("delete", "删除", true));
    } else if (row.order_status === "CONFIRMED") {
      links.push(documentLink("convert", escapeHtml(config.convertAction)), documentLink("close", "关闭", true));
    }
    return links.join(" ");
  }

  function orderListColumns(config, isSales) {
    var columns = documentLeadColumns("订单号", config.partnerLabel);
    if (isSales) columns.push(SALESPERSON_COLUMN);
    columns.push(
      { title: "数量", cell: function (row) { return escapeHtml(qtyText(row.total_qty)); } },
      { title: "金额（元）", cell: function (row) { return money(row.total_amount_cents); } },
      { title: "状态", cell: function (row) { return escapeHtml(orderState(row, config)); } },
      { title: "操作", actions: true, cell: function (row) { return orderRowLinks(row, config); } });
    return columns;
  }

  // The order's lines: item, quantity, price and the amount they make. Rows the user adds
  // show "—" until typed in; rows filled from an order or a draft show their amount at once.
  // A fresh row's quantity starts empty: an order holds only quantities its user typed.
  function orderLineTable(linesBody, askPrice) {
    var items = [];
    var choices = itemChoices([], ["data-role", "item"]);

    function lineRowHtml(line) {
      var item = choices.byId(line.item_id);
      return '<tr><td data-slot="item"></td><td><div class="qty-cell"><input type="text" class="qty" data-role="qty" value="' +
        escapeHtml(line.qty) + '"><span class="unit-hint" data-role="unit">' + escapeHtml(item ? item.unit : "") + "</span></div></td>" +
        '<td><input type="number" min="0" step="0.01" data-role="price" value="' + escapeHtml(line.price) + '"></td>' +
        '<td><input type="text" readonly data-role="amount" value="—"></td>' +
        '<td><button type="button" class="link" data-role="remove">移除</button></td></tr>';
    }

    function recompute(tr) {
      var qty = parseQty(role(tr, "qty").value, true);
      var cents = centsFromText(role(tr, "price").value);
      role(tr, "amount").value = isNaN(cents) ? "—" : qtyAmountText(qty, cents);
    }

    function add(line, computed) {
      line = line || { item_id: items.length ? items[0].id : 0, qty: "", price: askPrice ? "" : "0.00" };
      linesBody.insertAdjacentHTML("beforeend", lineRowHtml(line));
      var tr = linesBody.lastElementChild;
      tr.querySelector('[data-slot="item"]').appendChild(choices.select(choices.byId(line.item_id) ? line.item_id : null));
      if (computed) recompute(tr);
    }

    function rows() { return Array.prototype.slice.call(linesBody.children); }

    linesBody.addEventListener("input", function (event) {
      var name = event.target.getAttribute("data-role");
      if (name === "qty" || name === "price") recompute(event.target.closest("tr"));
    });
    linesBody.addEventListener("change", function (event) {
      if (event.target.getAttribute("data-role") !== "item") return;
      var item = choices.byId(event.target.value);
      role(event.target.closest("tr"), "unit").textContent = item ? item.unit || "" : "";
    });

    return {
      add: add,
      itemById: function (id) { return choices.byId(id); },
      isEmpty: function () { return !linesBody.children.length; },
      setItems: function (list) {
        items = list;
        choices = itemChoices(items, ["data-role", "item"]);
      },
      reset: function (lines) {
        linesBody.innerHTML = "";
        (lines || []).forEach(function (line) { add(line, true); });
        if (!linesBody.children.length) add(null, false);
      },
      collect: function () {
        if (!linesBody.children.length) throw new Error("请至少添加一行明细");
        return rows().map(function (tr, i) {
          var itemId = Number(role(tr, "item").value || 0);
          var qtyEntered = String(role(tr, "qty").value).trim();
          if (itemId && qtyEntered === "") throw new Error("请填写第 " + (i + 1) + " 行的数量");
          var qty = parseQty(qtyEntered, false);
          if (!itemId || qty === null) throw new Error("请检查明细行的商品与数量");
          if (askPrice && String(role(tr, "price").value).trim() === "") throw new Error("请填写第 " + (i + 1) + " 行的单价");
          return { item_id: itemId, qty: qtyDecimal(qty), price_cents: centsFromText(role(tr, "price").value) || 0 };
        });
      },
      draftLines: function () {
        return rows().filter(function (tr) { return role(tr, "item").value; }).map(function (tr) {
          return { item_id: Number(role(tr, "item").value), qty: String(role(tr, "qty").value).trim(), price: role(tr, "price").value };
        });
      }
    };
  }

  function orderFail(error) { showNotice(errorText(error), "error"); }

  // The order's header as a document or a draft carries it; `lines` ends it.
  function orderHeaderFields(page, lines) {
    var control = page.control;
    var isSales = page.isSales;
    return {
      warehouse_id: Number(control("warehouse").value || 0),
      doc_date: control("date").value,
      partner_id: Number(control("partner").value || 0),
      salesperson_id: isSales ? Number(control("salesperson").value || 0) : 0,
      remark: boxText(control("remark"), page.filledRemark),
      lines: lines
    };
  }

  function orderBody(page) {
    var select = page.control("partner");
    var option = select.selectedOptions[0];
    var fields = orderHeaderFields(page, page.lines.collect());
    return {
      doc_type: page.config.docType,
      warehouse_id: fields.warehouse_id,
      doc_date: fields.doc_date,
      partner_id: fields.partner_id,
      partner: option && select.value ? option.getAttribute("data-name") || "" : "",
      salesperson_id: fields.salesperson_id,
      remark: fields.remark,
      lines: fields.lines
    };
  }

  function fillOrderForm(page, source) {
    var control = page.control;
    control("warehouse").value = String(source.warehouse_id || control("warehouse").value);
    if (source.doc_date) control("date").value = source.doc_date;
    control("partner").value = Number(source.partner_id || 0) ? String(source.partner_id) : "";
    if (page.isSales) control("salesperson").value = String(source.salesperson_id || 0);
    control("remark").value = source.remark || "";
    // A remark its user leaves alone goes back as filled.
    page.filledRemark = source.remark || "";
    noteShownBox(control("remark"));
  }

  function resetOrderForm(page) {
    var control = page.control;
    startNewEntry(page);
    forgetSent(entrySentKey(page.config.docType));
    page.dirty = false;
    if (draftIsMine(readDraft(page.config.docType))) clearDraft(page.config.docType);
    control("cancel-edit").hidden = true;
    control("partner").value = "";
    if (page.isSales) control("salesperson").value = "0";
    control("remark").value = "";
    page.filledRemark = undefined;
    control("date").value = localDateText();
    page.lines.reset([]);
  }

  var ORDER_STATUS_TEXT = { APPROVED: "已确认", DRAFT: "草稿" };

  function orderNowText(answer, text, made) {
    return recordNowText(answer, text, made, ORDER_STATUS_TEXT, { APPROVED: "确认" });
  }

  // Saves the form as a new order or over the draft being edited, and confirms it unless
  // `asDraft`.
  function saveOrder(page, asDraft) {
    var body;
    try {
      body = orderBody(page);
    } catch (error) {
      orderFail(error);
      return Promise.resolve();
    }
    var priced = asDraft ? Promise.resolve(true) : zeroPricesAllowed(body.lines.map(function (line) { return line.price_cents; }),
      page.config.docType, page.config.confirmedWhen, "确认");
    return priced.then(function (go) { return go ? sendOrder(page, asDraft, body) : null; });
  }

  function sendOrder(page, asDraft, body) {
    var done;
    var sentKey = entrySentKey(page.config.docType) + (page.editingId ? "." + page.editingId : "");
    var stored = null;
    var gone = null;
    if (page.editingId) {
      var id = page.editingId;
      // A draft this form already stored as it stands is confirmed as stored, its
      // confirmation sent again under its id (see saveDocument).
      var content = keptText(body);
      var store = function () {
        return sendOwn(page, sentKey, "PUT", "/api/documents/" + id, Object.assign({}, body, { version: page.editingVersion }))
          .then(function (answer) {
            var written = writtenVersion(answer);
            if (written !== null) page.editingVersion = written;
            page.editingStored = content;
            return answer;
          });
      };
      // Refused for the version the form's own lost save made: stored again from it, once.
      var storing = !asDraft && page.editingStored === content ? Promise.resolve(null)
        : store().catch(function (error) { return rebaseOnOwnDraftSave(page, error).then(store); });
      done = storing.then(function (answer) {
        if (asDraft) return orderNowText(answer, "订单草稿已保存", "DRAFT");
        return sendKept(sentKey + ".approve", "POST", "/api/documents/" + id + "/approve", { version: page.editingVersion })
          .then(function (approved) { return orderNowText(approved, "订单已确认", "APPROVED"); });
      });
    } else {
      var requestId = keptRequestId(sentKey, body);
      saveOrderDraft(page);
      body.save_as_draft = asDraft;
      body.request_id = requestId;
      done = api("POST", "/api/documents", body, requestId).then(function (answer) {
        if (recordGone(answer)) gone = answer;
        if (answer && (answer.recovered || answer.repeated) && answer.status === "DRAFT") stored = answer.id;
        return savedDocumentText(answer, asDraft ? "已存为草稿：" : "订单已确认：", ORDER_STATUS_TEXT);
      });
    }
    // An order stored as a draft under this form's id, by a save whose answer was lost, is
    // opened for editing and confirmation.
    function openStored(text, opened) {
      return noticeThenReload(text, page.reload).then(function (read) {
        if (!read || !stored) return null;
        return editOrder(page, stored).then(function () { showNotice(opened, "ok"); });
      });
    }
    return done.then(function (text) {
      forgetSent(sentKey);
      forgetSent(sentKey + ".approve");
      // The order a repeat names was deleted or voided since: the form and its local draft
      // stay for the next save, a new submission.
      if (gone) {
        page.dirty = true;
        saveOrderDraft(page);
        showNotice(goneRecordText(gone, "订单"), "error");
        return null;
      }
      resetOrderForm(page);
      return openStored(text, text + "，已打开该草稿，可核对后确认");
    }, function (error) {
      if (error.code !== "DUPLICATE_REQUEST" || page.editingId || !error.answer || !error.answer.doc_id) return orderFail(error);
      forgetSent(sentKey);
      resetOrderForm(page);
      stored = error.answer.doc_id;
      return openStored(error.message, error.message + "：该草稿已打开，核对后点「保存并确认」即可确认");
    });
  }

  function editOrder(page, id) {
    return api("GET", "/api/documents/" + id).then(function (doc) {
      formsDrawn(entrySentKey(page.config.docType) + "." + id);
      page.editingId = id;
      page.editingVersion = doc.version === undefined ? -1 : doc.version;
      page.editingStored = null;
      page.ownSaves = [];
      fillOrderForm(page, doc);
      page.lines.reset(listOf(doc.lines).map(function (line) {
        return { item_id: line.item_id, qty: qtyText(line.qty), price: (Number(line.price_cents || 0) / 100).toFixed(2) };
      }));
      page.dirty = false;
      page.control("cancel-edit").hidden = false;
      page.control("form").scrollIntoView({ behavior: "smooth", block: "start" });
    }, orderFail);
  }

  function closeOrderConvert(page) {
    page.convertingId = 0;
    page.control("convert").hidden = true;
  }

  function convertLineHtml(line, i, item) {
    var closed = !(Number(line.remaining_qty) > 0);
    var disabled = closed ? " disabled" : "";
    return '<tr data-index="' + i + '">' + cell(item ? itemOptionText(item) : line.item_id) + cell(qtyText(line.qty)) +
      cell(qtyText(line.converted_qty)) + cell(qtyText(line.remaining_qty)) +
      '<td><input type="text" class="qty" data-role="convert-qty" value="' + escapeHtml(qtyText(line.remaining_qty)) + '"' + disabled + "></td>" +
      '<td><input type="number" min="0" step="0.01" data-role="convert-price" value="' +
      (Number(line.price_cents || 0) / 100).toFixed(2) + '"' + disabled + "></td></tr>";
  }

  // Opens the panel that converts what remains of a confirmed order into an issue or a
  // receipt.
  function openOrderConvert(page, id) {
    var control = page.control;
    return api("GET", "/api/documents/" + id).then(function (doc) {
      formsDrawn("convert." + id);
      page.convertingId = id;
      page.convertLines = listOf(doc.lines);
      control("convert-source").textContent = doc.doc_no + " · " + (doc.partner ? doc.partner : "未指定" + page.config.partnerLabel);
      control("convert-warehouse").value = String(doc.warehouse_id || "");
      control("convert-date").value = localDateText();
      control("convert-lines").innerHTML = page.convertLines.map(function (line, i) {
        return convertLineHtml(line, i, page.lines.itemById(line.item_id));
      }).join("");
      control("convert").hidden = false;
      control("convert").scrollIntoView({ behavior: "smooth", block: "start" });
    }, orderFail);
  }

  // The lines to convert: those with a quantity above zero; a changed price goes along.
  // Throws on a quantity or price that cannot be read.
  function convertLinesToSend(page) {
    var lines = [];
    var rows = Array.prototype.slice.call(page.control("convert-lines").children);
    for (var i = 0; i < rows.length; i += 1) {
      var qtyInput = role(rows[i], "convert-qty");
      if (qtyInput.disabled) continue;
      var line = page.convertLines[Number(rows[i].getAttribute("data-index"))];
      var qty = parseQty(qtyInput.value, true);
      if (qty === null) throw new Error("数量格式不正确，最多 4 位小数");
      var cents = centsFromText(role(rows[i], "convert-price").value);
      if (!isFinite(cents) || cents < 0) throw new Error("单价必须是不小于 0 的数字");
      if (qty === "0") continue;
      var out = { order_line_id: line.id, qty: qtyDecimal(qty) };
      if (cents !== Number(line.price_cents || 0)) out.price_cents = cents;
      lines.push(out);
    }
    if (!lines.length) throw new Error("请填写要下推的数量");
    return lines;
  }

  // What the 下推 panel sends: its warehouse, date and lines. Throws as convertLinesToSend.
  function convertBody(page) {
    return {
      warehouse_id: Number(page.control("convert-warehouse").value || 0),
      doc_date: page.control("convert-date").value,
      lines: convertLinesToSend(page)
    };
  }

  // The panel's content as sendKept keeps it; undefined when it cannot be sent.
  function convertContent(page) {
    try {
      return ["POST", "/api/documents/" + page.convertingId + "/convert", convertBody(page)];
    } catch (error) {
      return undefined;
    }
  }

  function submitOrderConvert(page) {
    var body;
    try {
      body = convertBody(page);
    } catch (error) {
      return orderFail(error);
    }
    // The panel opened again for the same order and sent with the same content goes under
    // the same id, whatever became of the first one's answer.
    // A sale made at a price of 0 only when its user says so.
    var prices = Array.prototype.map.call(page.control("convert-lines").children, function (tr) {
      var line = page.convertLines[Number(tr.getAttribute("data-index"))];
      var sent = body.lines.filter(function (out) { return out.order_line_id === line.id; })[0];
      return !sent ? null : sent.price_cents !== undefined ? sent.price_cents : Number(line.price_cents || 0);
    });
    var priced = zeroPricesAllowed(prices, page.config.docType, page.config.convertedWhen, page.config.convertAction);
    return priced.then(function (go) { return go ? sendConvert(page, body) : null; });
  }

  function sendConvert(page, body) {
    var sentKey = "convert." + page.convertingId;
    return sendKept(sentKey, "POST", "/api/documents/" + page.convertingId + "/convert", body, true).then(function (answer) {
      forgetSent(sentKey);
      closeOrderConvert(page);
      var no = answer ? answer.doc_no : "";
      var text = answer && answer.recovered ? "本次提交已由服务器保存：" + page.config.convertNotice + no
        : answer && answer.repeated ? "本次下推此前已完成：" + no + (answer.status === "VOIDED" ? "（该单据已作废）" : "")
          : page.config.convertNotice + no;
      return noticeThenReload(text, page.reload);
    }, orderFail);
  }

  // The question, the write and the notice of a row action that changes the order.
  function orderWrite(page, act, id, row) {
    var config = page.config;
    if (act === "confirm") {
      return {
        ask: "确认订单后不可再改单，只能" + config.convertTitle + "或关闭。继续？",
        run: function () { return documentRowWrite("confirm", row, id, "/api/documents/" + id + "/approve", row ? { version: row.version } : {}); },
        notice: "订单已确认"
      };
    }
    if (act === "delete") {
      return {
        ask: "确认删除这张订单草稿？",
        run: function () {
          return api("DELETE", "/api/documents/" + id + (row ? "?version=" + encodeURIComponent(row.version) : "")).then(function (answer) {
            if (page.editingId === id) resetOrderForm(page);
            return answer;
          });
        },
        notice: "订单草稿已删除"
      };
    }
    if (act === "close") {
      return {
        ask: "关闭后订单不能再" + config.convertTitle + "，确认？",
        run: function () { return api("POST", "/api/documents/" + id + "/close"); },
        notice: "订单已关闭"
      };
    }
    return null;
  }

  function orderRowAction(page, act, id) {
    var row = page.list.rowById(id);
    var printPath = "/api/print/render?target_type=DOC&target_key=" + page.config.docType + "&doc_id=" + id;
    if (act === "print") return printTarget(printPath);
    if (act === "pdf") return exportPdfTarget(printPath, row ? row.doc_no : null);
    if (act === "edit") return editOrder(page, id);
    if (act === "convert") return openOrderConvert(page, id);
    var write = orderWrite(page, act, id, row);
    if (!write) return Promise.resolve();
    var priced = act === "confirm" ? storedPricesAllowed(id, page.config.docType, page.config.confirmedWhen, "确认")
      : Promise.resolve(true);
    return priced.then(function (go) { return go && askConfirm(write.ask); }, function (error) {
      orderFail(error);
      return false;
    }).then(function (yes) {
      if (!yes) return undefined;
      return write.run().then(function (answer) {
        return noticeThenReload(doneText(answer, write.notice), page.reload);
      }, orderFail);
    });
  }

  function fillOrderChoices(page, answers) {
    var control = page.control;
    var warehousePairs = activeOnly(answers[0]).map(function (w) { return [w.id, codeNameText(w)]; });
    page.lines.setItems(listOf(answers[1]));
    control("warehouse").innerHTML = optionTags(warehousePairs, control("warehouse").value);
    control("convert-warehouse").innerHTML = optionTags(warehousePairs, control("convert-warehouse").value);
    var select = control("partner");
    var previous = select.value;
    select.innerHTML = '<option value="">不指定</option>' + activeOnly(answers[2]).map(function (p) {
      return '<option value="' + escapeHtml(p.id) + '" data-name="' + escapeHtml(p.name) + '">' + escapeHtml(codeNameText(p)) + "</option>";
    }).join("");
    select.value = previous;
    if (select.selectedIndex < 0) select.value = "";
    if (page.isSales) {
      var salesperson = control("salesperson");
      salesperson.innerHTML = optionTags([["0", "未指定"]].concat(listOf(answers[3]).map(function (e) {
        return [e.id, withInactiveMark(e)];
      })), salesperson.value);
    }
  }

  function reloadOrderPage(page) {
    var lists = [api("GET", "/api/warehouses"), api("GET", "/api/items"), api("GET", page.config.partnerApi)];
    if (page.isSales) lists.push(api("GET", "/api/employees"));
    return Promise.all(lists).then(function (answers) {
      fillOrderChoices(page, answers);
      return page.list.reload();
    }).then(function () {
      if (page.lines.isEmpty()) page.lines.reset([]);
    });
  }

  function saveOrderDraft(page) {
    if (page.editingId || !page.dirty || !draftIsMine(readDraft(page.config.docType))) return;
    writeEntryDraft(page, page.config.docType, orderHeaderFields(page, page.lines.draftLines()), function () { return orderContent(page); });
  }

  // The order the form would send now; undefined when its lines cannot be sent.
  function orderContent(page) {
    try {
      return orderBody(page);
    } catch (error) {
      return undefined;
    }
  }

  function applyOrderDraft(page, draft) {
    var f = draft.form;
    startNewEntry(page);
    restoreEntrySent(page.config.docType, draft);
    page.control("cancel-edit").hidden = true;
    fillOrderForm(page, f);
    // A quantity left empty stays empty: restored, it is asked for again.
    page.lines.reset(listOf(f.lines).map(function (line) {
      var qty = parseQty(line.qty, true);
      var blank = String(line.qty === undefined || line.qty === null ? "" : line.qty).trim() === "";
      return { item_id: line.item_id, qty: blank ? "" : qty === null ? "0" : qtyDecimal(qty), price: line.price };
    }));
    page.dirty = true;
    restoredDraftShown(page, draft);
  }

  var ORDER_BUTTONS = {
    "refresh": function (page) { page.reload().then(function () { return refreshOwnDraftSave(page); }).catch(orderFail); },
    "add-line": function (page) { page.lines.add(null, false); page.dirty = true; },
    "save-draft": function (page) { saveOrder(page, true); },
    "save-confirm": function (page) { saveOrder(page, false); },
    "cancel-edit": resetOrderForm,
    "convert-submit": submitOrderConvert,
    "convert-cancel": closeOrderConvert
  };

  function bindOrderPage(page) {
    var form = page.control("form");
    form.addEventListener("input", function () { page.dirty = true; });
    form.addEventListener("change", function () { page.dirty = true; });
    page.mount.addEventListener("click", function (event) {
      var button = event.target.closest("button");
      if (!button || button.disabled) return;
      var act = button.getAttribute("data-act");
      if (act) {
        var tr = button.closest("tr[data-id]");
        if (tr) orderRowAction(page, act, Number(tr.getAttribute("data-id")));
        return;
      }
      if (page.control("list").contains(button)) return;
      var name = button.getAttribute("data-role");
      if (name === "remove") {
        button.closest("tr").remove();
        page.dirty = true;
      } else if (Object.prototype.hasOwnProperty.call(ORDER_BUTTONS, name)) {
        ORDER_BUTTONS[name](page);
      }
    });
  }

  function orderPage(mount, options) {
    var config = Object.assign({}, ORDER_DEFAULTS, options || {});
    var isSales = config.docType === "SAL_ORDER";
    mount.innerHTML = orderPageHtml(config, isSales);
    var page = newEntryPage(mount, config);
    page.isSales = isSales;
    page.control = function (name) { return role(mount, name); };
    page.convertingId = 0;
    page.convertLines = [];
    page.lines = orderLineTable(page.control("lines"), pricedByUser(config.docType));
    page.list = createDocumentList({ docType: config.docType, mount: page.control("list"), columns: orderListColumns(config, isSales),
      emptyText: config.emptyLabel });
    page.reload = function () { return reloadOrderPage(page); };
    onSubmissionSaved(function (key, kept, answer) {
      if (key !== "convert." + page.convertingId) {
        return putAwayEntryForm(page, key, kept, answer, resetOrderForm, function () { return orderContent(page); }, saveOrderDraft);
      }
      // The panel changed since its send stays open with what it holds, a new submission.
      if (keptHolds(kept, convertContent(page))) {
        closeOrderConvert(page);
      } else {
        forgetSent(key);
        showNotice(keptChangesText(answer), "error");
      }
      page.reload().catch(function (error) { orderFail(error); });
      return true;
    });
    page.control("date").value = localDateText();
    page.control("convert-date").value = localDateText();
    bindOrderPage(page);
    return page.reload().then(function () {
      startDraftTimer(function () { saveOrderDraft(page); });
      return offerLocalDraft(page, config.docType, config.title, function (draft) { applyOrderDraft(page, draft); });
    });
  }

  // ---------------------------------------------------------------------------
  // Dashboard page
  // Today's and this month's sales and profit, the stock value and the largest customer
  // debts, every figure computed by the server.

  function metricCardHtml(caption, cents, note) {
    return '<div class="card"><div class="metric-label">' + escapeHtml(caption) + '</div><div class="metric">' +
      escapeHtml(money(cents)) + '</div><div class="page-sub">' + escapeHtml(note) + "</div></div>";
  }

  function dashboardPage(mount) {
    mount.innerHTML =
      '<div class="page-head"><div><h2>经营看板</h2><div class="page-sub">今日 / 本月按单据日期归属；退货冲减销售额；毛利按出库时的移动加权成本；库存总额取当前结存</div></div>' +
      '<div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="dashboard-grid" data-role="metrics"></div>' +
      '<div class="card"><div class="card-head"><h3>应收欠款 Top 10</h3><span class="page-sub">按客户未核销应收合计降序</span></div>' +
      '<table class="table" data-table="debtors"><thead>' + headRow(["客户", "未核销应收（元）"]) + "</thead><tbody></tbody></table></div>";

    function draw(answer) {
      var d = answer || {};
      var today = d.today || {};
      var month = d.month || {};
      role(mount, "metrics").innerHTML =
        metricCardHtml("今日销售额", today.net_cents, "出库 " + money(today.sales_cents) + "，退货 " + money(today.return_cents)) +
        metricCardHtml("今日毛利", today.profit_cents, "成本 " + money(today.cost_cents)) +
        metricCardHtml("本月销售额", month.net_cents, (d.month_start || "") + " 至 " + (d.as_of || "")) +
        metricCardHtml("本月毛利", month.profit_cents, "成本 " + money(month.cost_cents)) +
        metricCardHtml("库存总额", d.stock_value_cents, "按当前结存金额");
      var debtors = listOf(d.top_debtors);
      mount.querySelector('table[data-table="debtors"] tbody').innerHTML = debtors.length ? debtors.map(function (row) {
        return "<tr>" + cell(row.name) + moneyCell(row.outstanding_cents) + "</tr>";
      }).join("") : emptyRow("暂无应收欠款", 2);
    }

    function load() {
      showNotice("");
      return api("GET", "/api/reports/dashboard").then(draw);
    }

    role(mount, "refresh").addEventListener("click", function () {
      load().catch(function (error) { showNotice(errorText(error), "error"); });
    });
    return load();
  }

  // ---------------------------------------------------------------------------
  // Statement page
  // The account statement of one customer (receivable) or one supplier (payable) over a
  // period, with exports, print and PDF.

  var STATEMENT_SUMMARY_HEAD = ["期初余额（元）", "本期增加（元）", "本期减少（元）", "其中撤销（元）", "期间核销净额（元）", "期末余额（元）"];
  var STATEMENT_LINE_HEAD = ["日期", "类型", "单号", "摘要", "增加（元）", "减少（元）", "余额（元）"];

  function statementPage(mount) {
    mount.innerHTML =
      '<div class="page-head"><div><h2>对账单</h2><div class="page-sub">期初 + 期间单据 − 期间核销 = 期末；只读，金额单位为元</div>' +
      '<div class="page-sub">统计范围：仅统计 v7 迁移之后审核的单据，升级前已审核单据不计入</div></div></div>' +
      '<div class="card filters"><label class="field"><span>方向</span><select data-role="direction">' +
      optionTags([["1", "应收对账单"], ["-1", "应付对账单"]], "1") + "</select></label>" +
      '<label class="field"><span>往来单位</span><select data-role="partner"></select></label>' +
      '<label class="field"><span>期间从</span><input type="date" data-role="from"></label>' +
      '<label class="field"><span>期间到</span><input type="date" data-role="to"></label>' +
      '<div class="page-actions"><button type="button" class="btn primary" data-role="query">查询</button>' +
      exportButtonsHtml("statement", true) + "</div></div>" +
      '<div class="card"><div class="card-head"><h3 data-role="title">往来对账单</h3></div>' +
      '<table class="table" data-table="summary"><thead>' + headRow(STATEMENT_SUMMARY_HEAD) + "</thead><tbody></tbody></table></div>" +
      '<div class="card"><table class="table" data-table="lines"><thead>' + headRow(STATEMENT_LINE_HEAD) +
      "</thead><tbody></tbody></table></div>";

    function control(name) { return role(mount, name); }
    function body(table) { return mount.querySelector('table[data-table="' + table + '"] tbody'); }
    control("from").value = localMonthStart();
    control("to").value = localDateText();

    function direction() { return control("direction").value === "-1" ? "-1" : "1"; }

    function loadPartners() {
      var payable = direction() === "-1";
      return api("GET", payable ? "/api/suppliers" : "/api/customers").then(function (list) {
        var select = control("partner");
        var previous = select.value;
        var prefix = payable ? "S:" : "C:";
        var pairs = activeOnly(list).map(function (record) {
          return [prefix + record.id, (record.code || "") + " " + (record.name || "")];
        });
        select.innerHTML = optionTags(pairs, previous);
        if (pairs.length && !pairs.some(function (pair) { return pair[0] === previous; })) select.value = pairs[0][0];
      });
    }

    function query() {
      return "?partner_key=" + encodeURIComponent(control("partner").value) + "&direction=" + direction() +
        "&from=" + encodeURIComponent(control("from").value) + "&to=" + encodeURIComponent(control("to").value);
    }

    function statementPath() { return "/api/reports/statement" + query(); }

    function draw(answer) {
      var s = answer || {};
      control("title").textContent = (s.partner_name || "未命名往来单位") +
        (Number(s.direction) === -1 ? " 应付对账单" : " 应收对账单");
      var reversed = Number(s.reverse_count || 0) !== 0 ? money(s.reverse_cents) + "（" + s.reverse_count + " 笔）" : "—";
      body("summary").innerHTML = "<tr>" + moneyCell(s.opening_cents) + moneyCell(s.increase_cents) +
        moneyCell(s.decrease_cents) + cell(reversed) + moneyCell(s.settle_net_cents, true) + moneyCell(s.closing_cents) + "</tr>";
      var lines = listOf(s.lines);
      body("lines").innerHTML = lines.length ? lines.map(function (line) {
        function amount(cents) { return Number(cents || 0) === 0 ? cell("—") : moneyCell(cents); }
        return "<tr" + (line.is_reverse ? ' class="reverse-row"' : "") + ">" + cell(line.date) + cell(line.kind_label) +
          cell(line.doc_no) + cell(line.summary) + amount(line.increase_cents) + amount(line.decrease_cents) +
          moneyCell(line.balance_cents) + "</tr>";
      }).join("") : emptyRow("该期间没有发生额", 7);
    }

    // Without any counterparty the tables are emptied and the reason fails the load, so
    // that it shows in the notice line at mount as well.
    function reload() {
      if (!control("partner").value) {
        control("title").textContent = "往来对账单";
        body("summary").innerHTML = "";
        body("lines").innerHTML = "";
        return Promise.reject(new Error("请先在客户或供应商档案中新增往来单位"));
      }
      showNotice("");
      return api("GET", statementPath()).then(draw);
    }

    function shown(promise) {
      return promise.catch(function (error) { showNotice(errorText(error), "error"); });
    }

    mount.addEventListener("change", function (event) {
      var name = event.target.getAttribute("data-role");
      if (name === "direction") shown(loadPartners().then(reload));
      else if (name === "partner") shown(reload());
    });

    mount.addEventListener("click", function (event) {
      var button = event.target.closest("button");
      if (!button || button.disabled) return;
      if (button.getAttribute("data-role") === "query") {
        shown(reload());
        return;
      }
      var format = button.getAttribute("data-export");
      var print = button.getAttribute("data-print");
      if (!format && !print) return;
      if (!control("partner").value) {
        showNotice("请先选择往来单位", "error");
        return;
      }
      if (format) runExport(statementPath() + "&format=" + format, format);
      else if (print === "print") printTarget(reportPrintPath("statement", query()));
      else exportPdfTarget(reportPrintPath("statement", query()), null);
    });

    return loadPartners().then(reload);
  }

  // ---------------------------------------------------------------------------
  // Print template page
  // The stored templates of the print targets, an editor with the paper, texts and columns
  // of one template, and a hint of how the columns fit the paper.

  var PAPER_CHOICES = [["A4", "A4"], ["A5", "A5"], ["241x140", "针式 241×140 mm"], ["241x93", "针式 241×93 mm"], ["CUSTOM", "自定义"]];
  var PAPER_SIZES = { A4: [210, 297], A5: [148, 210], "241x140": [241, 140], "241x93": [241, 93] };
  var PAPER_PRESETS = ["241x140", "241x93"];
  var AUTO_COLUMN_MM = 18;

  function targetValue(type, key) { return type + "|" + key; }

  // The editor's paper choice of a stored template: a CUSTOM paper of a preset's size is
  // that preset again.
  function paperChoiceOf(tmpl) {
    if (tmpl.page_size === "CUSTOM") {
      var preset = PAPER_PRESETS.filter(function (key) {
        return Number(tmpl.paper_width_mm) === PAPER_SIZES[key][0] && Number(tmpl.paper_height_mm) === PAPER_SIZES[key][1];
      })[0];
      return preset || "CUSTOM";
    }
    return tmpl.page_size === "A5" ? "A5" : "A4";
  }

  function mmText(value) { return String(Math.round(value * 100) / 100); }

  // The one-line hint of how the visible columns fit the printable width.
  function layoutHintText(paper) {
    var printable = Math.max(0, paper.width - 2 * paper.margin);
    var table = paper.columns.reduce(function (sum, column) {
      if (!column.visible) return sum;
      var width = Number(column.width_mm) || 0;
      return sum + (width > 0 ? width : AUTO_COLUMN_MM);
    }, 0);
    var over = table - printable;
    var text = "可打印宽 " + mmText(printable) + "mm，当前可见列合计 " + mmText(table) + "mm。";
    if (paper.kind === "CONTINUOUS") {
      text += " 连续纸固定原始尺寸与套打位置，不参与缩放。";
      if (over > 0) text += " 超出 " + mmText(over) + "mm，请调整纸宽或精简列。";
    } else if (paper.scale === "ORIGINAL") {
      text += " 原始尺寸" + (over > 0 ? "，超出 " + mmText(over) + "mm，打印/导出前会提示改横向或精简列。" : "，不会缩放。");
    } else if (over > 0) {
      var scale = Math.max(10, Math.floor(printable * 100 / table));
      var font = (paper.fontSize || 10) * scale / 100;
      text += " 将按 " + scale + "% 缩放，字号约 " + font.toFixed(1) + "pt" +
        (font < 7 ? "，低于 7pt，建议改横向或精简列。" : "。");
    } else {
      text += " 宽度足够，按 100% 输出。";
    }
    if (paper.showPageNo) text += " 页码随打印引擎而定；网络版可在浏览器打印对话框勾选页眉和页脚。";
    return text;
  }

  function copyColumns(columns) {
    return listOf(columns).map(function (column) { return Object.assign({}, column); });
  }

  function templateField(label, inner, extra) {
    return '<label class="field"' + (extra || "") + "><span>" + label + "</span>" + inner + "</label>";
  }

  function templateNumberInput(name, min, max) {
    return '<input type="number" data-role="' + name + '" min="' + min + '" max="' + max + '">';
  }

  function templateCheck(name, label) {
    return '<label class="inline-check"><input type="checkbox" data-role="' + name + '"> ' + label + "</label>";
  }

  // The template's name and code are shown in a box that fits their stored text
  // (textBoxHtml); header and footer, printed line by line, always in a box of several lines.
  var TEMPLATE_TEXT_BOXES = { name: 'data-role="name" maxlength="100"', code: 'data-role="code" maxlength="50"' };

  // The editor's own controls, as the template fills them.
  var TEMPLATE_CONTROLS = ["name", "code", "paper", "orientation", "paper_kind", "scale_mode", "margin_mm", "font_size_pt",
    "paper_width_mm", "paper_height_mm", "header_text", "footer_text", "show_page_no", "is_default", "active"];

  function printTemplatePageHtml() {
    return '<div class="page-head"><div><h2>打印模板</h2><div class="page-sub">模板只保存纸张、页眉页脚与列显示；列来自目标注册表，每个目标可设一个默认模板</div></div>' +
      '<div class="page-actions"><select data-role="filter"></select>' +
      '<button type="button" class="btn primary" data-role="new">新建模板</button>' +
      '<button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="card" data-role="editor" hidden><div class="card-head"><h3 data-role="editor-title"></h3>' +
      '<button type="button" class="btn small" data-role="reset-columns">从内置默认复制列</button></div>' +
      '<div class="grid-form">' +
      templateField("名称", '<input type="text" ' + TEMPLATE_TEXT_BOXES.name + ">") +
      templateField("编码", '<input type="text" ' + TEMPLATE_TEXT_BOXES.code + ">") +
      templateField("目标", '<select data-role="target"></select>') +
      templateField("纸张", '<select data-role="paper">' + optionTags(PAPER_CHOICES, "A4") + "</select>") +
      templateField("方向", '<select data-role="orientation">' + optionTags([["PORTRAIT", "纵向"], ["LANDSCAPE", "横向"]], "PORTRAIT") + "</select>") +
      templateField("纸张类别", '<select data-role="paper_kind">' + optionTags([["SHEET", "单页纸"], ["CONTINUOUS", "连续纸（针式）"]], "SHEET") + "</select>") +
      templateField("缩放", '<select data-role="scale_mode">' + optionTags([["FIT_WIDTH", "按纸宽自适应"], ["ORIGINAL", "原始尺寸"]], "FIT_WIDTH") + "</select>") +
      templateField("页边距（mm）", templateNumberInput("margin_mm", 0, 50)) +
      templateField("字号（pt）", templateNumberInput("font_size_pt", 6, 24)) +
      templateField("纸张宽（mm）", templateNumberInput("paper_width_mm", 1, 1000), ' data-role="size-field"') +
      templateField("纸张高（mm）", templateNumberInput("paper_height_mm", 1, 1000), ' data-role="size-field"') +
      templateField("页眉文本", '<textarea class="text-lines" rows="2" data-role="header_text" maxlength="500" ' +
        'placeholder="可用 {title} {date} {doc_no} 等占位符"></textarea>') +
      templateField("页脚文本", '<textarea class="text-lines" rows="2" data-role="footer_text" maxlength="500" ' +
        'placeholder="纯文本，打印时按占位符替换"></textarea>') +
      '<div class="field">' + templateCheck("show_page_no", "显示页码") + templateCheck("is_default", "设为该目标默认") +
      templateCheck("active", "启用") + "</div>" +
      '</div><p class="field-hint" data-role="hint"></p><div class="print-columns" data-role="columns"></div>' +
      '<div class="form-actions"><button type="button" class="btn primary" data-role="save">保存</button>' +
      '<button type="button" class="btn" data-role="cancel">取消</button></div></div>' +
      '<div class="card"><table class="table" data-table="templates"><thead>' +
      headRow(["名称", "编码", "目标", "默认", "状态", "版本", "更新时间", "操作"]) + "</thead><tbody></tbody></table></div>";
  }

  function findPrintTarget(page, value) {
    return page.targets.filter(function (t) { return targetValue(t.type, t.key) === value; })[0] || null;
  }

  function builtinColumns(target) {
    return target && target.builtin ? copyColumns(target.builtin.columns) : [];
  }

  function targetOptionsHtml(targets, selected) {
    return [["DOC", "单据"], ["REPORT", "报表"]].map(function (group) {
      var inGroup = targets.filter(function (t) { return t.type === group[0]; });
      if (!inGroup.length) return "";
      return '<optgroup label="' + group[1] + '">' + optionTags(inGroup.map(function (t) {
        return [targetValue(t.type, t.key), t.name];
      }), selected) + "</optgroup>";
    }).join("");
  }

  function fillTargetFilter(page) {
    var filter = page.control("filter");
    var previous = filter.value;
    filter.innerHTML = optionTags([["", "全部目标"]], previous) + targetOptionsHtml(page.targets, previous);
    if (previous && !findPrintTarget(page, previous)) filter.value = "";
  }

  function templateRowHtml(t, target) {
    return '<tr data-id="' + escapeHtml(t.id) + '">' + cell(t.name) + cell(t.code) +
      cell(target ? target.name : t.target_type + "/" + t.target_key) + cell(t.is_default ? "是" : "—") +
      cell(t.active ? "启用" : "停用") + cell(t.version) + cell(t.updated_at) +
      '<td class="actions"><button type="button" class="link" data-action="edit">编辑</button> ' +
      (t.is_default ? "" : '<button type="button" class="link" data-action="default">设为默认</button> ') +
      '<button type="button" class="link danger" data-action="delete">删除</button></td></tr>';
  }

  function drawTemplateList(page) {
    var filter = page.control("filter").value;
    var shown = page.templates.filter(function (t) { return !filter || targetValue(t.target_type, t.target_key) === filter; });
    page.mount.querySelector('table[data-table="templates"] tbody').innerHTML = shown.length ? shown.map(function (t) {
      return templateRowHtml(t, findPrintTarget(page, targetValue(t.target_type, t.target_key)));
    }).join("") : emptyRow("还没有模板，点「新建模板」时会从内置默认复制一份", 8);
  }

  function loadTemplateList(page) {
    return api("GET", "/api/print-templates").then(function (list) {
      page.templates = listOf(list);
      drawTemplateList(page);
    });
  }

  // The editor's paper as [width, height] in mm, turned for landscape.
  function editorPaperSize(control) {
    var choice = control("paper").value;
    var size = PAPER_SIZES[choice] || [Number(control("paper_width_mm").value) || 210, Number(control("paper_height_mm").value) || 297];
    return control("orientation").value === "LANDSCAPE" ? [size[1], size[0]] : size;
  }

  function updateLayoutHint(page) {
    var control = page.control;
    control("hint").textContent = layoutHintText({
      width: editorPaperSize(control)[0],
      margin: Number(control("margin_mm").value) || 0,
      kind: control("paper_kind").value,
      scale: control("scale_mode").value,
      fontSize: Number(control("font_size_pt").value) || 10,
      showPageNo: control("show_page_no").checked,
      columns: page.columns
    });
  }

  // A preset paper fixes the size and makes the paper continuous; only a custom paper shows
  // its size fields.
  function applyPaperRule(page) {
    var control = page.control;
    var choice = control("paper").value;
    if (PAPER_PRESETS.indexOf(choice) >= 0) {
      control("paper_width_mm").value = PAPER_SIZES[choice][0];
      control("paper_height_mm").value = PAPER_SIZES[choice][1];
      control("paper_kind").value = "CONTINUOUS";
    } else if (choice !== "CUSTOM") {
      control("paper_kind").value = "SHEET";
    }
    Array.prototype.forEach.call(page.mount.querySelectorAll('[data-role="size-field"]'), function (el) {
      el.hidden = choice !== "CUSTOM";
    });
    updateLayoutHint(page);
  }

  function templateColumnsHtml(columns, labels) {
    return '<table class="table"><thead>' +
      headRow(["显示", "列", "宽度（mm，0 自动）", "对齐", "字号（0 跟随）", "加粗", "排序"]) + "</thead><tbody>" +
      columns.map(function (column, index) {
        return '<tr data-index="' + index + '"><td><input type="checkbox" data-col="visible"' + (column.visible ? " checked" : "") + "></td>" +
          "<td>" + escapeHtml(labels[column.column_key] || column.column_key) + '<div class="page-sub">' + escapeHtml(column.column_key) + "</div></td>" +
          '<td><input type="number" data-col="width_mm" min="0" max="500" value="' + escapeHtml(column.width_mm || 0) + '"></td>' +
          '<td><select data-col="align">' + optionTags([["LEFT", "左"], ["CENTER", "中"], ["RIGHT", "右"]], column.align || "LEFT") + "</select></td>" +
          '<td><input type="number" data-col="font_size_pt" min="0" max="24" value="' + escapeHtml(column.font_size_pt || 0) + '"></td>' +
          '<td><input type="checkbox" data-col="bold"' + (column.bold ? " checked" : "") + "></td>" +
          '<td><button type="button" class="link" data-move="-1"' + (index === 0 ? " disabled" : "") + ">上移</button> " +
          '<button type="button" class="link" data-move="1"' + (index === columns.length - 1 ? " disabled" : "") + ">下移</button></td></tr>";
      }).join("") + "</tbody></table>";
  }

  function drawTemplateColumns(page) {
    var box = page.control("columns");
    if (!page.columns.length) {
      box.innerHTML = '<p class="empty">请先选择打印目标</p>';
      updateLayoutHint(page);
      return;
    }
    var target = findPrintTarget(page, page.control("target").value);
    var labels = {};
    listOf(target && target.columns).forEach(function (c) { labels[c.key] = c.label; });
    box.innerHTML = templateColumnsHtml(page.columns, labels);
    updateLayoutHint(page);
  }

  // Reads the column table back into the column list.
  function readTemplateColumns(page) {
    Array.prototype.forEach.call(page.control("columns").querySelectorAll("tr[data-index]"), function (tr) {
      var column = page.columns[Number(tr.getAttribute("data-index"))];
      if (!column) return;
      column.visible = tr.querySelector('[data-col="visible"]').checked;
      column.width_mm = Number(tr.querySelector('[data-col="width_mm"]').value) || 0;
      column.align = tr.querySelector('[data-col="align"]').value;
      column.font_size_pt = Number(tr.querySelector('[data-col="font_size_pt"]').value) || 0;
      column.bold = tr.querySelector('[data-col="bold"]').checked;
    });
  }

  // Opens the editor on a stored template, or on a new one for the filtered target (else
  // the first) with its built-in columns.
  function openTemplateEditor(page, tmpl) {
    var control = page.control;
    var stored = Boolean(tmpl);
    var t = tmpl || {};
    formsDrawn("template." + (stored ? tmpl.id : "new"));
    page.editing = stored ? tmpl : null;
    control("editor-title").textContent = stored ? "编辑模板" : "新建模板";
    page.editor.hidden = false;
    var targets = page.targets;
    var target = stored ? targetValue(t.target_type, t.target_key)
      : control("filter").value || (targets.length ? targetValue(targets[0].type, targets[0].key) : "");
    var select = control("target");
    select.innerHTML = targetOptionsHtml(targets, target);
    select.value = target;
    select.disabled = stored;
    Object.keys(TEMPLATE_TEXT_BOXES).forEach(function (name) {
      placeTextBox(control(name), TEMPLATE_TEXT_BOXES[name], t[name] || "");
    });
    control("paper").value = stored ? paperChoiceOf(t) : "A4";
    control("orientation").value = t.orientation === "LANDSCAPE" ? "LANDSCAPE" : "PORTRAIT";
    control("margin_mm").value = stored ? (t.margin_mm === undefined || t.margin_mm === null ? "" : t.margin_mm) : 12;
    control("font_size_pt").value = stored ? (t.font_size_pt || "") : 10;
    control("paper_width_mm").value = stored ? (t.paper_width_mm || 0) : 0;
    control("paper_height_mm").value = stored ? (t.paper_height_mm || 0) : 0;
    control("header_text").value = t.header_text || "";
    control("footer_text").value = t.footer_text || "";
    control("show_page_no").checked = stored ? Boolean(t.show_page_no) : true;
    control("is_default").checked = stored ? Boolean(t.is_default) : false;
    control("active").checked = stored ? t.active !== false : true;
    page.columns = stored ? copyColumns(t.columns) : builtinColumns(findPrintTarget(page, target));
    applyPaperRule(page);
    if (stored) {
      control("paper_kind").value = t.paper_kind === "CONTINUOUS" ? "CONTINUOUS" : "SHEET";
      control("scale_mode").value = t.scale_mode === "ORIGINAL" ? "ORIGINAL" : "FIT_WIDTH";
    } else {
      control("scale_mode").value = "FIT_WIDTH";
    }
    drawTemplateColumns(page);
    noteShownTexts(page.editor);
    page.shown = editorState(page);
    if (typeof page.editor.scrollIntoView === "function") page.editor.scrollIntoView({ block: "nearest" });
  }

  // What the editor shows: each control's value and the column list.
  function editorState(page) {
    var values = {};
    TEMPLATE_CONTROLS.forEach(function (name) {
      var el = page.control(name);
      values[name] = el.type === "checkbox" ? el.checked : el.value;
    });
    return { values: values, columns: JSON.stringify(page.columns) };
  }

  // A column's settings as the editor sends them.
  var COLUMN_SETTINGS = {
    visible: Boolean,
    width_mm: function (value) { return Number(value) || 0; },
    align: function (value) { return value || "LEFT"; },
    font_size_pt: function (value) { return Number(value) || 0; },
    bold: Boolean
  };

  function columnKeys(columns) {
    return columns.map(function (column) { return column.column_key; }).join("\n");
  }

  function columnByKey(columns, key) {
    return columns.filter(function (column) { return column.column_key === key; })[0] || null;
  }

  // Three-way merge of the column list: `base` as the editor opened, `mine` as its user left
  // it, `stored` as saved now. A setting its user did not change is taken as stored; one
  // its user changed is kept, unless the stored template changed it too: then it shows as
  // stored and its column's key is listed in `clashes`. The order likewise: the user's when
  // only the user reordered the columns, else the stored one (`orderClash` when both did).
  // Answers {columns, clashes, orderClash}.
  function mergeTemplateColumns(base, mine, stored) {
    var clashes = [];
    var baseOrder = columnKeys(base);
    var ownOrder = columnKeys(mine) !== baseOrder;
    var storedOrder = columnKeys(stored) !== baseOrder;
    var order = ownOrder && !storedOrder ? mine : stored;
    var columns = order.map(function (column) {
      var key = column.column_key;
      var was = columnByKey(base, key);
      var own = columnByKey(mine, key);
      var now = columnByKey(stored, key);
      if (!was || !own || !now) return Object.assign({}, column);
      var merged = Object.assign({}, now);
      var clashed = false;
      Object.keys(COLUMN_SETTINGS).forEach(function (name) {
        var read = COLUMN_SETTINGS[name];
        if (read(own[name]) === read(was[name])) return;
        if (read(now[name]) === read(was[name])) merged[name] = own[name];
        else if (read(now[name]) !== read(own[name])) clashed = true;
      });
      if (clashed) clashes.push(key);
      return merged;
    });
    return { columns: columns, clashes: clashes, orderClash: ownOrder && storedOrder && columnKeys(mine) !== columnKeys(stored) };
  }

  // The caption of an editor control, as its user reads it beside the control.
  function editorCaption(el) {
    var label = el.closest("label");
    var caption = label && label.querySelector("span");
    return (caption || label || el).textContent.trim();
  }

  // A box of the editor whose stored value is shown instead of what its user typed
  // (`typed`): its caption and, for a box typed in, the text, so that it is not lost.
  function clashedBoxWords(el, typed) {
    var words = "「" + editorCaption(el) + "」";
    return el.type === "checkbox" || el.tagName === "SELECT" ? words : words + "（你输入的「" + typed + "」）";
  }

  // After the list was read again, an editor open on a template changed meanwhile takes
  // the template as stored now as its base (its version): each box and each column setting
  // its user did not change since the editor opened shows as stored now, its user's change
  // is kept where the stored template left that one as it was, and where both changed one
  // the stored value is shown and named in the notice. `own`: the template as an earlier
  // save of this editor, whose answer was lost, stored it: the user's typing goes on from
  // it, and what that save changed is the user's, not another person's. A template gone
  // meanwhile closes the editor. Answers the clashes named, or null when nothing changed.
  function rebaseTemplateEditor(page, own) {
    var editing = page.editing;
    if (!editing || page.editor.hidden) return null;
    var stored = page.templates.filter(function (t) { return String(t.id) === String(editing.id); })[0];
    if (!stored) {
      closeTemplateEditor(page);
      showNotice("正在编辑的模板已被删除", "error");
      return null;
    }
    if (stored.version === editing.version) return null;
    readTemplateColumns(page);
    var shown = page.shown;
    var now = editorState(page);
    var ownColumns = page.columns;
    if (own) {
      openTemplateEditor(page, own);
      shown = page.shown;
    }
    openTemplateEditor(page, stored);
    var theirs = page.shown;
    var control = page.control;
    var clashes = [];
    TEMPLATE_CONTROLS.forEach(function (name) {
      if (now.values[name] === shown.values[name]) return;
      var el = control(name);
      if (theirs.values[name] !== shown.values[name]) {
        if (theirs.values[name] !== now.values[name]) clashes.push(clashedBoxWords(el, now.values[name]));
        return;
      }
      if (el.type === "checkbox") el.checked = now.values[name];
      else el.value = now.values[name];
    });
    Array.prototype.forEach.call(page.mount.querySelectorAll('[data-role="size-field"]'), function (el) {
      el.hidden = control("paper").value !== "CUSTOM";
    });
    var merged = mergeTemplateColumns(JSON.parse(shown.columns), ownColumns, page.columns);
    page.columns = merged.columns;
    drawTemplateColumns(page);
    var target = findPrintTarget(page, control("target").value);
    merged.clashes.forEach(function (key) {
      var column = listOf(target && target.columns).filter(function (c) { return c.key === key; })[0];
      clashes.push("「" + (column ? column.label : key) + "」列");
    });
    if (merged.orderClash) clashes.push("列的顺序");
    var updated = own ? "已按模板现在保存的内容（含你此前已保存的修改）更新编辑器" : "已按模板现在保存的内容更新编辑器";
    showNotice(clashes.length
      ? updated + "：" + clashes.join("、") + "在" + (own ? "你此前保存" : "编辑器打开") + "后也被他人修改，已显示现在保存的值；" +
        "你的其余改动已保留，请核对后保存"
      : updated + "，你的改动已保留，请核对后保存", "ok");
    return clashes;
  }

  // The template as the latest earlier save of the open editor whose answer was lost
  // stored it, asked of the server; null when none of them is known to be stored. A save
  // the editor already went on from (its version no later than the one the editor holds)
  // is no longer its base: the editor shows what came after it, and a change since is
  // another person's.
  function ownTemplateSave(page) {
    var editing = page.editing;
    if (!editing) return Promise.resolve(null);
    return ownSavedAnswer(page, function (answer) {
      return String(answer.id) === String(editing.id) && Number(answer.version) > Number(editing.version);
    });
  }

  // Reads the list again and rebases the open editor on the template as stored now, on
  // its own earlier save where that is known to be stored (see rebaseTemplateEditor).
  // Resolves the clashes named (null when nothing changed).
  function refreshTemplateEditor(page) {
    return Promise.all([loadTemplateList(page), ownTemplateSave(page)]).then(function (read) {
      return rebaseTemplateEditor(page, read[1]);
    });
  }

  function closeTemplateEditor(page) {
    page.editor.hidden = true;
    page.editing = null;
    page.ownSaves = [];
  }

  // Texts its user left as shown are sent as stored.
  function templateBody(page) {
    var control = page.control;
    var stored = page.editing || {};
    var choice = control("paper").value;
    var preset = PAPER_PRESETS.indexOf(choice) >= 0;
    var target = control("target").value;
    var cut = target.indexOf("|");
    return {
      name: boxText(control("name"), stored.name),
      code: boxText(control("code"), stored.code),
      target_type: target.slice(0, cut),
      target_key: target.slice(cut + 1),
      page_size: preset ? "CUSTOM" : choice,
      orientation: control("orientation").value,
      paper_kind: control("paper_kind").value,
      scale_mode: control("scale_mode").value,
      paper_width_mm: preset ? PAPER_SIZES[choice][0] : Number(control("paper_width_mm").value) || 0,
      paper_height_mm: preset ? PAPER_SIZES[choice][1] : Number(control("paper_height_mm").value) || 0,
      margin_mm: Number(control("margin_mm").value) || 0,
      font_size_pt: control("font_size_pt").value === "" ? 10 : Number(control("font_size_pt").value) || 0,
      header_text: untrimmedBoxText(control("header_text"), stored.header_text),
      footer_text: untrimmedBoxText(control("footer_text"), stored.footer_text),
      show_page_no: control("show_page_no").checked,
      is_default: control("is_default").checked,
      active: control("active").checked,
      columns: page.columns.map(function (column) {
        return {
          column_key: column.column_key,
          visible: Boolean(column.visible),
          width_mm: Number(column.width_mm) || 0,
          font_size_pt: Number(column.font_size_pt) || 0,
          align: column.align || "LEFT",
          bold: Boolean(column.bold)
        };
      })
    };
  }

  function saveTemplate(page) {
    readTemplateColumns(page);
    if (!findPrintTarget(page, page.control("target").value)) {
      showNotice("请选择打印目标", "error");
      return Promise.resolve();
    }
    var payload = templateBody(page);
    if (!payload.name || !payload.code) {
      showNotice("请填写模板名称与编码", "error");
      return Promise.resolve();
    }
    var stored = page.editing;
    var sentKey = "template." + (stored ? stored.id : "new");
    var saved = stored
      ? sendOwn(page, sentKey, "PUT", "/api/print-templates/" + stored.id, Object.assign(payload, { version: stored.version }))
      : sendKept(sentKey, "POST", "/api/print-templates", payload);
    return saved.then(function (answer) {
      forgetSent(sentKey);
      closeTemplateEditor(page);
      return noticeThenReload(doneText(answer, stored ? "模板已保存" : "模板已创建"), function () { return loadTemplateList(page); });
    }).catch(function (error) {
      // Refused as changed meanwhile by this editor's own earlier save: the editor goes on
      // from that save and saves again, unless another person changed what its user did.
      if (error && error.code === "VERSION_CONFLICT" && stored && !page.rebasing) {
        return ownTemplateSave(page).then(function (own) {
          if (!own) throw error;
          return loadTemplateList(page).then(function () {
            var clashes = rebaseTemplateEditor(page, own);
            if (!clashes || clashes.length) return null;
            page.rebasing = true;
            return saveTemplate(page).then(function () { page.rebasing = false; }, function () { page.rebasing = false; });
          });
        });
      }
      throw error;
    }).catch(function (error) {
      showNotice(errorText(error), "error");
      // A template gone meanwhile leaves the list: it shows the templates as they are now.
      if (error && error.status === 404) loadTemplateList(page).catch(function () { /* the notice stays */ });
    });
  }

  function templateAction(page, action, tmpl) {
    if (action === "edit") {
      page.ownSaves = [];
      openTemplateEditor(page, tmpl);
      return Promise.resolve();
    }
    if (action === "default") {
      return api("POST", "/api/print-templates/" + tmpl.id + "/default").then(function () {
        return noticeThenReload("已设为默认模板", function () { return loadTemplateList(page); });
      });
    }
    return askConfirm("确认删除模板「" + tmpl.name + "」？删除后该目标回退到内置默认。").then(function (ok) {
      if (!ok) return null;
      return api("DELETE", "/api/print-templates/" + tmpl.id).then(function () {
        if (page.editing && String(page.editing.id) === String(tmpl.id)) closeTemplateEditor(page);
        return noticeThenReload("模板已删除", function () { return loadTemplateList(page); });
      });
    });
  }

  // The editor follows its inputs: the paper rule, a new template's target columns, the
  // column table and the layout hint; 上移 / 下移 reorder the columns.
  function bindTemplateEditor(page) {
    var control = page.control;
    function syncHint(event) {
      if (event.target.closest('[data-role="columns"]')) readTemplateColumns(page);
      updateLayoutHint(page);
    }
    function useBuiltinColumns() {
      page.columns = builtinColumns(findPrintTarget(page, control("target").value));
      drawTemplateColumns(page);
    }
    control("save").addEventListener("click", function () { saveTemplate(page); });
    control("cancel").addEventListener("click", function () { closeTemplateEditor(page); });
    control("reset-columns").addEventListener("click", function () {
      useBuiltinColumns();
      showNotice("已按内置默认重置列", "ok");
    });
    page.editor.addEventListener("input", syncHint);
    page.editor.addEventListener("change", function (event) {
      var name = event.target.getAttribute("data-role");
      if (name === "paper") applyPaperRule(page);
      else if (name === "target" && !page.editing) useBuiltinColumns();
      else syncHint(event);
    });
    control("columns").addEventListener("click", function (event) {
      var button = event.target.closest("button[data-move]");
      if (!button || button.disabled) return;
      readTemplateColumns(page);
      var columns = page.columns;
      var index = Number(button.closest("tr").getAttribute("data-index"));
      var other = index + Number(button.getAttribute("data-move"));
      if (other < 0 || other >= columns.length) return;
      var moved = columns[index];
      columns[index] = columns[other];
      columns[other] = moved;
      drawTemplateColumns(page);
    });
  }

  // `page` holds the print targets, the stored templates, the template being edited (null
  // for a new one) and the editor's column list.
  function printTemplatePage(mount) {
    mount.innerHTML = printTemplatePageHtml();
    var control = function (name) { return role(mount, name); };
    var page = { mount: mount, control: control, editor: control("editor"), targets: [], templates: [], editing: null, columns: [] };
    function shown(error) { showNotice(errorText(error), "error"); }
    control("filter").addEventListener("change", function () { drawTemplateList(page); });
    control("new").addEventListener("click", function () {
      page.ownSaves = [];
      openTemplateEditor(page, null);
    });
    control("refresh").addEventListener("click", function () {
      refreshTemplateEditor(page).catch(shown);
    });
    // The editor's save found stored: an editor holding what it sent is put away; one its
    // user changed since goes on from that save, keeping the change.
    onSubmissionSaved(function (key, kept, answer) {
      var editing = page.editing;
      if (!editing || page.editor.hidden || key !== "template." + editing.id || !answer) return false;
      readTemplateColumns(page);
      var content = ["PUT", "/api/print-templates/" + editing.id, Object.assign(templateBody(page), { version: editing.version })];
      if (keptHolds(kept, content)) {
        closeTemplateEditor(page);
        loadTemplateList(page).catch(shown);
      } else {
        loadTemplateList(page).then(function () { rebaseTemplateEditor(page, answer); }).catch(shown);
      }
      return true;
    });
    bindTemplateEditor(page);
    mount.querySelector('table[data-table="templates"]').addEventListener("click", function (event) {
      var button = event.target.closest("button[data-action]");
      var tr = event.target.closest("tr[data-id]");
      if (!button || !tr) return;
      var tmpl = page.templates.filter(function (t) { return String(t.id) === tr.getAttribute("data-id"); })[0];
      if (!tmpl) return;
      templateAction(page, button.getAttribute("data-action"), tmpl).catch(function (error) {
        shown(error);
        if (listIsStale(error)) loadTemplateList(page).catch(function () { /* the notice stays */ });
      });
    });
    return api("GET", "/api/print/targets").then(function (list) {
      page.targets = listOf(list);
      fillTargetFilter(page);
      return loadTemplateList(page);
    });
  }

  // ---------------------------------------------------------------------------
  // Stock page
  // Current balances, the newest stock ledger rows the server sends, and the read-only cost
  // check with cost-adjustment drafts for amount-only differences.

  var STOCK_DIRECTIONS = [["", "全部方向"], ["in", "仅入库"], ["out", "仅出库"]];

  function stockPage(mount) {
    var differences = [];

    mount.innerHTML =
      '<div class="page-head"><div><h2>库存</h2><div class="page-sub">余额由库存流水派生；流水只增不改</div></div>' +
      '<div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="card"><div class="card-head"><h3>库存余额</h3></div>' +
      '<table class="table" data-table="balances"><thead>' + headRow(["商品编码", "商品名称", "仓库", "数量", "金额（元）"]) +
      "</thead><tbody></tbody></table></div>" +
      '<div class="card"><div class="card-head"><h3>库存流水</h3><select data-role="direction">' + optionTags(STOCK_DIRECTIONS, "") +
      '</select></div><table class="table" data-table="ledger"><thead>' +
      headRow(["时间", "类型", "单据号", "商品", "仓库", "数量", "金额（元）"]) + "</thead><tbody></tbody></table></div>" +
      '<div class="card"><div class="card-head"><h3>成本重算核对</h3>' +
      '<button type="button" class="btn small" data-role="check">开始核对</button></div>' +
      '<p class="page-sub">按库存流水重放移动加权平均，与当前账面结存比对；只读，不修改任何数据</p>' +
      '<p class="field-hint" data-role="check-summary"></p><div data-role="check-result"></div></div>';

    function body(table) { return mount.querySelector('table[data-table="' + table + '"] tbody'); }

    function drawBalances(rows) {
      body("balances").innerHTML = rows.length ? rows.map(function (row) {
        return "<tr>" + cell(row.item_code) + textCell(row.item_name) + cell(row.warehouse_name) + qtyCell(row.qty) +
          moneyCell(row.amount_cents) + "</tr>";
      }).join("") : emptyRow("暂无库存", 5);
    }

    function drawLedger(rows) {
      var direction = role(mount, "direction").value;
      var shown = rows.filter(function (row) {
        var qty = Number(row.qty);
        return direction === "in" ? qty > 0 : direction === "out" ? qty < 0 : true;
      });
      body("ledger").innerHTML = shown.length ? shown.map(function (row) {
        return "<tr>" + cell(row.biz_time) + cell(row.biz_type_label || bizTypeText(row.biz_type)) + cell(row.doc_no) +
          cell((row.item_code || "") + " " + (row.item_name || "")) + cell(row.warehouse_name) + qtyCell(row.qty) +
          moneyCell(row.amount_cents) + "</tr>";
      }).join("") : emptyRow("暂无流水", 7);
    }

    function load() {
      return Promise.all([api("GET", "/api/stock/balances"), api("GET", "/api/stock/ledger")]).then(function (answers) {
        drawBalances(listOf(answers[0]));
        drawLedger(listOf(answers[1]));
      });
    }

    function drawCheck(result) {
      var r = result || {};
      differences = listOf(r.differences);
      role(mount, "check-summary").textContent = "读取 " + r.ledger_rows + " 条流水，核对 " + r.item_count + " 个商品/仓库组合，" +
        "差异 " + r.difference_count + " 条（数量差异 " + r.qty_difference_count + " 条）";
      var box = role(mount, "check-result");
      if (!differences.length) {
        box.innerHTML = '<p class="empty">账面结存与重算结果一致</p>';
        return;
      }
      var writer = can("document.write");
      box.innerHTML = '<table class="table" data-table="differences"><thead>' +
        headRow(["商品", "仓库", "账面数量", "重算数量", "数量差", "账面金额（元）", "重算金额（元）", "金额差（元）", "处理"]) +
        "</thead><tbody>" + differences.map(function (d, index) {
          var qtyDiff = qtyText(d.qty_diff);
          var action = qtyDiff !== "0" ? "请用盘点单"
            : writer ? '<button type="button" class="btn small" data-draft="' + index + '">生成调整草稿</button>' : "";
          return "<tr>" + cell((d.item_code || "") + " " + (d.item_name || "")) + cell(d.warehouse_name) +
            qtyCell(d.book_qty) + qtyCell(d.replay_qty) + cell(qtyDiff, qtyDiff !== "0") +
            moneyCell(d.book_amount_cents) + moneyCell(d.replay_amount_cents) +
            cell(money(d.amount_diff_cents), Number(d.amount_diff_cents) !== 0) + "<td>" + action +
            (d.note ? '<p class="field-hint" data-role="earlier-adjustment">' + escapeHtml(d.note) + "</p>" : "") + "</td></tr>";
        }).join("") + "</tbody></table>";
    }

    // A difference's draft goes under one request id while the page does not know what
    // became of it: clicked again after a lost answer the server answers the draft made
    // then instead of making another. A difference that changed is another one. When the
    // draft made then was deleted since, a new one is made.
    function makeDraft(d) {
      var body = { lines: [{ item_id: d.item_id, warehouse_id: d.warehouse_id, reason: "成本重算差异" }] };
      var key = "cost-adjust." + d.item_id + "." + d.warehouse_id;
      function send() {
        var id = keptRequestId(key, [body, d.book_qty, d.book_amount_cents, d.replay_amount_cents]);
        return api("POST", "/api/cost-adjustments/drafts", Object.assign({}, body, { request_id: id }), id);
      }
      function again(gone) {
        return send().then(function (made) { return Object.assign({}, made, { goneBefore: gone }); });
      }
      return send().then(function (answer) {
        return recordGone(answer) ? again(answer) : answer;
      }, function (error) {
        if (error.code !== "REQUEST_RECORD_GONE" && error.code !== "REQUEST_UNDONE_BY_RESTORE") throw error;
        return again({ status: "DELETED" });
      }).then(function (answer) {
        var text = savedDocumentText(answer, "已生成成本调整草稿 ", DOC_STATUS_TEXT);
        if (answer.goneBefore) {
          var gone = answer.goneBefore;
          text = "此前生成的草稿" + (gone.doc_no ? " " + gone.doc_no : "") + " 已" + (gone.status === "VOIDED" ? "作废" : "被删除") + "，" + text;
        }
        showNotice(text, "ok");
      });
    }

    function shown(promise) {
      return promise.catch(function (error) { showNotice(errorText(error), "error"); });
    }

    role(mount, "refresh").addEventListener("click", function () { shown(load()); });
    role(mount, "direction").addEventListener("change", function () { shown(load()); });
    role(mount, "check").addEventListener("click", function () {
      shown(api("GET", "/api/stock/cost-recalc").then(drawCheck));
    });
    role(mount, "check-result").addEventListener("click", function (event) {
      var button = event.target.closest("button[data-draft]");
      if (!button) return;
      var d = differences[Number(button.getAttribute("data-draft"))];
      if (d) shown(makeDraft(d));
    });

    return load();
  }

  // ---------------------------------------------------------------------------
  // User page
  // The accounts, and for "user.write" creating, editing, password resets, activation and
  // deletion; the built-in administrator keeps its name, role and state.

  var USER_ROLES = [["admin", "管理员"], ["operator", "操作员"], ["viewer", "只读"]];
  var BUILTIN_ADMIN_LOCK = "内置管理员不能停用、删除或降级";

  function roleLabel(code) {
    var found = USER_ROLES.filter(function (pair) { return pair[0] === code; })[0];
    return found ? found[1] : code;
  }

  // The roles offered for an account: a role unknown to the page stays offered as its code,
  // so that saving other changes never turns it into the first role of the list.
  function roleChoices(current) {
    var known = USER_ROLES.some(function (pair) { return pair[0] === current; });
    return known || !current ? USER_ROLES : USER_ROLES.concat([[current, current]]);
  }

  function isBuiltinAdmin(row) { return Boolean(row) && row.username === "admin"; }

  function userPage(mount, ui) {
    var writable = ui.can("user.write");
    var rows = [];
    var mode = "";
    var current = null;

    mount.innerHTML =
      '<div class="page-head"><div><h2>用户</h2><div class="page-sub">账号、角色与口令。内置管理员 admin 不能改名、停用、删除或降级。</div></div>' +
      '<div class="page-actions">' + (writable ? '<button type="button" class="btn primary" data-role="new">新建用户</button>' : "") +
      "</div></div>" +
      '<div class="card" data-role="form-card" hidden><div class="grid-form" data-role="form"></div>' +
      '<div class="form-actions"><button type="button" class="btn primary" data-role="save">保存</button>' +
      '<button type="button" class="btn" data-role="cancel">取消</button></div></div>' +
      '<div class="card"><table class="table" data-table="users"><thead>' +
      headRow(["用户名", "显示名", "角色", "状态", "最后修改", "操作"]) + "</thead><tbody></tbody></table></div>";

    var formCard = role(mount, "form-card");
    var form = role(mount, "form");

    function draw() {
      mount.querySelector('table[data-table="users"] tbody').innerHTML = rows.length ? rows.map(function (row) {
        var builtin = isBuiltinAdmin(row);
        var status = escapeHtml(row.active ? "启用" : "停用") +
          (builtin ? '<br><span class="page-sub">内置账号，不可停用或删除</span>' : "");
        var locked = builtin ? ' disabled title="' + BUILTIN_ADMIN_LOCK + '"' : "";
        var actions = writable
          ? '<button type="button" class="link" data-action="edit">编辑</button> ' +
            '<button type="button" class="link" data-action="password">重置口令</button> ' +
            '<button type="button" class="link" data-action="toggle"' + locked + ">" + (row.active ? "停用" : "启用") + "</button> " +
            '<button type="button" class="link danger" data-action="delete"' + locked + ">删除</button>"
          : "";
        return '<tr data-id="' + escapeHtml(row.id) + '">' + cell(row.username) + cell(row.display_name) +
          cell(roleLabel(row.role)) + "<td>" + status + "</td>" + cell(row.updated_at || row.created_at) +
          '<td class="actions">' + actions + "</td></tr>";
      }).join("") : emptyRow("暂无用户", 6);
    }

    function load() {
      return api("GET", "/api/users").then(function (list) {
        rows = listOf(list);
        formsDrawn("user.toggle.");
        formsDrawn("user.delete.");
        draw();
      });
    }

    // An account change found saved: the list shows the account, and its form closes
    // unless its user changed it since the send: then it keeps what it holds, a new
    // submission based on the account as that save left it (ownSaveRecord), so that what
    // another administrator changed meanwhile stays theirs or is refused.
    onSubmissionSaved(function (key, kept, answer) {
      if (key.indexOf("user.") !== 0) return false;
      var changed = false;
      var uncompared = false;
      if (key === "user." + mode + "." + (current ? current.id : "new")) {
        var request = formRequest();
        var content = request.error ? undefined : [request.method, request.path, request.body];
        changed = !keptHolds(kept, content);
        uncompared = changed && secretsUncompared(kept, content);
        if (!changed) closeForm();
      } else if (!/^user\.(toggle|delete)\./.test(key)) {
        return false;
      }
      if (changed) {
        forgetSent(key);
        showNotice(keptChangesText(answer, uncompared), "error");
      }
      var sent = jsonOrNull(kept.sent);
      var body = Array.isArray(sent) && sent[2] && typeof sent[2] === "object" ? sent[2] : null;
      var own = changed && current && body && body.base && answer && String(answer.id) === String(current.id);
      if (own) current = Object.assign({}, current, ownSaveRecord(answer, body));
      var editedId = changed && current && !own ? current.id : null;
      load().then(function () {
        var now = rows.filter(function (row) { return editedId !== null && row.id === editedId; })[0];
        if (now) current = now;
      }).catch(refused);
      return true;
    });

    var UNCOMPARED_REPEAT_TEXT = "本次提交此前已保存，但表单中的口令无法与该次提交核对：未作为已保存处理，表单内容已保留，再次保存即作为新的提交";

    // The open account form's own saves (sendOwn).
    var saves = { ownSaves: [] };

    // An account's form opened afresh is a new submission; a reset of its password, which
    // shows nothing stored, goes on under the id of one whose outcome is not known.
    function openForm(row) {
      mode = row ? "edit" : "create";
      current = row;
      saves.ownSaves = [];
      forgetSent("user." + mode + "." + (row ? row.id : "new"));
      var builtin = isBuiltinAdmin(row);
      var lock = builtin ? " disabled" : "";
      form.innerHTML =
        '<label class="field"><span>用户名 *</span>' + textBoxHtml('data-field="username"' + lock, row ? row.username : "") +
        "</label>" +
        '<label class="field"><span>显示名</span>' + textBoxHtml('data-field="display_name"', row ? row.display_name : "") +
        "</label>" +
        '<label class="field"><span>角色</span><select data-field="role"' + lock + ">" +
        optionTags(roleChoices(row ? row.role : "viewer"), row ? row.role : "viewer") + "</select></label>" +
        '<label class="inline-check"><input type="checkbox" data-field="active"' + lock +
        (!row || row.active ? " checked" : "") + "> 启用</label>" +
        (row ? "" : '<label class="field"><span>初始口令 *</span><input type="password" data-field="password" autocomplete="new-password"></label>') +
        (builtin ? '<p class="field-hint">内置管理员只能修改显示名与口令：角色固定为管理员，账号不能停用或删除。</p>' : "");
      noteShownTexts(form);
      formCard.hidden = false;
    }

    function openPassword(row) {
      formsDrawn("user.password." + row.id);
      mode = "password";
      current = row;
      form.innerHTML = '<label class="field"><span>为 ' + escapeHtml(row.username) +
        ' 设置新口令（8–128 个字符）</span><input type="password" data-field="password" autocomplete="new-password"></label>';
      formCard.hidden = false;
    }

    function closeForm() {
      formCard.hidden = true;
      mode = "";
      current = null;
    }

    function formValue(name) {
      var el = form.querySelector('[data-field="' + name + '"]');
      if (!el) return "";
      return el.type === "checkbox" ? el.checked : el.value;
    }

    // The account as the list showed it. Every change carries it as its base: the server
    // writes only what this page's user changed, so a stale list never brings back a role,
    // a state or a name another administrator changed since, and it refuses a field both
    // changed.
    function userBase(row) {
      return { username: row.username, display_name: row.display_name, role: row.role, active: Boolean(row.active) };
    }

    function rowBody(row, changes) {
      return Object.assign(userBase(row), changes, { base: userBase(row) });
    }

    // A text box's value: as stored when its user left it as shown, line breaks and blanks
    // at its ends included; trimmed when entered.
    function typedText(name, stored) {
      return boxText(form.querySelector('[data-field="' + name + '"]'), stored);
    }

    // A refusal's message; after a refusal for a change made meanwhile, or for an account
    // gone, the list shows the accounts as they are now.
    function refused(error) {
      showNotice(errorText(error), "error");
      if (listIsStale(error) || error.changedSince) load().catch(function () { /* the notice stays */ });
    }

    // The request of the open form, or the message that stops it.
    function formRequest() {
      if (mode === "password") {
        var password = formValue("password");
        if (!password) return { error: "口令不能为空" };
        return { method: "PUT", path: "/api/users/" + current.id, body: rowBody(current, { password: password }) };
      }
      var body = {
        username: typedText("username", current && current.username),
        display_name: typedText("display_name", current && current.display_name),
        role: formValue("role"),
        active: formValue("active")
      };
      if (!body.username.trim()) return { error: "用户名不能为空" };
      if (mode === "edit") {
        body.base = userBase(current);
        return { method: "PUT", path: "/api/users/" + current.id, body: body };
      }
      body.password = formValue("password");
      if (!body.password) return { error: "请填写初始口令" };
      return { method: "POST", path: "/api/users", body: body };
    }

    // `ownBase`: the account as the edit form's own lost save stored it (see crudPage).
    function save(ownBase) {
      var request = formRequest();
      if (request.error) {
        showNotice(request.error, "error");
        return;
      }
      if (ownBase) request.body.base = userBase(ownBase);
      var sentKey = "user." + mode + "." + (current ? current.id : "new");
      var keys = mode === "password" ? [] : ["username", "display_name", "role", "active"];
      var editing = mode === "edit" ? current : null;
      var sent = mode !== "password" ? sendOwn(saves, sentKey, request.method, request.path, request.body)
        : sendKept(sentKey, request.method, request.path, request.body);
      var kept = keptSent(sentKey);
      sent.then(function (answer) {
        // A repeat of a submission whose password this page cannot compare with the one
        // typed (it was reloaded since): not taken as saved; the form stays, a new submission.
        if (answer && (answer.repeated || answer.recovered) && secretsUncompared(kept, [request.method, request.path, request.body])) {
          forgetSent(sentKey);
          throw requestError(UNCOMPARED_REPEAT_TEXT, { changedSince: true });
        }
        return repeatStillHolds(answer, sentKey, "/api/users", current ? current.id : null, request.body, keys);
      }, function (error) {
        return mode === "create" ? saveOverOwnCreate(error, request.body) : Promise.reject(error);
      }).then(function (answer) {
        forgetSent(sentKey);
        closeForm();
        var text = answer && answer.overOwn ? "此前的提交已由服务器保存为 " + answer.overOwn + "；表单中之后的修改已保存到该账号" : doneText(answer, "");
        return noticeThenReload(text, load);
      }).catch(function (error) {
        return againOnOwnBase(error, editing && !ownBase ? saves : null, function (answer) {
          return current === editing && String(answer.id) === String(editing.id);
        }, save, function () { refused(error); });
      });
    }

    // A new account refused for its user name, which the form's own lost save gave the
    // account it created: what the form holds now (a corrected password included) is saved
    // over that account. Resolves that save's answer; any other refusal stands.
    function saveOverOwnCreate(error, body) {
      if (!error || error.code !== "DUPLICATE_CODE") return Promise.reject(error);
      return ownSavedAnswer(saves, function (answer) {
        return Boolean(answer.id) && String(answer.username).trim() === String(body.username).trim();
      }).then(function (own) {
        if (!own) throw error;
        var key = "user.edit." + own.id;
        return sendKept(key, "PUT", "/api/users/" + own.id, Object.assign({}, body, { base: userBase(own) })).then(function (answer) {
          forgetSent(key);
          return Object.assign({}, answer, { overOwn: recordWords(own) });
        });
      }, function () { throw error; });
    }

    // A row's 启用/停用 or 删除 goes under one id until the page hears it was done.
    function rowWrite(what, row, method, path, body) {
      var sentKey = "user." + what + "." + row.id;
      return sendKept(sentKey, method, path, body).then(function (answer) {
        forgetSent(sentKey);
        return noticeThenReload(doneText(answer, ""), load);
      });
    }

    function rowAction(action, row) {
      if (action === "edit") openForm(row);
      else if (action === "password") openPassword(row);
      else if (action === "toggle") return rowWrite("toggle", row, "PUT", "/api/users/" + row.id, rowBody(row, { active: !row.active }));
      else if (action === "delete") {
        return askConfirm("确认删除用户 " + row.username + "？该账号会立即退出登录。").then(function (ok) {
          return ok ? rowWrite("delete", row, "DELETE", "/api/users/" + row.id) : null;
        });
      }
      return Promise.resolve();
    }

    if (writable) role(mount, "new").addEventListener("click", function () { openForm(null); });
    role(mount, "save").addEventListener("click", function () { save(); });
    role(mount, "cancel").addEventListener("click", closeForm);
    mount.querySelector('table[data-table="users"]').addEventListener("click", function (event) {
      var button = event.target.closest("button[data-action]");
      var tr = event.target.closest("tr[data-id]");
      if (!button || button.disabled || !tr) return;
      var row = rows.filter(function (r) { return String(r.id) === tr.getAttribute("data-id"); })[0];
      if (!row) return;
      rowAction(button.getAttribute("data-action"), row).catch(refused);
    });

    return load();
  }

  // ---------------------------------------------------------------------------
  // Audit log page
  // The server's audit log page by page under seven filters, its export, and the known
  // detail shapes written as one readable line.

  var AUDIT_ENTITIES = [["", "全部对象"], ["document", "单据"], ["doc_header", "单据（信用额度）"], ["item", "商品"],
    ["item_category", "商品分类"], ["unit", "计量单位"], ["warehouse", "仓库"], ["customer", "客户"], ["supplier", "供应商"],
    ["employee", "职员"], ["settlement", "核销单"], ["fund_account", "资金账户"], ["print_template", "打印模板"],
    ["user", "用户"], ["auth", "登录"], ["report", "报表"], ["database", "数据库"], ["setting", "系统参数"],
    ["opening_stock", "库存期初"], ["opening_receivable", "应收期初"], ["opening_payable", "应付期初"], ["opening_fund", "资金期初"]];
  var AUDIT_ACTIONS = {
    create: "新建", update: "修改", delete: "删除", save_draft: "存草稿", update_draft: "修改草稿", delete_draft: "删除草稿",
    approve: "审核", reverse: "反审核", convert_order: "订单转出库", close_order: "关闭订单", set_password: "重置口令",
    change_password: "修改口令", account_locked: "账号锁定", login: "登录", login_failed: "登录失败", export: "导出",
    backup: "备份", restore: "恢复", import: "导入", credit_over_limit: "超信用额度", role_change: "角色变更"
  };
  var AUDIT_ROLES = { admin: "管理员", operator: "操作员", viewer: "只读" };
  var AUDIT_SETTING_KEYS = { company_name: "公司名称", company_phone: "联系电话", company_address: "公司地址" };
  var AUDIT_FILTERS = ["from", "to", "entity", "entity_id", "actor", "client_ip", "request_id"];
  var AUDIT_PAGE_SIZE = 50;

  function ownText(map, key) {
    return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : null;
  }

  function auditEntityLabel(code) {
    var found = AUDIT_ENTITIES.filter(function (pair) { return pair[0] !== "" && pair[0] === code; })[0];
    return found ? found[1] : code;
  }

  function auditActionLabel(action, entity) {
    if (action === "reverse") return entity === "settlement" ? "反核销" : "反审核";
    return ownText(AUDIT_ACTIONS, action) || action;
  }

  function hasContent(value) {
    return value !== undefined && value !== null && String(value).trim() !== "";
  }

  function auditRoleLabel(code) {
    return ownText(AUDIT_ROLES, code) || (hasContent(code) ? code : "—");
  }

  function auditMoney(cents) {
    return (Number(cents) / 100).toLocaleString("zh-CN", { minimumFractionDigits: 2, maximumFractionDigits: 2 }) + " 元";
  }

  // `accounts` maps a fund-account id to its shown name.
  function auditDetailText(row, accounts) {
    var raw = row.detail;
    if (!hasContent(raw)) return row.action === "reverse" ? "红字回冲" : "—";
    var d;
    try { d = JSON.parse(raw); } catch (e) { return raw; }
    if (!d || typeof d !== "object" || Array.isArray(d)) return raw;
    var parts = [];
    if (hasContent(d.doc_type) && ["approve", "save_draft", "update_draft"].indexOf(row.action) >= 0) {
      parts.push(bizTypeText(d.doc_type));
      if (hasContent(d.qty)) parts.push("数量 " + d.qty);
      if (hasContent(d.amount_cents)) parts.push("金额 " + auditMoney(d.amount_cents));
      return parts.join(" · ");
    }
    if (row.action === "convert_order" && hasContent(d.out_doc_no)) {
      return "转出库 " + d.out_doc_no + (hasContent(d.qty) ? " · 数量 " + d.qty : "");
    }
    if (row.entity === "settlement" && row.action === "create") {
      parts.push(Number(d.direction) === -1 ? "付款" : "收款");
      if (d.amount_cents !== undefined && d.amount_cents !== null) parts.push("金额 " + auditMoney(d.amount_cents));
      if (hasContent(d.account_id)) {
        var id = Number(d.account_id);
        parts.push("账户 " + (id > 0 ? ownText(accounts, String(id)) || "#" + id : "未指定"));
      }
      return parts.join(" · ");
    }
    if (row.entity === "settlement" && row.action === "reverse") {
      return "原单 " + (hasContent(d.reverses) ? d.reverses : "—") + "（红字冲回）";
    }
    if (row.entity === "user") {
      if (row.action === "role_change") return "角色从 " + auditRoleLabel(d.from) + " 改为 " + auditRoleLabel(d.to);
      if (row.action !== "create" && row.action !== "update") return raw;
      if (hasContent(d.role)) parts.push("角色 " + auditRoleLabel(d.role));
      if (typeof d.active === "boolean") parts.push(d.active ? "启用" : "停用");
      return parts.length ? parts.join(" · ") : raw;
    }
    if (row.entity === "setting" && row.action === "update") {
      var label = ownText(AUDIT_SETTING_KEYS, row.entity_no) || (hasContent(row.entity_no) ? row.entity_no : "参数");
      return label + "从 " + (hasContent(d.from) ? d.from : "未设置") + " 改为 " + (hasContent(d.to) ? d.to : "未设置");
    }
    return raw;
  }

  // The pager and the export buttons beneath the log.
  function auditPagerHtml(pageNo, pages, text) {
    return pagerHtml(pageNo, pages, text, { prev: "prev", next: "next" }) +
      '<button type="button" class="btn small" data-export="csv">导出 CSV</button>' +
      '<button type="button" class="btn small" data-export="xlsx">导出 Excel</button>';
  }

  function auditPage(mount) {
    var pageNo = 1;
    var pages = 1;
    var accounts = {};
    var shownAnswer = null;

    function textField(label, name, type, extra) {
      return '<label class="field"><span>' + label + '</span><input type="' + type + '" data-filter="' + name + '"' + (extra || "") + "></label>";
    }

    mount.innerHTML =
      '<div class="page-head"><div><h2>审计日志</h2><div class="page-sub">只读记录：谁在何时对什么对象做了什么</div></div></div>' +
      '<form class="card filters" data-role="filters">' + textField("开始日期", "from", "date") + textField("结束日期", "to", "date") +
      '<label class="field"><span>对象类型</span><select data-filter="entity">' + optionTags(AUDIT_ENTITIES, "") + "</select></label>" +
      textField("对象 id", "entity_id", "number", ' min="0" step="1"') +
      textField("操作人", "actor", "text", ' placeholder="用户名"') +
      textField("来源 IP", "client_ip", "text", ' placeholder="如 192.168.1.20"') +
      textField("请求号", "request_id", "text", ' placeholder="排障用请求标识"') +
      '<div class="page-actions"><button type="submit" class="btn primary">查询</button>' +
      '<button type="button" class="btn" data-role="reset">重置</button></div></form>' +
      '<div class="card"><table class="table" data-table="audit"><thead>' +
      headRow(["时间", "操作人", "对象", "对象 id", "动作", "来源 IP", "请求号", "摘要"]) + "</thead><tbody></tbody></table>" +
      '<div class="pager" data-role="pager">' + auditPagerHtml(1, 1, "") + "</div></div>";

    var filtersForm = role(mount, "filters");

    function filterQuery() {
      return AUDIT_FILTERS.map(function (name) {
        var value = String(filtersForm.querySelector('[data-filter="' + name + '"]').value || "").trim();
        return value ? "&" + name + "=" + encodeURIComponent(value) : "";
      }).join("");
    }

    function draw(answer) {
      var a = answer || {};
      shownAnswer = a;
      var total = Number(a.total || 0);
      var shownPage = Number(a.page || pageNo);
      pages = Math.max(1, Math.ceil(total / (Number(a.page_size) || AUDIT_PAGE_SIZE)));
      pageNo = shownPage;
      role(mount, "pager").innerHTML = auditPagerHtml(shownPage, pages, pageText(shownPage, pages) + " · 共 " + total + " 条");
      var items = listOf(a.items);
      mount.querySelector('table[data-table="audit"] tbody').innerHTML = items.length ? items.map(function (row) {
        var id = Number(row.entity_id || 0);
        return "<tr>" + cell(row.at) + cell(row.actor) +
          textCell(auditEntityLabel(row.entity) + (hasContent(row.entity_no) ? " " + row.entity_no : "")) +
          cell(id === 0 ? "—" : row.entity_id) + cell(auditActionLabel(row.action, row.entity)) +
          cell(row.client_ip || "—") + textCell(row.request_id || "—") +
          '<td class="audit-detail"><div class="audit-detail-text">' + escapeHtml(auditDetailText(row, accounts)) +
          "</div></td></tr>";
      }).join("") : emptyRow("没有符合条件的记录", 8);
    }

    function reload() {
      return api("GET", "/api/audit-logs?page=" + pageNo + "&page_size=" + AUDIT_PAGE_SIZE + filterQuery()).then(draw);
    }

    function shown(promise) {
      return promise.catch(function (error) { showNotice(errorText(error), "error"); });
    }

    // The names arrive in the background; a page drawn before them is drawn again with them.
    function loadAccounts() {
      api("GET", "/api/fund-accounts").then(function (answer) {
        var list = Array.isArray(answer) ? answer : listOf(answer && answer.rows);
        list.forEach(function (account) {
          accounts[String(account.id)] = account.name || account.code || "#" + account.id;
        });
        if (shownAnswer && list.length) draw(shownAnswer);
      }, function () { /* names stay unknown; ids are shown instead */ });
    }

    filtersForm.addEventListener("submit", function (event) {
      event.preventDefault();
      pageNo = 1;
      shown(reload());
    });
    role(mount, "reset").addEventListener("click", function () {
      AUDIT_FILTERS.forEach(function (name) { filtersForm.querySelector('[data-filter="' + name + '"]').value = ""; });
      pageNo = 1;
      shown(reload());
    });
    role(mount, "pager").addEventListener("click", function (event) {
      var button = event.target.closest("button");
      if (!button || button.disabled) return;
      var step = pagerStep(event);
      if (step) {
        pageNo = Math.min(pages, Math.max(1, pageNo + step));
        shown(reload());
        return;
      }
      var format = button.getAttribute("data-export");
      if (format) runExport("/api/audit-logs/export?format=" + format + filterQuery(), format);
    });

    loadAccounts();
    return reload();
  }

  // ---------------------------------------------------------------------------
  // Settings page
  // The letterhead, negative stock, session limits and the cost basis; the fixed formats;
  // and remembering this machine where a desktop keychain exists.

  var COST_BASIS_CHOICES = [["INCLUSIVE", "含税价"], ["NET", "不含税净额"]];

  function negativeStockText(on) {
    return on ? "当前：开启（出库超库存会形成负结存）" : "当前：关闭（出库超库存会被拒绝）";
  }

  function costBasisText(settings) {
    var label = settings.cost_basis === "NET" ? "不含税净额" : "含税价";
    return "当前：" + label + (settings.cost_basis_changed_at
      ? "；切换于 " + settings.cost_basis_changed_at + "，只影响新审核单据"
      : "；尚未切换过口径，只影响新审核单据");
  }

  function rememberStateText(setting) {
    if (setting.enabled === false) return "当前：每次启动都要输入本机口令。";
    return setting.has_token ? "当前：30 天内免输；系统钥匙串中已有凭据。" : "当前：30 天内免输；下次输入口令后写入系统钥匙串。";
  }

  function settingPage(mount) {
    var writable = can("setting.write");
    var lock = writable ? "" : " disabled";
    var keychain = keychainBridge();
    var withRemember = state.mode === "local" && Boolean(state.localGate.password_required) && writable && Boolean(keychain);

    function input(label, name, attrs) {
      return '<label class="field"><span>' + label + '</span><input data-field="' + name + '" ' + attrs + lock + "></label>";
    }

    // The company texts: each box shows its stored text whole (textBoxHtml), so it is
    // put in place whenever the settings are read.
    var COMPANY_BOXES = { company_name: ' maxlength="100"', company_phone: ' maxlength="50"', company_address: ' maxlength="200"' };

    mount.innerHTML =
      '<div class="page-head"><div><h2>系统参数</h2></div></div>' +
      '<form class="card" data-role="settings"><div class="grid-form">' +
      input("公司名称", "company_name", 'type="text" maxlength="100"') +
      input("联系电话", "company_phone", 'type="text" maxlength="50"') +
      input("公司地址", "company_address", 'type="text" maxlength="200"') +
      '<div class="field"><span>允许负库存出库</span><label class="inline-check"><input type="checkbox" data-field="allow_negative_stock"' +
      lock + '> 开启后出库可把结存做成负数</label><span class="field-hint" data-role="negative-state"></span></div>' +
      input("会话空闲超时（分钟）", "session_idle_minutes", 'type="number" min="1" max="1440" step="1"') +
      input("会话绝对上限（小时）", "session_absolute_hours", 'type="number" min="1" max="720" step="1"') +
      '<div class="field"><span>库存成本口径</span><select data-field="cost_basis"' + lock + ">" +
      optionTags(COST_BASIS_CHOICES, "INCLUSIVE") + "</select>" +
      '<span class="field-hint">一般纳税人可切「不含税」；小规模纳税人保持「含税」。切换只影响此后审核的单据的成本，历史结存与成本不重算；销售收入在报表中按当前口径计（含税或不含税）。</span>' +
      '<span class="field-hint" data-role="cost-state"></span></div></div>' +
      '<p class="field-hint">空闲超时按最近访问滑动续期；绝对上限从登录时刻起算，超过后需重新登录。</p>' +
      '<div class="form-actions">' + (writable ? '<button type="submit" class="btn primary">保存</button>' : '<span class="page-sub">当前角色只读</span>') +
      "</div></form>" +
      '<div class="card"><div class="card-head"><h3>固定口径（只读）</h3></div>' +
      "<p>单据编号：前缀 + 日期 YYYYMMDD + 4 位序号，例如 XSCK20261113-0001；前缀按单据类型固定，暂不可改。</p>" +
      "<p>日期显示固定 YYYY-MM-DD；金额为人民币元、2 位小数；数量小数位跟随商品单位设置（0–4 位）。</p>" +
      "<p>打印占位符：{{company_name}}、{{company_phone}}、{{company_address}}；模板抬头为空时默认打印公司名称。</p></div>" +
      (withRemember
        ? '<div class="card" data-role="remember"><div class="card-head"><h3>本机免输</h3></div>' +
          '<p class="page-sub">钥匙串只保存服务端签发的随机凭据，不保存本机口令；凭据 30 天后失效。</p>' +
          '<label class="inline-check"><input type="radio" name="remember" value="on" data-role="remember-on"> 30 天内免输本机口令</label>' +
          '<label class="inline-check"><input type="radio" name="remember" value="off" data-role="remember-off"> 每次启动都要输入本机口令</label>' +
          '<p class="field-hint" data-role="remember-state"></p><div class="form-actions">' +
          '<button type="button" class="btn primary" data-role="remember-save">保存本机免输设置</button>' +
          '<button type="button" class="btn" data-role="remember-clear">清除本机记忆</button></div></div>'
        : "");

    var form = role(mount, "settings");
    function field(name) { return form.querySelector('[data-field="' + name + '"]'); }
    function drawNegativeState() {
      role(mount, "negative-state").textContent = negativeStockText(field("allow_negative_stock").checked);
    }

    // What the page showed: the settings as read, which a save sends as its base, and each
    // box as filled in from them. A save sends a box its user left as filled in with the
    // value read (a stored 0 shown as 30 stays 0, a name with blanks at its ends keeps
    // them), so the server writes only the settings its user changed.
    var SETTING_BOXES = ["company_name", "company_phone", "company_address", "allow_negative_stock",
      "session_idle_minutes", "session_absolute_hours", "cost_basis"];
    var shownSettings = {};
    var shownBoxes = {};

    function boxValue(name) {
      var el = field(name);
      return el.type === "checkbox" ? el.checked : el.value;
    }

    // The value a box sends: as read when its user left the box as filled in, else `read` of it.
    function settingValue(name, read) {
      if (boxValue(name) !== shownBoxes[name]) return read(field(name));
      return storedSetting(shownSettings, name);
    }

    function storedSetting(settings, name) {
      return name.indexOf("company_") === 0 ? (settings.company || {})[name.slice(8)] : settings[name];
    }

    // The form drawn with the settings as stored: a change typed in it from now on is new.
    function fill(s) {
      formsDrawn("settings");
      shownSettings = s;
      Object.keys(COMPANY_BOXES).forEach(function (name) {
        placeTextBox(field(name), 'data-field="' + name + '"' + COMPANY_BOXES[name] + lock, storedSetting(s, name) || "");
      });
      field("allow_negative_stock").checked = s.allow_negative_stock === true;
      field("session_idle_minutes").value = Number(s.session_idle_minutes) || 30;
      field("session_absolute_hours").value = Number(s.session_absolute_hours) || 12;
      field("cost_basis").value = s.cost_basis === "NET" ? "NET" : "INCLUSIVE";
      drawNegativeState();
      role(mount, "cost-state").textContent = costBasisText(s);
      SETTING_BOXES.forEach(function (name) { shownBoxes[name] = boxValue(name); });
    }

    // Reads the settings again: the page shows them as stored now and bases its next save
    // on them, keeping what its user typed in a box whose setting nobody changed meanwhile
    // (a setting another administrator changed shows its stored value). `own`: settings
    // this page's own earlier save stored, which its user's typing goes on from. Resolves
    // the captions of the boxes its user typed in that show the stored value instead.
    function reread(own) {
      var before = shownSettings;
      var typed = {};
      SETTING_BOXES.forEach(function (name) {
        if (boxValue(name) !== shownBoxes[name]) typed[name] = boxValue(name);
      });
      return api("GET", "/api/settings").then(function (s) {
        var now = s || {};
        fill(now);
        var dropped = Object.keys(typed).filter(function (name) {
          var stored = storedSetting(now, name);
          if (stored !== storedSetting(before, name) && !(own && stored === storedSetting(own, name))) return true;
          var el = field(name);
          if (el.type === "checkbox") el.checked = typed[name];
          else el.value = typed[name];
          return false;
        });
        drawNegativeState();
        return dropped.map(function (name) { return clashedBoxWords(field(name), typed[name]); });
      });
    }

    // What a save sends.
    function settingsBody() {
      var text = function (el) { return el.value.trim(); };
      var number = function (el) { return Number(el.value); };
      return {
        company: {
          name: settingValue("company_name", text),
          phone: settingValue("company_phone", text),
          address: settingValue("company_address", text)
        },
        allow_negative_stock: settingValue("allow_negative_stock", function (el) { return el.checked; }),
        session_idle_minutes: settingValue("session_idle_minutes", number),
        session_absolute_hours: settingValue("session_absolute_hours", number),
        cost_basis: settingValue("cost_basis", function (el) { return el.value; }),
        base: shownSettings
      };
    }

    // The page's own saves (sendOwn), asked about when a save is refused as changed meanwhile.
    var saves = { ownSaves: [] };

    // Refused for a setting changed meanwhile: when the page's own lost save made that
    // change, the page goes on from the settings it stored (what it sent), keeping what its
    // user typed since, and saves again once, unless a box its user typed in was changed
    // by another administrator meanwhile; otherwise it takes the settings as stored now.
    function afterRefusal(error, again) {
      if (again) return reread().then(function () { return false; });
      return ownSavedWrite(saves, function (answer) { return Boolean(answer.company); }).then(function (own) {
        if (!own) return reread().then(function () { return false; });
        return reread(own.sent || own.answer).then(function (dropped) { return !dropped.length; });
      }, function () { return reread().then(function () { return false; }); });
    }

    function save(again) {
      var body = settingsBody();
      return sendOwn(saves, "settings", "PUT", "/api/settings", body).then(function (answer) {
        if (!answer || !answer.repeated) return answer;
        // A repeat: the settings as stored now tell whether "saved" is still true of them.
        return api("GET", "/api/settings").then(function (now) {
          var sent = Object.assign({}, body);
          delete sent.base;
          if (recordHolds(now || {}, sent, Object.keys(sent))) return answer;
          forgetSent("settings");
          throw requestError(changedRecordText("系统参数", false), { changedSince: true });
        });
      }).catch(function (error) {
        // The earlier save, whose answer was lost, found stored before this one went: the
        // form was put away (below), and what it tells once it has read the settings again
        // is the whole of what the user reads.
        if (error && error.earlierSaved && overtakenTold) return overtakenTold.then(function () { return null; });
        // Refused for a setting another administrator changed meanwhile: the page takes
        // the settings as stored now, so the next save can pass.
        var after = error && error.code === "VERSION_CONFLICT" ? afterRefusal(error, again) : Promise.resolve();
        return after.catch(function () { /* the refusal is what the user reads */ }).then(function (rebased) {
          if (rebased === true) return save(true).then(function () { return null; });
          throw error;
        });
      }).then(function (answer) {
        if (answer === null) return null;
        forgetSent("settings");
        saves.ownSaves = [];
        // The page now shows, and bases its next save on, the settings as stored: its own
        // change and what another administrator changed meanwhile.
        return noticeThenReload(doneText(answer, "系统参数已保存"), function () {
          return api("GET", "/api/settings").then(function (s) { fill(s || {}); });
        });
      });
    }

    function refreshRemember() {
      return api("GET", "/api/local/remember/setting").then(function (setting) {
        var s = setting || {};
        role(mount, "remember-on").checked = s.enabled !== false;
        role(mount, "remember-off").checked = s.enabled === false;
        role(mount, "remember-state").textContent = rememberStateText(s);
      });
    }

    function saveRemember() {
      var enabled = role(mount, "remember-on").checked;
      return api("PUT", "/api/local/remember/setting", { enabled: enabled }).then(function (answer) {
        if (!enabled) {
          keychain.remove();
          return true;
        }
        if (!answer || !answer.remember_token) return true;
        return Promise.resolve().then(function () { return keychain.store(answer.remember_token); })
          .then(function (stored) { return stored !== false; }, function () { return false; });
      }).then(function (stored) {
        if (!stored) {
          showNotice("设置已保存，但未能写入系统钥匙串；下次启动仍需输入口令", "error");
          return refreshRemember();
        }
        return noticeThenReload("本机免输设置已保存", refreshRemember);
      });
    }

    function clearRemember() {
      return askConfirm("清除后，下次启动需要重新输入本机口令。", { okText: "清除", cancelText: "取消" }).then(function (ok) {
        if (!ok) return null;
        return api("POST", "/api/local/remember/clear").then(function () {
          keychain.remove();
          return noticeThenReload("本机记忆已清除", refreshRemember);
        });
      });
    }

    function shown(promise) {
      return promise.catch(function (error) { showNotice(errorText(error), "error"); });
    }

    var ready = false;
    field("allow_negative_stock").addEventListener("change", drawNegativeState);
    mount.addEventListener(PAGE_AGAIN_EVENT, function () {
      if (ready) shown(reread());
    });
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      if (ready && writable) shown(save());
    });

    // What the page tells of its own earlier save found stored, while it reads the settings
    // again to tell it (null otherwise).
    var overtakenTold = null;

    // The words for boxes (`dropped`, as reread names them) typed in after a save found
    // stored whose settings another administrator changed after that save: they show the
    // stored value, and what was typed in them is told.
    function ownSaveOvertakenText(dropped) {
      return "此前的提交已由服务器保存；系统参数" + dropped.join("、") +
        "在该次保存后已被他人修改，页面已显示现在的值，之后在其中的输入未保存，请核对后再保存";
    }

    // A change found saved: the form shows the settings as stored, keeping what its user
    // typed since the send, a new submission. Until the settings are read again, which
    // boxes keep the typing is not known: the words wait for that read (overtakenTold).
    onSubmissionSaved(function (key, kept, answer) {
      if (key !== "settings") return false;
      if (keptHolds(kept, ["PUT", "/api/settings", settingsBody()])) {
        api("GET", "/api/settings").then(function (s) { fill(s || {}); }, function (error) { showNotice(errorText(error), "error"); });
        return true;
      }
      forgetSent(key);
      var sent = jsonOrNull(kept.sent);
      var told = overtakenTold = reread(Array.isArray(sent) && sent[2] ? sent[2] : null).then(function (dropped) {
        showNotice(dropped.length ? ownSaveOvertakenText(dropped) : keptChangesText(null), "error");
      }, function (error) {
        showNotice(keptChangesText(null) + "；系统参数未能重新读取：" + errorText(error), "error");
      }).then(function () {
        if (overtakenTold === told) overtakenTold = null;
      });
      return true;
    });

    // A failed read fails the mount, so its message shows, and the form stays unwired.
    var loaded = api("GET", "/api/settings").then(function (s) {
      fill(s || {});
      ready = true;
    });

    if (!withRemember) return loaded;
    role(mount, "remember-save").addEventListener("click", function () { shown(saveRemember()); });
    role(mount, "remember-clear").addEventListener("click", function () { shown(clearRemember()); });
    return Promise.all([loaded, refreshRemember()]);
  }

  // ---------------------------------------------------------------------------
  // Page table
  // The fixed pages, each with its key, title, navigation group, the permission that shows
  // it ("" = everyone) and the function that draws it; the generated master-data pages join
  // them at start-up.

  function page(key, title, group, permission, render) {
    return { key: key, title: title, group: group, permission: permission, render: render };
  }

  var FIXED_PAGES = [
    page("purchase", "采购入库", "purchase", "", documentPageFor("PUR_IN")),
    page("purchase-return", "采购退货", "purchase", "", documentPageFor("PUR_RET")),
    page("purchase-orders", "采购订单", "purchase", "", function (mount) { return orderPage(mount, PURCHASE_ORDER_OPTIONS); }),
    page("sales", "销售出库", "sales", "", documentPageFor("SAL_OUT")),
    page("sales-return", "销售退货", "sales", "", documentPageFor("SAL_RET")),
    page("other-in", "其他入库", "stock", "", documentPageFor("OTH_IN")),
    page("other-out", "其他出库", "stock", "", documentPageFor("OTH_OUT")),
    page("sales-orders", "销售订单", "sales", "", orderPage),
    page("transfer", "调拨", "stock", "", documentPageFor("STK_TRF")),
    page("stocktake", "盘点", "stock", "", documentPageFor("STK_CNT")),
    page("cost-adjust", "成本调整", "finance", "", documentPageFor("CST_ADJ")),
    page("ar-ap", "收付款", "finance", "", financePage),
    page("statement", "对账单", "finance", "", statementPage),
    page("item-categories", "商品分类", "master", "item.read", itemCategoryPage),
    page("openings", "期初导入", "master", "opening.write", openingPage),
    page("stock", "库存", "stock", "", stockPage),
    page("print-templates", "打印模板", "system", "", printTemplatePage),
    page("reports", "报表", "", "", reportPage),
    page("dashboard", "经营看板", "", "finance.read", dashboardPage),
    page("sales-report", "销售报表", "", "finance.read", salesReportPage),
    page("users", "用户", "system", "user.read", userPage),
    page("audit", "审计日志", "system", "audit.read", auditPage),
    page("settings", "系统参数", "system", "setting.read", settingPage),
    page("restore", "备份与恢复", "system", "setting.read", restorePage),
    page("about", "关于与诊断", "system", "", aboutPage)
  ];

  ui = { crudPage: crudPage, itemPage: itemPage, money: money, escapeHtml: escapeHtml, can: can };

  // ---------------------------------------------------------------------------
  // Window listeners and start

  window.addEventListener("hashchange", handleHashChange);
  window.addEventListener("popstate", handleHashChange);
  window.addEventListener("online", refreshOfflineBanner);
  window.addEventListener("offline", refreshOfflineBanner);
  window.addEventListener("beforeunload", function (event) {
    flushActiveDraft();
    if (hasUnsaved()) {
      event.preventDefault();
      event.returnValue = "";
    }
  });

  refreshOfflineBanner();
  bootstrap();
})();
