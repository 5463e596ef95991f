// Master data and documents for the journeys, made through the API of a signed-in
// session: an item, customers, suppliers and approved documents.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');

let serial = 0;

function requestId() {
  serial += 1;
  return `seed-${process.pid}-${Date.now()}-${serial}`;
}

async function create(api, path, body) {
  await api('POST', path, body);
  const rows = await api('GET', path);
  return rows.find((row) => row.code === body.code);
}

// The records most journeys need: the default warehouse, an item counted in kilograms
// (three decimals) and a supplier: { warehouse, item, supplier }.
async function basics(api) {
  const [warehouse] = await api('GET', '/api/warehouses');
  const unit = (await api('GET', '/api/units')).find((u) => u.code === 'KG');
  const item = await create(api, '/api/items', { code: 'I001', name: '螺丝', unit_id: unit.id, tax_rate_bp: 0, status: true });
  const supplier = await create(api, '/api/suppliers', { code: 'S001', name: '五金批发', status: true });
  return { warehouse, item, supplier };
}

// basics, a customer 华联超市 (C001) without credit and 100 of the item in stock at
// `priceCents` a unit: { seed, customer }, for the journeys that sell.
async function sellingBasics(api, priceCents = 100) {
  const seed = await basics(api);
  const customer = await create(api, '/api/customers', { code: 'C001', name: '华联超市', credit_limit_cents: 0, status: true });
  await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [line(seed.item, 100, priceCents)]);
  return { seed, customer };
}

function line(item, qty, priceCents) {
  return { item_id: item.id, qty: String(qty), price_cents: priceCents, tax_rate_bp: 0, price_includes_tax: false };
}

// An approved (or draft) document; `partner` is a customer or supplier record or null.
async function document(api, docType, warehouse, partner, lines, extra) {
  return api('POST', '/api/documents', {
    doc_type: docType,
    warehouse_id: warehouse.id,
    target_warehouse_id: 0,
    doc_date: extra?.doc_date ?? new Date().toLocaleDateString('sv-SE', { timeZone: 'Asia/Shanghai' }),
    partner_id: partner ? partner.id : 0,
    partner: partner ? partner.name : '',
    biz_category: '',
    salesperson_id: extra?.salesperson_id ?? 0,
    remark: '',
    lines,
    save_as_draft: extra?.draft ?? false,
    confirm_credit: true,
    request_id: requestId(),
  });
}

// A cost difference for the stock page's check to find: 10 received at 11.30 with tax
// under the net cost basis (100.00 in the book) and 1 returned (90.00 left), then the
// receipt's ledger row lowered by 1.30 in the database file, as damage or a faulty release
// could leave it: the check replays 88.70 against the book's 90.00. Answers the item it
// is found on (I002 垫片 unless `named` gives another code and name), 90.00 in the book
// until the difference is taken out. `session` is a standalone session (its api and the
// server's data directory).
async function costDifference(session, seed, named = { code: 'I002', name: '垫片' }) {
  const api = session.api;
  const settings = await api('GET', '/api/settings');
  const { cost_basis_changed_at: _, ...values } = settings;
  await api('PUT', '/api/settings', { ...values, cost_basis: 'NET', base: settings });
  const unit = (await api('GET', '/api/units')).find((u) => u.code === 'KG');
  const item = await create(api, '/api/items', { ...named, unit_id: unit.id, tax_rate_bp: 1300, status: true });
  const taxed = (qty) => ({ item_id: item.id, qty: String(qty), price_cents: 1130, tax_rate_bp: 1300, price_includes_tax: true });
  await document(api, 'PUR_IN', seed.warehouse, seed.supplier, [taxed(10)]);
  await document(api, 'PUR_RET', seed.warehouse, seed.supplier, [taxed(1)]);
  const lowered = spawnSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30)
c.execute("UPDATE stock_ledger SET amount_cents = amount_cents - 130 WHERE biz_type = 'PUR_IN' AND item_id = ?", (int(sys.argv[2]),))
c.commit()`, path.join(session.server.dataDir, 'app.db'), String(item.id)], { encoding: 'utf8' });
  if (lowered.status !== 0) throw new Error(lowered.stderr);
  return item;
}

module.exports = { create, basics, sellingBasics, line, document, costDifference };
