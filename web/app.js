// 岚跃进销存 web client: the whole application in one strict-mode function scope, no
// libraries and no build step. The frame (start-up, sign-in, navigation, routing), the
// request layer and common widgets every page uses, and the pages themselves.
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
    localGate: {}
  };

  var REQUEST_TIMEOUT_MS = 15000;
  var DRAFT_INTERVAL_MS = 30000;
  var DRAFT_PREFIX = "vantri.draft.v1.";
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
  // Text and numbers

  function escapeHtml(value) {
    if (value === null || value === undefined) return "";
    return String(value)
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;")
      .replace(/'/g, "&#39;");
  }

  function emptyRow(text, colspan) {
    return '<tr><td class="empty" colspan="' + colspan + '">' + text + "</td></tr>";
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

  // ---------------------------------------------------------------------------
  // Notices and the offline banner

  function showNotice(message, kind) {
    var el = byId("notice");
    if (!el) return;
    el.textContent = message || "";
    el.className = "notice" + (kind ? " " + kind : "");
    el.hidden = !message;
  }

  function refreshOfflineBanner() {
    var main = mainEl();
    if (!main) return;
    var banner = byId("network-warning");
    if (!banner) {
      banner = document.createElement("div");
      banner.id = "network-warning";
      banner.className = "notice warn";
      banner.setAttribute("role", "status");
      banner.textContent = "网络已断开，操作可能失败";
      main.insertBefore(banner, main.firstChild);
    }
    banner.hidden = navigator.onLine !== false;
  }

  // ---------------------------------------------------------------------------
  // Requests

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

  // Requests always go to this page's own origin: a back-end named in the address would
  // receive the password, the CSRF token and uploads.
  function sendOnce(method, path, options) {
    var controller = typeof AbortController === "function" ? new AbortController() : null;
    var timedOut = false;
    var timer = controller ? setTimeout(function () { timedOut = true; controller.abort(); }, REQUEST_TIMEOUT_MS) : null;
    var init = Object.assign({}, options);
    if (controller) init.signal = controller.signal;
    return fetch(path, init).then(function (response) {
      return response.text().then(function (text) {
        var payload = null;
        try { payload = text ? JSON.parse(text) : null; } catch (e) { payload = null; }
        return { response: response, payload: payload };
      });
    }).then(function (result) {
      if (timer) clearTimeout(timer);
      return result;
    }, function () {
      if (timer) clearTimeout(timer);
      return { failed: true, timedOut: timedOut };
    });
  }

  function apiRequest(method, path, body) {
    var headers = { "X-API-Version": "1" };
    if (state.csrf && method !== "GET") headers["X-CSRF-Token"] = state.csrf;
    var options = { method: method, credentials: "include", headers: headers };
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    function attempt() {
      return sendOnce(method, path, options).then(function (result) {
        if (result.failed) {
          var text = networkFailureText(result.timedOut);
          if (method === "GET") {
            throw requestError(text + "（可点「刷新」重试）", { network: true, timedOut: result.timedOut });
          }
          return askConfirm(text + "。是否重试本次提交？", { okText: "重试", cancelText: "取消" }).then(function (retry) {
            if (retry) return attempt();
            throw requestError(result.timedOut ? "请求超时，已取消提交" : "网络连接失败，已取消提交",
              { network: true, timedOut: result.timedOut });
          });
        }
        var response = result.response;
        var payload = result.payload;
        if (response.status < 200 || response.status > 299) {
          var bare = pathOnly(path);
          if (response.status === 401 && state.current !== null && bare !== "/api/login" && bare !== "/api/session") {
            flushActiveDraft();
            stopDraftTimer();
            renderLogin("登录已过期，请重新登录");
          }
          throw requestError((payload && payload.message) || "HTTP " + response.status,
            { status: response.status, code: payload ? payload.code : undefined });
        }
        if (method === "GET") {
          var bareGet = pathOnly(path);
          if (bareGet === "/api/customers" || bareGet === "/api/suppliers") return filterMergedTraders(bareGet, payload);
        }
        return payload;
      });
    }
    return attempt();
  }

  function api(method, path, body) {
    if (method === "GET" || method === "HEAD") return apiRequest(method, path, body);
    pendingWrites += 1;
    return apiRequest(method, path, body).then(function (value) {
      pendingWrites -= 1;
      return value;
    }, function (error) {
      pendingWrites -= 1;
      throw error;
    });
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

  function loadMergedTraders() {
    if (mergedTraders) return Promise.resolve(mergedTraders);
    var sets = { customers: new Set(), suppliers: new Set() };
    return fetch("/api/partners", { credentials: "include", headers: { "X-API-Version": "1" } })
      .then(function (response) { return response.ok ? response.json() : []; })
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
  // Dialogs: one at a time, never the browser's own boxes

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

  function readDraft(docType) {
    try {
      var value = JSON.parse(window.localStorage.getItem(DRAFT_PREFIX + docType));
      return value && value.form ? value : null;
    } catch (e) {
      return null;
    }
  }

  function writeDraft(docType, draft) {
    try { window.localStorage.setItem(DRAFT_PREFIX + docType, JSON.stringify(draft)); } catch (e) { /* entry goes on */ }
  }

  function clearDraft(docType) {
    try { window.localStorage.removeItem(DRAFT_PREFIX + docType); } catch (e) { /* entry goes on */ }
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

  function storageGet(key) {
    try { return window.localStorage.getItem(key); } catch (e) { return null; }
  }

  function storageSet(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* navigation memory is optional */ }
  }

  // ---------------------------------------------------------------------------
  // Desktop shell (the page side; in a plain browser none of it exists)

  function keychainBridge() { return null; }
  function askShellUpdateStatus() { /* no shell: nothing to ask */ }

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
    var main = mainEl();
    var el = byId("data-warning");
    if (!el) {
      el = document.createElement("div");
      el.id = "data-warning";
      el.className = "notice warn";
      main.insertBefore(el, main.firstChild);
    }
    el.textContent = text || "";
    el.hidden = !text;
  }

  function generatedPages() {
    return fetch("/gen/pages.json", { credentials: "include" }).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.text();
    }).then(function (text) {
      var list = JSON.parse(text);
      return list.reduce(function (chain, entry) {
        return chain.then(function () { return loadScript(entry.script); });
      }, Promise.resolve()).then(function () {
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

  function bootstrap() {
    var health = null;
    return api("GET", "/api/health").then(function (answer) {
      health = answer || {};
      state.mode = health.mode;
      state.localGate = health.local_gate || {};
      setHealthLine(health);
      return meOrNull();
    }).then(function (me) {
      if (me) return me;
      return signInWithoutSession();
    }).then(function (me) {
      if (!me) return null;
      if (me.csrf) state.csrf = me.csrf;
      state.permissions = me.permissions || [];
      state.user = me.user || "";
      if (me.must_change_password) {
        renderChangePassword("管理员已重置口令，请设置新口令");
        return null;
      }
      askShellUpdateStatus();
      showDataWarning(health.data_dir_warning);
      return generatedPages().then(function (generated) {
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
        return mountPage(initial);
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
      if (child.id !== "notice" && child.id !== "data-warning" && child.id !== "network-warning") child.remove();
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

  function renderLogin(message) {
    var card = loginCard("请登录", "登录 岚跃进销存", message || "请输入用户名与口令",
      '<label class="field"><span>用户名</span><input type="text" name="username" autocomplete="username" required></label>' +
      passwordField("口令", "password", "current-password"),
      '<button type="submit" class="btn primary">登录</button>');
    onSubmit(card, function (form) {
      var body = { username: form.elements.username.value.trim(), password: form.elements.password.value };
      return api("POST", "/api/login", body).then(function (answer) {
        state.csrf = (answer && answer.csrf) || "";
        if (answer && answer.must_change_password) {
          renderChangePassword("管理员已重置口令，请设置新口令");
          return null;
        }
        return bootstrap();
      });
    });
  }

  function renderChangePassword(message) {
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
      });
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

  function goToPage(page) {
    if (page.key === state.current) return;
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

  function mountPage(page) {
    setUnsavedGuard(null);
    state.current = page.key;
    expandGroup(page.group || "");
    Array.prototype.forEach.call(byId("nav").querySelectorAll("[data-key], .nav-group"), function (el) {
      var active = el.getAttribute("data-key") === page.key ||
        (el.classList.contains("nav-group") && el.getAttribute("data-group") === page.group);
      el.classList.toggle("active", active);
    });
    storageSet(NAV_STORAGE_KEY, page.key);
    mountSeq += 1;
    var seq = mountSeq;
    var section = document.createElement("section");
    section.className = "page";
    var swapped = false;
    function swap() {
      if (swapped || seq !== mountSeq) return false;
      swapped = true;
      var main = mainEl();
      Array.prototype.slice.call(main.children).forEach(function (child) {
        if (child.id !== "notice" && child.id !== "data-warning" && child.id !== "network-warning") child.remove();
      });
      showNotice("");
      main.appendChild(section);
      main.scrollTop = 0;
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
    return '<label class="field"><span>' + label + '</span><input type="text" data-field="' + name + '" value="' +
      escapeHtml(value) + '"></label>';
  }

  function readField(form, field) {
    var el = form.querySelector('[data-field="' + field.key + '"]');
    if (!el) return undefined;
    if (field.type === "bool") return el.checked;
    if (field.optionsApi) return Number(el.value || 0);
    if (field.type === "int") {
      if (String(el.value).trim() === "") return el.validity && el.validity.badInput ? NaN : 0;
      return Math.round(Number(el.value) * (field.scale || 1));
    }
    return el.value.trim();
  }

  function fieldProblem(field, value) {
    if (field.required && (value === "" || value === 0 || value === false)) return field.label + "不能为空";
    if (field.type === "int" && !field.optionsApi) {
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

  function crudPage(mount, def) {
    var fields = def.fields || [];
    var columns = def.columns || [];
    var filters = def.filters || [];
    var idField = def.idField || "id";
    var choices = {};
    var choicesLoaded = false;
    var rows = [];
    var editingId = null;

    mount.innerHTML =
      '<div class="page-head"><div><h2>' + escapeHtml(def.title) + '</h2><div class="page-sub">' + escapeHtml(def.api) +
      '</div></div><div class="page-actions"><button type="button" class="btn primary" data-role="add">新增</button></div></div>' +
      '<div class="card" data-role="form-card" hidden><form class="grid-form" data-role="form"></form>' +
      '<div data-role="form-extra"></div><div class="form-actions"><button type="button" class="btn primary" data-role="save">保存</button>' +
      '<button type="button" class="btn" data-role="cancel">取消</button></div></div>' +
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
        body.innerHTML = emptyRow("暂无数据，点击「新增」开始", columns.length + 1);
        return;
      }
      body.innerHTML = rows.map(function (row) {
        return '<tr data-id="' + escapeHtml(row[idField]) + '">' + columns.map(function (column) {
          return "<td>" + cellHtml(column, row) + "</td>";
        }).join("") + '<td class="actions"><button type="button" class="link" data-role="edit">编辑</button> ' +
          '<button type="button" class="link danger" data-role="delete">删除</button></td></tr>';
      }).join("");
    }

    function load() {
      return api("GET", def.api + query()).then(function (list) {
        rows = Array.isArray(list) ? list : [];
        drawTable();
      });
    }

    function openForm(row) {
      editingId = row ? row[idField] : null;
      var values = row || {};
      form.innerHTML = fields.map(function (field) {
        var value = row ? values[field.key] : field.default;
        return fieldHtml(field, value, choices, Boolean(row));
      }).join("");
      extraBox.innerHTML = def.formExtra ? def.formExtra(row || null) : "";
      if (def.bindFormExtra) def.bindFormExtra(extraBox, row || null);
      formCard.hidden = false;
      var first = form.querySelector("input, select");
      if (first) first.focus();
    }

    function save() {
      var payload = {};
      for (var i = 0; i < fields.length; i += 1) {
        var field = fields[i];
        var value = readField(form, field);
        var problem = fieldProblem(field, value);
        if (problem) {
          showNotice(problem, "error");
          return Promise.resolve();
        }
        payload[field.key] = value;
      }
      var before = def.beforeSave ? def.beforeSave(payload) : "";
      if (before) {
        showNotice(before, "error");
        return Promise.resolve();
      }
      var editing = editingId;
      var request = editing !== null ? api("PUT", def.api + "/" + editing, payload) : api("POST", def.api, payload);
      return request.then(function (saved) {
        return Promise.resolve(def.afterSave ? def.afterSave(saved, payload, editing) : null);
      }).then(function () {
        formCard.hidden = true;
        editingId = null;
        showNotice("");
        return load();
      }).catch(function (error) {
        showNotice(error.message, "error");
      });
    }

    role(mount, "add").addEventListener("click", function () {
      loadChoices().then(function () { openForm(null); }, function (error) { showNotice(error.message, "error"); });
    });
    role(mount, "save").addEventListener("click", save);
    role(mount, "cancel").addEventListener("click", function () {
      formCard.hidden = true;
      editingId = null;
    });
    role(mount, "rows").addEventListener("click", function (event) {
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
        }).catch(function (error) { showNotice(error.message, "error"); });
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

    return buildFilters().then(load);
  }

  function itemPage(mount, def) {
    var barcodes = [];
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
      return '<div class="barcode-row" data-role="barcode-row"><input type="text" placeholder="条码" data-role="barcode" value="' +
        escapeHtml(code) + '"><label class="inline-check"><input type="radio" name="primary-barcode" data-role="primary"' +
        (primary ? " checked" : "") + '> 主码</label><button type="button" class="link danger" data-role="remove-barcode">删除</button></div>';
    }

    item.formExtra = function () {
      return '<div class="field barcode-editor"><span>条码（主码 + 备用码）</span><div data-role="barcode-rows"></div>' +
        '<div><button type="button" class="btn small" data-role="add-barcode">添加条码</button></div>' +
        '<p class="page-sub">选中「主码」的那一行会同步到商品条码字段；扫码可命中任意一个码。</p></div>';
    };

    item.bindFormExtra = function (box, row) {
      var list = row && Array.isArray(row.barcodes) && row.barcodes.length ? row.barcodes : [row ? row.barcode || "" : ""];
      var holder = role(box, "barcode-rows");
      holder.innerHTML = list.map(function (code, index) { return barcodeRow(code, index === 0); }).join("");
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
        var code = role(line, "barcode").value.trim();
        if (!code) return;
        codes.push(code);
        if (primary === null && role(line, "primary").checked) primary = codes.length - 1;
      });
      if (primary !== null && primary > 0) codes.unshift(codes.splice(primary, 1)[0]);
      return codes;
    }

    item.beforeSave = function (payload) {
      var codes = readBarcodes();
      for (var i = 0; i < codes.length; i += 1) {
        if (codes.indexOf(codes[i]) !== i) return "条码重复：" + codes[i];
      }
      barcodes = codes;
      payload.barcode = codes.length ? codes[0] : "";
      return "";
    };

    item.afterSave = function (saved) {
      if (!saved || !saved.id) return null;
      return api("PUT", "/api/items/" + saved.id + "/barcodes", { barcodes: barcodes });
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
      role(mount, "name").value = row ? row.name : "";
      role(mount, "sort").value = row ? String(row.sort_order || 0) : "0";
      role(mount, "status").checked = row ? Boolean(row.status) : true;
      role(mount, "form-card").hidden = false;
      role(mount, "name").focus();
    }

    function save() {
      var name = role(mount, "name").value.trim();
      if (!name) {
        showNotice("分类名称不能为空", "error");
        return;
      }
      var payload = {
        parent_id: Number(role(mount, "parent").value || 0),
        name: name,
        sort_order: Number(role(mount, "sort").value || 0),
        status: role(mount, "status").checked
      };
      var request = editing ? api("PUT", "/api/item-categories/" + editing.id, payload) : api("POST", "/api/item-categories", payload);
      request.then(function () {
        role(mount, "form-card").hidden = true;
        editing = null;
        showNotice("");
        return load();
      }).catch(function (error) { showNotice(error.message, "error"); });
    }

    function refresh() {
      load().catch(function (error) { showNotice(error.message, "error"); });
    }

    role(mount, "refresh").addEventListener("click", refresh);
    if (writable) {
      role(mount, "add").addEventListener("click", function () { openForm(null, 0); });
      role(mount, "save").addEventListener("click", save);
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
  // Document list: the filter bar, the amount bar, the summary, one page of documents of
  // one type as the server pages them, and the pager. The filter of each type is kept in
  // browser storage for every user of this browser; only the latest request is drawn.

  var DOC_FILTER_PREFIX = "vt.docFilter.";
  var DOC_FILTER_STATUS = ["", "draft", "approved", "reversed"];
  var DOC_STATUS_OPTIONS = [["", "全部"], ["draft", "草稿"], ["approved", "已审核"], ["reversed", "已反审核"]];
  var DATE_TEXT = /^\d{4}-\d{2}-\d{2}$/;

  function pad2(n) { return String(n).padStart(2, "0"); }

  // The calendar date of the browser's own clock, YYYY-MM-DD: every date a page starts
  // with is the user's local date, as the server's own "today".
  function localDateText(date) {
    var d = date || new Date();
    return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate());
  }

  function defaultDocFilter() {
    var today = localDateText();
    return {
      keyword: "", date_from: today.slice(0, 8) + "01", date_to: today, status: "",
      amount_min: "", amount_max: "", amount_open: false
    };
  }

  function readSavedDocFilter(docType) {
    var value;
    try { value = JSON.parse(window.localStorage.getItem(DOC_FILTER_PREFIX + docType)); } catch (e) { return null; }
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
      '<div class="card-head"><div class="pager"><button type="button" class="btn small" data-role="list-prev">上一页</button>' +
      '<span data-role="list-page"></span><button type="button" class="btn small" data-role="list-next">下一页</button></div></div>';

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

    function draw() {
      var pages = Math.max(1, Math.ceil(count / pageSize));
      page = Math.min(Math.max(page, 1), pages);
      role(mount, "list-summary").textContent = "共 " + count + " 张，合计金额 " + money(amountCents) + " 元";
      role(mount, "list-page").textContent = "第 " + page + " / " + pages + " 页";
      role(mount, "list-prev").disabled = page <= 1;
      role(mount, "list-next").disabled = page >= pages;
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
    role(mount, "list-prev").addEventListener("click", function () {
      if (loading || page <= 1) return;
      page -= 1;
      fetchPage();
    });
    role(mount, "list-next").addEventListener("click", function () {
      if (loading) return;
      page += 1;
      fetchPage();
    });

    fillForm();
    draw();
    return handle;
  }

  // ---------------------------------------------------------------------------
  // Document line grid: the rows of a document being entered, in a table of its own.
  // Kinds: "tax" (quantity, price, amount, rate, price-with-tax box, tax and total with
  // tax), "plain" (quantity, price and amount) and "cost" (item, warehouse, adjustment
  // amount and reason). Rows the user adds take the item's tax rate; rows filled from a
  // stored document or a local draft keep theirs.

  var LINE_GRID_HEADINGS = {
    tax: ["商品", "数量", "单价（元）", "金额（录入价）", "税率（%）", "含税", "税额（元）", "价税合计（元）", "操作"],
    plain: ["商品", "数量", "单价（元）", "金额（元）", "操作"],
    cost: ["商品", "仓库", "调整金额（元）", "调整原因", "操作"]
  };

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

  function createLineGrid(table, options) {
    var kind = options.kind;
    var headings = LINE_GRID_HEADINGS[kind];
    var items = [];
    var warehouses = [];

    function itemById(id) {
      return items.filter(function (item) { return String(item.id) === String(id); })[0] || null;
    }

    function itemOptions() {
      return items.map(function (item) {
        return '<option value="' + escapeHtml(item.id) + '">' + escapeHtml(itemOptionText(item)) + "</option>";
      }).join("");
    }

    function cell(tr, name) { return tr.querySelector('[data-col="' + name + '"]'); }
    function body() { return table.tBodies[0]; }
    function rowList() { return Array.prototype.slice.call(body().rows); }

    function rowHtml() {
      var item = '<td><select data-col="item">' + itemOptions() + "</select></td>";
      var remove = '<td><button type="button" class="link danger" data-col="remove">移除</button></td>';
      if (kind === "cost") {
        return item + '<td><select data-col="warehouse">' + activeWarehouseOptions(warehouses) + "</select></td>" +
          '<td><input type="text" inputmode="decimal" data-col="adjust" value="0.00"></td>' +
          '<td><input type="text" data-col="reason" placeholder="调整原因"></td>' + remove;
      }
      var html = item + '<td><div class="qty-cell"><input type="text" inputmode="decimal" data-col="qty" value="1">' +
        '<span class="unit-hint" data-col="unit"></span></div></td>' +
        '<td><input type="number" min="0" step="0.01" data-col="price" value="0.00"></td>' +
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

    function itemChosen(tr) {
      if (kind === "cost") return;
      var item = itemById(cell(tr, "item").value);
      cell(tr, "unit").textContent = item && item.unit ? item.unit : "";
      if (kind === "tax" && !tr.hasAttribute("data-filled") && item) cell(tr, "rate").value = rateText(item.tax_rate_bp);
    }

    // Adds a row: blank when `line` is absent, else filled from a line in the grid's own
    // text form ({item_id, qty, price, rate, included} or {item_id, warehouse_id, adjust,
    // reason}).
    function addRow(line) {
      var tr = document.createElement("tr");
      tr.innerHTML = rowHtml();
      body().appendChild(tr);
      if (line) {
        tr.setAttribute("data-filled", "");
        chooseOption(cell(tr, "item"), line.item_id, String(line.item_id));
        if (kind === "cost") {
          chooseOption(cell(tr, "warehouse"), line.warehouse_id, String(line.warehouse_id));
          cell(tr, "adjust").value = line.adjust;
          cell(tr, "reason").value = line.reason;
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

    // The rows as sent: { lines } or { error } at the first row that fails.
    function collect(allowZero) {
      var rows = rowList();
      if (!rows.length) return { error: "请至少添加一行明细" };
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
          var reason = cell(tr, "reason").value.trim();
          if (!reason) return { error: "请填写调整原因" };
          lines.push({ item_id: itemId, qty: "0", price_cents: 0, warehouse_id: warehouseId, adjust_cents: adjust, adjust_reason: reason });
          continue;
        }
        var qty = parseQty(cell(tr, "qty").value, allowZero);
        if (!itemId || qty === null) return { error: "请检查明细行的商品与数量" };
        var line = { item_id: itemId, qty: qtyDecimal(qty), price_cents: centsFromText(cell(tr, "price").value) };
        if (kind === "tax") {
          line.tax_rate_bp = centsFromText(cell(tr, "rate").value);
          line.price_includes_tax = cell(tr, "included").checked;
        }
        lines.push(line);
      }
      return { lines: lines };
    }

    // The rows whose item is chosen, as raw field texts, for a local draft.
    function draftLines() {
      return rowList().filter(function (tr) { return cell(tr, "item").value; }).map(function (tr) {
        if (kind === "cost") {
          return { item_id: Number(cell(tr, "item").value), warehouse_id: Number(cell(tr, "warehouse").value || 0),
            adjust: cell(tr, "adjust").value.trim(), reason: cell(tr, "reason").value.trim() };
        }
        var line = { item_id: Number(cell(tr, "item").value), qty: cell(tr, "qty").value.trim(), price: cell(tr, "price").value };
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
      computeRow(tr);
      changed();
    });
    table.addEventListener("change", function (event) {
      var tr = event.target.closest("tr");
      if (!tr) return;
      if (event.target.matches('[data-col="item"]')) {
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
        items = itemList;
        warehouses = warehouseList;
      },
      addRow: function () {
        addRow(null);
        changed();
      },
      setLines: setLines,
      reset: function () { setLines([]); },
      isEmpty: function () { return !rowList().length; },
      collect: collect,
      draftLines: draftLines
    };
  }

  // ---------------------------------------------------------------------------
  // Document entry page: one page function for the nine stock document types. A head, the
  // entry card (header, remark, line grid, totals, buttons) and the list of that type with
  // its per-document actions. Unsaved input is kept as a local draft of the signed-in user.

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

  // A local draft is offered to, replaced and deleted by the user who wrote it only; one
  // written before drafts recorded their author belongs to whoever signs in.
  function draftIsMine(draft) {
    return !draft || draft.user === undefined || draft.user === state.user;
  }

  function draftTimeText(ms) {
    var d = new Date(Number(ms));
    return pad2(d.getMonth() + 1) + "-" + pad2(d.getDate()) + " " + pad2(d.getHours()) + ":" + pad2(d.getMinutes());
  }

  function documentPage(mount, config) {
    var docType = config.docType;
    var isCost = Boolean(config.costAdjust);
    var isTransfer = Boolean(config.twoWarehouse);
    var isOther = docType === "OTH_IN" || docType === "OTH_OUT";
    var isSales = docType === "SAL_OUT" || docType === "SAL_RET";
    var hasPartnerSelect = Boolean(config.partnerApi);
    var mayApprove = !isCost || can("cost.adjust");
    var mySeq = mountSeq;
    var enteredAt = Date.now();
    var editingId = 0;
    var editingVersion = -1;
    var requestId = newRequestId();
    var dirty = false;

    function headerField(caption, control, name, hidden) {
      return '<label class="field"' + (hidden ? " hidden" : "") + ' data-role="' + name + '-field"><span>' +
        escapeHtml(caption) + "</span>" + control + "</label>";
    }

    var partnerControl = hasPartnerSelect ? '<select data-role="partner-select"></select>' :
      '<input type="text" data-role="partner-text" placeholder="' + escapeHtml(config.partnerPlaceholder) + '">';
    mount.innerHTML =
      '<div class="page-head"><div><h2>' + escapeHtml(config.title) + '</h2><div class="page-sub">' + escapeHtml(config.subtitle) +
      '</div></div><div class="page-actions"><button type="button" class="btn" data-role="refresh">刷新</button></div></div>' +
      '<div class="card" data-role="entry"><form data-role="doc-form" autocomplete="off"><div class="doc-head">' +
      headerField(isTransfer ? "调出仓库" : "仓库", '<select data-role="warehouse"></select>', "warehouse", isCost) +
      (isTransfer ? headerField("调入仓库", '<select data-role="target-warehouse"></select>', "target-warehouse") : "") +
      headerField("单据日期", '<input type="date" data-role="doc-date">', "doc-date") +
      headerField(config.partnerLabel, partnerControl, "partner", isCost) +
      (isOther ? headerField("业务类型", '<select data-role="biz-category">' + BIZ_CATEGORY_OPTIONS[docType].map(function (code) {
        return '<option value="' + code + '"' + (code === "OTHER" ? " selected" : "") + ">" + escapeHtml(bizCategoryText(code)) + "</option>";
      }).join("") + "</select>", "biz-category") : "") +
      (isSales ? headerField("业务员", '<select data-role="salesperson"></select>', "salesperson") : "") +
      '</div><label class="field"><span>备注</span><textarea class="doc-remark" rows="2" maxlength="200" data-role="remark" ' +
      'placeholder="选填，最多 200 个字"></textarea></label>' +
      '<div class="lines"><table class="table" data-role="lines"></table></div>' +
      (isCost ? "" : '<p class="page-sub" data-role="totals"></p>') +
      '<div class="form-actions"><button type="button" class="btn" data-role="add-line">添加明细行</button>' +
      '<button type="button" class="btn" data-role="save-draft">存为草稿</button>' +
      '<button type="button" class="btn primary" data-role="save-approve"' + (mayApprove ? "" : " hidden") + ">保存并审核</button>" +
      '<button type="button" class="btn" data-role="cancel-edit" hidden>取消编辑</button></div></form></div>' +
      '<div class="card" data-role="list"></div>';

    var form = role(mount, "doc-form");
    var warehouseSelect = role(mount, "warehouse");
    var targetSelect = role(mount, "target-warehouse");
    var dateField = role(mount, "doc-date");
    var partnerSelect = role(mount, "partner-select");
    var partnerText = role(mount, "partner-text");
    var bizSelect = role(mount, "biz-category");
    var salesSelect = role(mount, "salesperson");
    var remarkField = role(mount, "remark");
    var cancelEdit = role(mount, "cancel-edit");

    var grid = createLineGrid(role(mount, "lines"), {
      kind: isCost ? "cost" : "tax",
      onTotals: function (sum) {
        var line = role(mount, "totals");
        if (!line) return;
        line.textContent = "合计数量 " + qtyText(sum.qty) + "，金额 " + money(sum.amount) + "，税额 " + money(sum.tax) +
          "，价税合计 " + money(sum.total);
      }
    });

    var list = createDocumentList({
      docType: docType,
      mount: role(mount, "list"),
      columns: listColumns(),
      emptyText: "还没有" + config.docLabel + "单"
    });

    function listColumns() {
      var columns = [
        { title: "单据号", cell: function (row) { return escapeHtml(row.doc_no); } },
        { title: "日期", cell: function (row) { return escapeHtml(row.doc_date); } },
        { title: "仓库", cell: function (row) { return escapeHtml(row.warehouse_name); } },
        { title: config.partnerLabel, cell: function (row) { return escapeHtml(row.customer || "—"); } }
      ];
      if (isOther) columns.push({ title: "业务类型", cell: function (row) { return escapeHtml(bizCategoryText(row.biz_category) || "—"); } });
      if (isSales) columns.push({ title: "业务员", cell: function (row) { return escapeHtml(row.salesperson_name || "未指定"); } });
      columns.push(
        { title: "数量", cell: function (row) { return isCost ? "—" : escapeHtml(qtyText(row.total_qty)); } },
        { title: "金额（元）", cell: function (row) { return escapeHtml(money(row.total_amount_cents)); } },
        { title: "状态", cell: function (row) { return escapeHtml(docStatusText(row.status)); } },
        { title: "操作", actions: true, cell: rowActions }
      );
      return columns;
    }

    function link(act, text, danger) {
      return '<button type="button" class="link' + (danger ? " danger" : "") + '" data-act="' + act + '">' + text + "</button>";
    }

    function rowActions(row) {
      var html = [link("print", "打印"), link("pdf", "导出 PDF"), link("csv", "CSV"), link("xlsx", "Excel")];
      if (!mayApprove) {
        if (row.status === "DRAFT") html.push(link("edit", "编辑"));
      } else if (row.status === "DRAFT") {
        html.push(link("approve", "审核"), link("edit", "编辑"), link("delete", "删除", true));
      } else if (row.status === "APPROVED") {
        html.push(link("reverse", "反审核", true));
      }
      return html.join(" ");
    }

    function fillSelect(select, html, keep) {
      if (!select) return;
      var before = select.value;
      select.innerHTML = html;
      if (keep && before !== "" && Array.prototype.some.call(select.options, function (o) { return o.value === before; })) {
        select.value = before;
      }
    }

    function reload() {
      return Promise.all([
        api("GET", "/api/warehouses"),
        api("GET", "/api/items"),
        hasPartnerSelect ? api("GET", config.partnerApi) : Promise.resolve([]),
        isSales ? api("GET", "/api/employees") : Promise.resolve([])
      ]).then(function (answers) {
        var warehouses = Array.isArray(answers[0]) ? answers[0] : [];
        var items = Array.isArray(answers[1]) ? answers[1] : [];
        var partners = Array.isArray(answers[2]) ? answers[2] : [];
        var employees = Array.isArray(answers[3]) ? answers[3] : [];
        fillSelect(partnerSelect, '<option value="">不指定</option>' + partners.filter(function (p) { return p.status !== false; }).map(function (p) {
          return '<option value="' + escapeHtml(p.id) + '" data-name="' + escapeHtml(p.name) + '">' + escapeHtml(codeNameText(p)) + "</option>";
        }).join(""), true);
        fillSelect(salesSelect, '<option value="0">未指定</option>' + employees.map(function (e) {
          return '<option value="' + escapeHtml(e.id) + '">' + escapeHtml(codeNameText(e) + (e.status === false ? "（停用）" : "")) + "</option>";
        }).join(""), true);
        var warehouseHtml = activeWarehouseOptions(warehouses);
        fillSelect(warehouseSelect, warehouseHtml, true);
        if (targetSelect) {
          var fresh = targetSelect.options.length === 0;
          fillSelect(targetSelect, warehouseHtml, true);
          if (fresh && targetSelect.options.length > 1) targetSelect.selectedIndex = 1;
        }
        grid.setChoices(items, warehouses);
        if (grid.isEmpty()) grid.reset();
        return list.reload();
      });
    }

    function refresh() {
      reload().catch(function (error) { showNotice(error.message, "error"); });
    }

    function partnerFields() {
      if (isCost) return { partner_id: 0, partner: "" };
      if (!hasPartnerSelect) return { partner_id: 0, partner: partnerText.value.trim() };
      var option = partnerSelect.selectedOptions[0];
      var id = Number(partnerSelect.value || 0);
      return { partner_id: id, partner: id && option ? option.getAttribute("data-name") || "" : "" };
    }

    function documentBody(lines) {
      var partner = partnerFields();
      return {
        doc_type: docType,
        warehouse_id: isCost ? 0 : Number(warehouseSelect.value || 0),
        target_warehouse_id: isTransfer ? Number(targetSelect.value || 0) : 0,
        doc_date: dateField.value,
        partner_id: partner.partner_id,
        partner: partner.partner,
        biz_category: isOther ? bizSelect.value : "",
        salesperson_id: isSales ? Number(salesSelect.value || 0) : 0,
        remark: remarkField.value.trim(),
        lines: lines
      };
    }

    function showEditing(on) {
      cancelEdit.hidden = !on;
    }

    function resetForm() {
      editingId = 0;
      editingVersion = -1;
      requestId = newRequestId();
      dirty = false;
      if (draftIsMine(readDraft(docType))) clearDraft(docType);
      showEditing(false);
      if (partnerText) partnerText.value = "";
      if (partnerSelect) partnerSelect.value = "";
      if (bizSelect) bizSelect.value = "OTHER";
      if (salesSelect) salesSelect.value = "0";
      remarkField.value = "";
      dateField.value = localDateText();
      grid.reset();
    }

    // Fills the header from a stored document or a local draft's form.
    function fillHeader(source) {
      if (!isCost && source.warehouse_id) chooseOption(warehouseSelect, source.warehouse_id);
      if (isTransfer && source.target_warehouse_id) chooseOption(targetSelect, source.target_warehouse_id);
      if (source.doc_date) dateField.value = source.doc_date;
      if (partnerText) partnerText.value = source.partner || "";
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
    }

    function save(asDraft) {
      var collected = grid.collect(docType === "STK_CNT");
      if (collected.error) {
        showNotice(collected.error, "error");
        return Promise.resolve();
      }
      var body = documentBody(collected.lines);
      var editing = editingId;

      function attempt(confirmCredit) {
        if (!editing) {
          return api("POST", "/api/documents", Object.assign({}, body,
            { save_as_draft: asDraft, confirm_credit: confirmCredit, request_id: requestId }));
        }
        return api("PUT", "/api/documents/" + editing, Object.assign({}, body, { confirm_credit: confirmCredit, version: editingVersion }))
          .then(function (answer) {
            if (answer && answer.version !== undefined && answer.version !== null) editingVersion = answer.version;
            if (asDraft) return null;
            return api("POST", "/api/documents/" + editing + "/approve" + (confirmCredit ? "?confirm_credit=1" : ""),
              { version: editingVersion });
          }).then(function () { return null; });
      }

      function finish(result) {
        var text = editing ? (asDraft ? "草稿已保存" : "已保存并审核") : (asDraft ? "已存为草稿：" : "已保存并审核：") + (result && result.doc_no);
        resetForm();
        showNotice(text, "ok");
        return reload();
      }

      return attempt(false).then(finish, function (error) {
        if (error.code !== "CREDIT_LIMIT_WARNING") throw error;
        return askConfirm(error.message + "。仍要继续审核吗？", { okText: "继续出库", cancelText: "取消" }).then(function (go) {
          if (!go) return null;
          return attempt(true).then(finish);
        });
      }).catch(function (error) {
        showNotice(error.message, "error");
      });
    }

    function startEdit(id) {
      return api("GET", "/api/documents/" + id).then(function (doc) {
        editingId = Number(id);
        editingVersion = doc.version === undefined || doc.version === null ? -1 : doc.version;
        fillHeader(doc);
        grid.setLines((doc.lines || []).map(function (line) {
          if (isCost) {
            return { item_id: line.item_id, warehouse_id: line.warehouse_id, adjust: (Number(line.adjust_cents || 0) / 100).toFixed(2),
              reason: line.adjust_reason || "" };
          }
          return { item_id: line.item_id, qty: qtyText(line.qty), price: (Number(line.price_cents || 0) / 100).toFixed(2),
            rate: rateText(line.tax_rate_bp), included: line.price_includes_tax };
        }));
        dirty = false;
        showEditing(true);
        if (typeof form.scrollIntoView === "function") form.scrollIntoView({ behavior: "smooth", block: "start" });
        showNotice("正在编辑草稿 " + doc.doc_no, "ok");
      });
    }

    function saveDraftNow() {
      if (editingId || !dirty) return;
      if (!draftIsMine(readDraft(docType))) return;
      var partner = partnerFields();
      writeDraft(docType, {
        savedAt: Date.now(),
        enteredAt: enteredAt,
        user: state.user,
        form: {
          warehouse_id: isCost ? 0 : Number(warehouseSelect.value || 0),
          target_warehouse_id: isTransfer ? Number(targetSelect.value || 0) : 0,
          doc_date: dateField.value,
          partner: partnerText ? partnerText.value.trim() : "",
          partner_id: partnerSelect ? partner.partner_id : 0,
          biz_category: isOther ? bizSelect.value : "",
          salesperson_id: isSales ? Number(salesSelect.value || 0) : 0,
          remark: remarkField.value.trim(),
          lines: grid.draftLines()
        }
      });
    }

    function applyDraft(draft) {
      var saved = draft.form || {};
      editingId = 0;
      editingVersion = -1;
      requestId = newRequestId();
      showEditing(false);
      var partnerName = "";
      if (partnerSelect && saved.partner_id) {
        var known = Array.prototype.filter.call(partnerSelect.options, function (o) { return o.value === String(saved.partner_id); })[0];
        partnerName = known ? known.getAttribute("data-name") || "" : "";
      }
      fillHeader(Object.assign({}, saved, { partner: partnerSelect ? partnerName : saved.partner }));
      grid.setLines((Array.isArray(saved.lines) ? saved.lines : []).map(function (line) {
        if (isCost) {
          return { item_id: line.item_id, warehouse_id: line.warehouse_id, adjust: (centsFromText(line.adjust) / 100).toFixed(2),
            reason: line.reason || "" };
        }
        var qty = parseQty(line.qty, true);
        return { item_id: line.item_id, qty: qty === null ? "0" : qtyDecimal(qty), price: (centsFromText(line.price) / 100).toFixed(2),
          rate: rateText(centsFromText(line.tax_rate)), included: Boolean(line.tax_included) };
      }));
      dirty = true;
      showNotice("已恢复本地草稿，可继续填写", "ok");
    }

    function restoreDraftIfAny() {
      var draft = readDraft(docType);
      if (!draft || !draftIsMine(draft) || mySeq !== mountSeq || dialogOpen) return Promise.resolve();
      if (!(Number(draft.savedAt) > Number(draft.enteredAt || 0))) {
        clearDraft(docType);
        return Promise.resolve();
      }
      return askConfirm("发现「" + config.title + "」未提交的本地草稿（保存于 " + draftTimeText(draft.savedAt) + "），是否恢复？",
        { okText: "恢复", cancelText: "放弃" }).then(function (restore) {
        if (mySeq !== mountSeq) return;
        if (restore) applyDraft(draft);
        else clearDraft(docType);
      });
    }

    function rowAction(act, id) {
      var row = list.rowById(id);
      var versionBody = row ? { version: row.version } : {};
      var path = "/api/documents/" + id;
      var printPath = "/api/print/render?target_type=DOC&target_key=" + encodeURIComponent(docType) + "&doc_id=" + id;
      var actions = {
        print: function () { return printTarget(printPath); },
        pdf: function () { return exportPdfTarget(printPath, row ? row.doc_no : null); },
        csv: function () {
          return downloadCsv(path + "/export?format=csv").then(function () { showNotice("已导出 CSV", "ok"); });
        },
        xlsx: function () {
          return downloadXlsx(path + "/export?format=xlsx").then(function () { showNotice("已导出 Excel", "ok"); });
        },
        edit: function () { return startEdit(id); },
        approve: function () {
          return confirmThen("审核后才会写库存流水，确认继续？", function () {
            return api("POST", path + "/approve", versionBody).then(function () { return "已审核"; });
          });
        },
        reverse: function () {
          return confirmThen("反审核会生成反向库存流水，确认继续？", function () {
            return api("POST", path + "/reverse", versionBody).then(function () { return "已反审核"; });
          });
        },
        "delete": function () {
          return confirmThen("确认删除这张草稿？", function () {
            return api("DELETE", path + (row ? "?version=" + encodeURIComponent(row.version) : "")).then(function () {
              if (editingId === Number(id)) resetForm();
              return "草稿已删除";
            });
          });
        }
      };
      if (!actions[act]) return;
      Promise.resolve().then(actions[act]).catch(function (error) {
        showNotice(error && error.message ? error.message : String(error), "error");
      });
    }

    // Asks, runs `write` on yes, shows the text it resolves to and reloads the page.
    function confirmThen(question, write) {
      return askConfirm(question).then(function (ok) {
        if (!ok) return null;
        return write().then(function (text) {
          showNotice(text, "ok");
          return reload();
        });
      });
    }

    dateField.value = localDateText();
    setUnsavedGuard(function () { return dirty; });
    form.addEventListener("input", function () { dirty = true; });
    form.addEventListener("change", function () { dirty = true; });
    form.addEventListener("submit", function (event) { event.preventDefault(); });
    role(mount, "refresh").addEventListener("click", refresh);
    role(mount, "add-line").addEventListener("click", function () { grid.addRow(); });
    role(mount, "save-draft").addEventListener("click", function () { save(true); });
    role(mount, "save-approve").addEventListener("click", function () { save(false); });
    cancelEdit.addEventListener("click", function () {
      resetForm();
      showNotice("");
    });
    list.table.addEventListener("click", function (event) {
      var button = event.target.closest("[data-act]");
      var tr = event.target.closest("tr[data-id]");
      if (button && tr) rowAction(button.getAttribute("data-act"), Number(tr.getAttribute("data-id")));
    });

    return reload().then(function () {
      if (mySeq !== mountSeq) return;
      startDraftTimer(saveDraftNow);
      restoreDraftIfAny();
    });
  }

  // ---------------------------------------------------------------------------
  // Pages of later versions

  function comingSoon(title) {
    return function (mount) {
      mount.innerHTML = '<div class="page-head"><div><h2>' + escapeHtml(title) + '</h2></div></div>' +
        '<div class="card"><p class="empty">此页面尚未开放，将在后续版本中提供。</p></div>';
      return Promise.resolve();
    };
  }

  function page(key, title, group, permission, render) {
    return { key: key, title: title, group: group, permission: permission, render: render || comingSoon(title) };
  }

  var FIXED_PAGES = [
    page("purchase", "采购入库", "purchase", "", documentPageFor("PUR_IN")),
    page("purchase-return", "采购退货", "purchase", "", documentPageFor("PUR_RET")),
    page("purchase-orders", "采购订单", "purchase", ""),
    page("sales", "销售出库", "sales", "", documentPageFor("SAL_OUT")),
    page("sales-return", "销售退货", "sales", "", documentPageFor("SAL_RET")),
    page("other-in", "其他入库", "stock", "", documentPageFor("OTH_IN")),
    page("other-out", "其他出库", "stock", "", documentPageFor("OTH_OUT")),
    page("sales-orders", "销售订单", "sales", ""),
    page("transfer", "调拨", "stock", "", documentPageFor("STK_TRF")),
    page("stocktake", "盘点", "stock", "", documentPageFor("STK_CNT")),
    page("cost-adjust", "成本调整", "finance", "", documentPageFor("CST_ADJ")),
    page("ar-ap", "收付款", "finance", ""),
    page("statement", "对账单", "finance", ""),
    page("item-categories", "商品分类", "master", "item.read", itemCategoryPage),
    page("openings", "期初导入", "master", "opening.write"),
    page("stock", "库存", "stock", ""),
    page("print-templates", "打印模板", "system", ""),
    page("reports", "报表", "", ""),
    page("dashboard", "经营看板", "", "finance.read"),
    page("sales-report", "销售报表", "", "finance.read"),
    page("users", "用户", "system", "user.read"),
    page("audit", "审计日志", "system", "audit.read"),
    page("settings", "系统参数", "system", "setting.read"),
    page("restore", "备份与恢复", "system", "setting.read"),
    page("about", "关于与诊断", "system", "")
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
