/*
 * Reports which undeleted, unmerged customers and suppliers may be the same unit, and which unit
 * names appear in the ledger under several keys; it only reads. One Db::read loads the records,
 * the figures per ledger key and the origins, and the matching runs in memory. Three passes group
 * records by tax number, then by name with phone, then by name alone, each taking only what the
 * earlier ones left. Ledger keys without a listed record are then attached by name, and the counts
 * come last because they need finished groups.
 */
#include "exchange/partner_preview.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/text/utf8_text.h"

#include <functional>
#include <map>
#include <set>
#include <utility>

namespace vantri {

namespace {

// A customer shares its id with its partner row. NOT EXISTS rather than a join keeps customers
// that have no partner row; only deleted and merged ones drop out.
constexpr char kCustomers[] = R"sql(
SELECT id, code, name, COALESCE(tax_no, ''), COALESCE(phone, '') FROM customer c
WHERE c.is_deleted = 0
  AND NOT EXISTS (SELECT 1 FROM partner p WHERE p.id = c.id AND p.merged_into <> 0)
ORDER BY code;)sql";

constexpr char kSuppliers[] = R"sql(
SELECT id, code, name, COALESCE(tax_no, ''), COALESCE(phone, '') FROM supplier s
WHERE s.is_deleted = 0
  AND NOT EXISTS (SELECT 1 FROM partner_legacy_map m JOIN partner p ON p.id = m.partner_id
                  WHERE m.side = 'supplier' AND m.legacy_id = s.id AND p.merged_into <> 0)
ORDER BY code;)sql";

// One row per key over all its rows; the bare partner_name is that of the row holding
// MAX(id), the key's newest.
constexpr char kLedgerKeys[] = R"sql(
SELECT partner_key, partner_name, MAX(id),
       SUM(CASE WHEN direction = 1 AND status <> 'VOIDED' THEN amount_cents - settled_cents ELSE 0 END),
       SUM(CASE WHEN direction = -1 AND status <> 'VOIDED' THEN amount_cents - settled_cents ELSE 0 END),
       COUNT(DISTINCT CASE WHEN direction = 1 AND doc_id > 0 THEN doc_id END),
       COUNT(DISTINCT CASE WHEN direction = -1 AND doc_id > 0 THEN doc_id END),
       SUM(CASE WHEN doc_id = 0 THEN 1 ELSE 0 END)
FROM ar_ap_entry GROUP BY partner_key;)sql";

// Deleted and merged rows are not filtered out, so a ledger key whose record is not listed can
// still show an origin. The LEFT JOIN gives a customer without a partner row an empty one.
constexpr char kOrigins[] = R"sql(
SELECT 'C:' || c.id, COALESCE(p.origin, '') FROM customer c LEFT JOIN partner p ON p.id = c.id
UNION ALL
SELECT 'S:' || m.legacy_id, COALESCE(p.origin, '') FROM partner_legacy_map m JOIN partner p ON p.id = m.partner_id
UNION ALL
SELECT 'P:' || p.id, p.origin FROM partner p;)sql";

// VOIDED entries are left out of the open amounts but not out of the counts. An entry of 10000
// with 4000 settled adds 6000; a document with several entries counts once per direction;
// opening_rows counts entries with doc_id 0.
struct LedgerKeyStat {
    std::string partner_name;
    std::int64_t ar_open_cents = 0;
    std::int64_t ap_open_cents = 0;
    std::int64_t ar_docs = 0;
    std::int64_t ap_docs = 0;
    std::int64_t opening_rows = 0;
};

// Positions in records serve as record numbers throughout the matching, so the list must not be
// reordered after loading. The maps iterate by key, which keeps the report's order stable.
struct Loaded {
    std::vector<PartnerPreviewRow> records;  // customers by code, then suppliers by code
    std::map<std::string, LedgerKeyStat> ledger;
    std::map<std::string, std::string> origins;
};

