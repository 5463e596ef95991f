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
  // Print view and downloads
  //
  // Printing draws a print model from GET /api/print/render into a print view that only
  // the print media shows, with a page rule fitted to the model's paper. Downloads fetch
  // CSV and XLSX exports and save them through the desktop shell when there is one, else
  // as an ordinary browser download. Every value from the server is shown as plain text.

  var PRINT_VIEW_ATTR = "data-print-view";
  var CSV_TYPE = "text/csv;charset=utf-8";
  var XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  var BASE64_SLICE = 32768;

  function macHandler(name) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers[name] ? handlers[name] : null;
  }

  function isWinWebview() {
    return Boolean(window.chrome && window.chrome.webview && window.chrome.webview.hostObjects);
  }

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

  function errorText(error) {
    return error && error.message ? error.message : String(error);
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

  function winSaveFile(filename, base64) {
    return Promise.resolve(window.chrome.webview.hostObjects.native_io).then(function (io) {
      return io.saveFile(filename, base64);
    });
  }

  // `content` is the text of a CSV (byte-order mark included) or the bytes of an XLSX.
  function saveFile(filename, content) {
    var isText = typeof content === "string";
    var mac = macHandler("vantriExport");
    if (mac) {
      mac.postMessage(isText ? { filename: filename, content: content } : { filename: filename, contentBase64: toBase64(content) });
      return Promise.resolve();
    }
    if (isWinWebview()) {
      return winSaveFile(filename, toBase64(isText ? new TextEncoder().encode(content) : content)).then(function () {});
    }
    browserSave(filename, new Blob([content], { type: isText ? CSV_TYPE : XLSX_TYPE }));
    return Promise.resolve();
  }

  function dispositionName(header) {
    var match = /filename="([^"]*)"/.exec(header || "");
    return match ? match[1] : "";
  }

  function downloadExport(path, asText) {
    return fetch(path, { credentials: "include" }).then(function (response) {
      if (!response.ok) {
        return response.text().then(function (text) {
          var payload = null;
          try { payload = JSON.parse(text); } catch (e) { payload = null; }
          throw new Error((payload && payload.message) || "导出失败（HTTP " + response.status + "）");
        });
      }
      var filename = dispositionName(response.headers.get("Content-Disposition")) || (asText ? "report.csv" : "report.xlsx");
      var body = asText
        ? response.text().then(function (text) { return "\uFEFF" + text; })
        : response.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
      return body.then(function (content) { return saveFile(filename, content); });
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
    var base = window.location.pathname + window.location.search;
    history.replaceState(history.state, "", key ? base + "#/" + encodeURIComponent(key) : base);
  }

  function handleHashChange() {
    if (!state.allPages.length || state.current === null) return;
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
    page("purchase", "采购入库", "purchase", ""),
    page("purchase-return", "采购退货", "purchase", ""),
    page("purchase-orders", "采购订单", "purchase", ""),
    page("sales", "销售出库", "sales", ""),
    page("sales-return", "销售退货", "sales", ""),
    page("other-in", "其他入库", "stock", ""),
    page("other-out", "其他出库", "stock", ""),
    page("sales-orders", "销售订单", "sales", ""),
    page("transfer", "调拨", "stock", ""),
    page("stocktake", "盘点", "stock", ""),
    page("cost-adjust", "成本调整", "finance", ""),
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
