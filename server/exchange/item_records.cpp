#include "exchange/item_records.h"

#include "core/db.h"
#include "core/stmt.h"
#include "masterdata/master_dao.h"

#include <unordered_map>

namespace vantri {

namespace {

Resolved refused(std::string message) {
    Resolved r;
    r.message = std::move(message);
    return r;
}

}  // namespace

std::vector<ItemRecord> load_items(const Db& db) {
    std::vector<ItemRecord> items;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, R"sql(SELECT id, code, name, spec, unit, unit_id, status, is_deleted, category_id,
                            tax_rate_bp, barcode FROM item ORDER BY code;)sql");
        std::unordered_map<std::int64_t, std::size_t> by_id;
        while (st.step()) {
            ItemRecord r;
            r.id = st.column_int(0);
            r.code = st.column_text(1);
            r.name = st.column_text(2);
            r.spec = st.column_text(3);
            r.unit = st.column_text(4);
            r.unit_id = st.column_int(5);
            r.status = st.column_int(6) != 0;
            r.is_deleted = st.column_int(7) != 0;
            r.category_id = st.column_int(8);
            r.tax_rate_bp = st.column_int(9);
            r.barcode = st.column_text(10);
            by_id.emplace(r.id, items.size());
            items.push_back(std::move(r));
        }
        Stmt codes(conn, R"sql(SELECT item_id, barcode FROM item_barcode ORDER BY item_id, is_primary DESC, id;)sql");
        while (codes.step()) {
            const auto owner = by_id.find(codes.column_int(0));
            if (owner != by_id.end()) items[owner->second].barcodes.push_back(codes.column_text(1));
        }
    });
    return items;
}

UnitIndex::UnitIndex(std::vector<gen::UnitRow> units) : units_(std::move(units)) {
    for (std::size_t i = 0; i < units_.size(); ++i) {
        by_name_[units_[i].name].push_back(i);
        by_code_[units_[i].code].push_back(i);
    }
}

Resolved UnitIndex::resolve(std::string_view text) const {
    const auto found = [&](const std::vector<std::size_t>& at) {
        const gen::UnitRow& unit = units_[at.front()];
        return Resolved{{}, unit.id, unit.name};
    };
    if (const auto name = by_name_.find(text); name != by_name_.end()) {
        if (name->second.size() > 1) return refused("单位名称不唯一，请改为填写单位编码");
        return found(name->second);
    }
    if (const auto code = by_code_.find(text); code != by_code_.end()) {
        if (code->second.size() > 1) return refused("单位编码不唯一");
        return found(code->second);
    }
    return refused("单位「" + std::string(text) + "」不存在");
}

UnitIndex build_unit_index(Db& db) {
    return UnitIndex(MasterDao<gen::kUnitTable>(db).list());
}

CategoryIndex::CategoryIndex(std::vector<ItemCategoryRow> categories)
    : categories_(std::move(categories)), paths_(category_full_names(categories_)) {
    for (std::size_t i = 0; i < categories_.size(); ++i) {
        by_path_.try_emplace(paths_[i], categories_[i].id);
        by_id_.try_emplace(categories_[i].id, i);
    }
}

Resolved CategoryIndex::resolve(std::string_view text) const {
    const auto found = by_path_.find(text);
    if (found == by_path_.end()) return refused("分类路径「" + std::string(text) + "」不存在，请先在商品分类中建好");
    return Resolved{{}, found->second, {}};
}

std::string CategoryIndex::path_of(std::int64_t id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? std::string() : paths_[found->second];
}

CategoryIndex build_category_index(Db& db) { return CategoryIndex(ItemCategoryService(db).list()); }

}  // namespace vantri