// The query must yield id, code, name, tax_no and phone in that order. Id 12 with prefix "C:"
// becomes key "C:12", the form looked up in ledger and origins.
void load_records(sqlite3* conn, const char* sql, int side, const char* prefix, std::vector<PartnerPreviewRow>& out) {
    Stmt st(conn, sql);
    while (st.step()) {
        PartnerPreviewRow row;
        row.side = side;
        row.partner_key = prefix + std::to_string(st.column_int(0));
        row.code = st.column_text(1);
        row.name = st.column_text(2);
        row.tax_no = st.column_text(3);
        row.phone = st.column_text(4);
        out.push_back(std::move(row));
    }
}

Loaded load(const Db& db) {
    Loaded data;
    db.read([&](sqlite3* conn) {
        load_records(conn, kCustomers, kSideCustomer, "C:", data.records);
        load_records(conn, kSuppliers, kSideSupplier, "S:", data.records);
        Stmt ledger(conn, kLedgerKeys);
        while (ledger.step()) {
            LedgerKeyStat& stat = data.ledger[ledger.column_text(0)];
            stat.partner_name = ledger.column_text(1);
            stat.ar_open_cents = ledger.column_int(3);
            stat.ap_open_cents = ledger.column_int(4);
            stat.ar_docs = ledger.column_int(5);
            stat.ap_docs = ledger.column_int(6);
            stat.opening_rows = ledger.column_int(7);
        }
        Stmt origins(conn, kOrigins);
        while (origins.step()) data.origins[origins.column_text(0)] = origins.column_text(1);
    });
    return data;
}

void take_figures(PartnerPreviewRow& row, const LedgerKeyStat& stat) {
    row.ar_open_cents = stat.ar_open_cents;
    row.ap_open_cents = stat.ap_open_cents;
    row.ar_docs = stat.ar_docs;
    row.ap_docs = stat.ap_docs;
    row.opening_rows = stat.opening_rows;
}

std::string origin_of(const Loaded& data, const std::string& key) {
    const auto it = data.origins.find(key);
    return it == data.origins.end() ? std::string() : it->second;
}

// Builds a row from the ledger alone: the key's prefix gives the side, and code, tax_no and phone
// are not set.
PartnerPreviewRow ledger_row(const Loaded& data, const std::string& key, const LedgerKeyStat& stat) {
    PartnerPreviewRow row;
    row.side = side_of_partner_key(key);
    row.name = stat.partner_name;
    row.partner_key = key;
    row.origin = origin_of(data, key);
    take_figures(row, stat);
    return row;
}

// The candidate groups under construction, and the group each master record joined.
class Grouping {
public:
    // Keeps a reference, so the records must outlive the object and keep their positions. Groups
    // hold copies, so figures and origins must be filled in before the first group is formed. A
    // group number of -1 means no group.
    explicit Grouping(const std::vector<PartnerPreviewRow>& records)
        : records_(records), group_of_(records.size(), -1) {}

    bool grouped(std::size_t record) const { return group_of_[record] >= 0; }
    int group_of(std::size_t record) const { return group_of_[record]; }

    // Every key held by two or more records becomes a group, in ascending key order.
    void form_groups(const std::map<std::string, std::vector<std::size_t>>& by_key, int match,
                     const std::function<std::string(const std::string&, std::size_t)>& value_of) {
        for (const auto& [key, members] : by_key) {
            // A key with one holder forms nothing, which leaves that record free for the next,
            // weaker pass.
            if (members.size() >= 2) form(match, value_of(key, members.front()), members);
        }
    }

    // Accepts a single member too, which attach_ledger_row uses for one record plus a ledger row.
    // Members must be ungrouped; a grouped one would appear twice and lose its first group number.
    int form(int match, std::string value, const std::vector<std::size_t>& members) {
        PartnerPreviewGroup group;
        group.match = match;
        group.match_value = std::move(value);
        const int index = static_cast<int>(groups_.size());
        for (const std::size_t m : members) {
            group.rows.push_back(records_[m]);
            group_of_[m] = index;
        }
        groups_.push_back(std::move(group));
        return index;
    }

    void append(int group, PartnerPreviewRow row) { groups_[static_cast<std::size_t>(group)].rows.push_back(std::move(row)); }

    std::vector<PartnerPreviewGroup> take() { return std::move(groups_); }

private:
    const std::vector<PartnerPreviewRow>& records_;
    std::vector<int> group_of_;
    std::vector<PartnerPreviewGroup> groups_;
};

// A ledger key without a record joins the group of the records carrying its name, or
// forms a name-only group with them; it is dropped when they are spread over groups.
void attach_ledger_row(Grouping& grouping, const std::vector<std::string>& record_names, PartnerPreviewRow row) {
    const std::string name = normalize_name(row.name);
    if (name.empty()) return;
    std::vector<std::size_t> matches;
    std::set<int> groups;
    for (std::size_t i = 0; i < record_names.size(); ++i) {
        if (record_names[i] != name) continue;
        matches.push_back(i);
        if (grouping.grouped(i)) groups.insert(grouping.group_of(i));
    }
    // With matches in groups 0 and 2 there is no single group to choose, so the row is dropped.
    // Matches without a group do not stand in the way and stay ungrouped if one group is found.
    if (matches.empty() || groups.size() > 1) return;
    const int group = groups.empty() ? grouping.form(kMatchNameOnly, name, matches) : *groups.begin();
    grouping.append(group, std::move(row));
}

void count_groups(PartnerPreviewReport& report) {
    for (PartnerPreviewGroup& group : report.candidates) {
        std::set<std::string> keys;
        for (const PartnerPreviewRow& row : group.rows) {
            if (!row.partner_key.empty()) keys.insert(row.partner_key);
            if (row.side == kSideCustomer || row.side == kSideSupplier) ++report.group_records;
        }
        // Records each bring their own key, so this is false only for one record joined by the
        // ledger row with the empty key.
        group.keys_conflict = keys.size() >= 2;
        if (group.match == kMatchTaxNo) ++report.high;
        if (group.match == kMatchNamePhone) ++report.medium;
        if (group.match == kMatchNameOnly) ++report.name_only;
    }
}

std::vector<PartnerMultiKeyUnit> multi_key_units(const Loaded& data) {
    std::map<std::string, std::vector<std::string>> keys_by_name;  // keys in ascending order
    for (const auto& [key, stat] : data.ledger) {
        std::string name = normalize_name(stat.partner_name);
        if (!name.empty()) keys_by_name[std::move(name)].push_back(key);
    }
    std::vector<PartnerMultiKeyUnit> units;
    for (const auto& [name, keys] : keys_by_name) {
        if (keys.size() < 2) continue;
        PartnerMultiKeyUnit unit;
        // The shown name is the raw one of the lowest key: "ABC Ltd" under C:3 and "abc ltd" under
        // S:8 both normalize to "ABC LTD" and form one unit shown as "ABC Ltd".
        unit.name = data.ledger.at(keys.front()).partner_name;
        for (const std::string& key : keys) unit.keys.push_back(ledger_row(data, key, data.ledger.at(key)));
        units.push_back(std::move(unit));
    }
    return units;
}

}  // namespace

PartnerPreviewReport partner_merge_preview(const Db& db) {
    Loaded data = load(db);
    PartnerPreviewReport report;

    // Keys collected here belong to a listed record; the rest go through attach_ledger_row below,
    // so no ledger key enters the groups twice.
    std::set<std::string> owned;
    for (PartnerPreviewRow& record : data.records) {
        record.origin = origin_of(data, record.partner_key);
        if (const auto it = data.ledger.find(record.partner_key); it != data.ledger.end()) {
            take_figures(record, it->second);
            owned.insert(record.partner_key);
        }
        if (record.side == kSideCustomer) {
            ++report.customer_total;
        } else {
            ++report.supplier_total;
        }
    }
    report.ledger_key_total = static_cast<std::int64_t>(data.ledger.size());

    std::vector<std::string> names;
    names.reserve(data.records.size());
    for (const PartnerPreviewRow& record : data.records) names.push_back(normalize_name(record.name));

    Grouping grouping(data.records);
    std::map<std::string, std::vector<std::size_t>> by_tax;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        std::string tax = normalize_tax_no(data.records[i].tax_no);
        // Empty numbers are skipped, else every record without one would land in a single group. A
        // customer and a supplier with equal numbers do meet here.
        if (!tax.empty()) by_tax[std::move(tax)].push_back(i);
    }
    grouping.form_groups(by_tax, kMatchTaxNo, [](const std::string& key, std::size_t) { return key; });

    std::map<std::string, std::vector<std::size_t>> by_name_phone;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        const std::string phone = normalize_phone(data.records[i].phone);
        if (grouping.grouped(i) || names[i].empty() || phone.empty()) continue;
        // The separator keeps name and phone apart: without it "A1" with 23 and "A" with 123 would
        // share the key A123.
        by_name_phone[names[i] + '\x1f' + phone].push_back(i);
    }
    grouping.form_groups(by_name_phone, kMatchNamePhone, [&](const std::string&, std::size_t first) {
        return names[first] + " / " + normalize_phone(data.records[first].phone);
    });

    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        if (!grouping.grouped(i) && !names[i].empty()) by_name[names[i]].push_back(i);
    }
    grouping.form_groups(by_name, kMatchNameOnly, [](const std::string& key, std::size_t) { return key; });

    // Runs after the three passes because it relies on their group numbers; the groups it adds
    // come last in the report.
    for (const auto& [key, stat] : data.ledger) {
        if (!owned.contains(key)) attach_ledger_row(grouping, names, ledger_row(data, key, stat));
    }

    report.candidates = grouping.take();
    count_groups(report);
    report.multi_key = multi_key_units(data);
    return report;
}

namespace {

// The code points of the text; see normalize_name for what is dropped.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else {
            ++i;  // not a start byte
            continue;
        }
        if (i + length > text.size()) break;
        // Each following byte adds its low six bits: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

// The dropped characters are ASCII, and bytes of multi-byte UTF-8 characters are 0x80 or above, so
// no other character is damaged.
std::string without_bytes(std::string text, std::string_view drop) {
    std::erase_if(text, [drop](char c) { return drop.find(c) != std::string_view::npos; });
    return text;
}

}  // namespace

std::string normalize_name(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char32_t cp : decode_utf8(text)) {
        // Full-width forms are folded first so that the later steps see them: U+FF41 becomes 'a'
        // (0x61) and then 'A' (0x41).
        if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
        if (cp == 0x3000 || cp == U'\t' || cp == U'\n' || cp == U'\r') cp = U' ';
        if (cp >= U'a' && cp <= U'z') cp -= 0x20;
        if (cp == U' ') {
            // A space is only remembered and written before the next character, so runs shrink to
            // one and leading and trailing spaces vanish.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        append_utf8(out, cp);
    }
    return out;
}

std::string normalize_phone(std::string_view text) {
    std::string phone = without_bytes(normalize_name(text), " ()+-");
    // The length test leaves an 11-digit number that begins with 86 whole. "+86 100-0000-0000"
    // becomes 8610000000000, 13 characters, and then 10000000000.
    if (phone.size() > 11 && phone.starts_with("86")) phone.erase(0, 2);
    return phone;
}

std::string normalize_tax_no(std::string_view text) { return without_bytes(normalize_name(text), " -"); }

// Only the prefix decides: "S:8" is a supplier key, while an empty key or an unknown prefix counts
// as unarchived.
int side_of_partner_key(std::string_view key) {
    if (key.size() <= 1) return kSideUnarchived;
    if (key.starts_with("C:")) return kSideCustomer;
    if (key.starts_with("S:")) return kSideSupplier;
    if (key.starts_with("P:")) return kSidePartner;
    return kSideUnarchived;
}

}  // namespace vantri
