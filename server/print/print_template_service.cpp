/*
 * Stores print templates and their columns in SQLite. Reads go through load_templates, which
 * fetches the template rows and then the columns of each within the same db_.read call. create and
 * update validate and take the stamp first; inside one db_.write call they then check the code,
 * clear the default mark of the target's other templates, write the row, its columns and the audit
 * entry. An exception thrown in that callback abandons all of these steps together. resolve reads
 * the same tables but falls back to the catalogue's built-in template when no row suits.
 */
#include "print/print_template_service.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/soft_delete.h"
#include "core/db/stmt.h"
#include "core/request_context.h"
#include "print/template_validation.h"

#include <sqlite3.h>

#include <optional>
#include <string>

namespace vantri {

namespace {

// read_template_row picks the values by position, so a new column belongs at the end of this list.
// The text has no WHERE and no semicolon because load_templates appends both with its condition.
constexpr const char* kTemplateSelect =
    R"(SELECT id, code, name, target_type, target_key, page_size, orientation, paper_width_mm, paper_height_mm, margin_mm, font_size_pt, header_text, footer_text, show_page_no, is_default, status, version, is_deleted, created_at, created_by, updated_at, updated_by, paper_kind, scale_mode FROM print_template)";

constexpr const char* kNotFound = "打印模板不存在或已删除";

PrintTemplate read_template_row(const Stmt& st) {
    PrintTemplate t;
    t.id = st.column_int(0);
    t.code = st.column_text(1);
    t.name = st.column_text(2);
    t.target_type = st.column_text(3);
    t.target_key = st.column_text(4);
    t.page_size = st.column_text(5);
    t.orientation = st.column_text(6);
    t.paper_width_mm = st.column_int(7);
    t.paper_height_mm = st.column_int(8);
    t.margin_mm = st.column_int(9);
    t.font_size_pt = st.column_int(10);
    t.header_text = st.column_text(11);
    t.footer_text = st.column_text(12);
    t.show_page_no = st.column_int(13) != 0;
    t.is_default = st.column_int(14) != 0;
    t.active = st.column_int(15) != 0;
    t.version = st.column_int(16);
    // Index 17 is is_deleted, which the record has no field for; the callers filter on it in their
    // conditions.
    t.created_at = st.column_text(18);
    t.created_by = st.column_text(19);
    t.updated_at = st.column_text(20);
    t.updated_by = st.column_text(21);
    t.paper_kind = st.column_text(22);
    t.scale_mode = st.column_text(23);
    // A row with an empty kind or mode is treated as sheet paper fitted to its width, the same
    // defaults a new record has.
    if (t.paper_kind.empty()) t.paper_kind = "SHEET";
    if (t.scale_mode.empty()) t.scale_mode = "FIT_WIDTH";
    return t;
}

// Appends to t.columns, so the record must arrive with none, as read_template_row leaves it.
void load_template_columns(sqlite3* c, PrintTemplate& t) {
    Stmt st(c, R"(SELECT column_key, position, visible, width_mm, align, font_size_pt, bold FROM print_template_column WHERE template_id = ? ORDER BY position;)");
    st.bind_int(1, t.id);
    while (st.step()) {
        PrintTemplateColumn column;
        column.column_key = st.column_text(0);
        column.position = st.column_int(1);
        column.visible = st.column_int(2) != 0;
        column.width_mm = st.column_int(3);
        column.align = st.column_text(4);
        column.font_size_pt = st.column_int(5);
        column.bold = st.column_int(6) != 0;
        t.columns.push_back(std::move(column));
    }
}

// Every template the SELECT with this condition finds, with its columns; `bind` binds the
// condition's parameters.
template <typename Bind>
std::vector<PrintTemplate> load_templates(sqlite3* c, const std::string& condition, Bind bind) {
    std::vector<PrintTemplate> templates;
    {
        // Scoped so that this statement is gone before load_template_columns prepares its own for
        // each template.
        Stmt st(c, kTemplateSelect + condition);
        bind(st);
        while (st.step()) templates.push_back(read_template_row(st));
    }
    for (PrintTemplate& t : templates) load_template_columns(c, t);
    return templates;
}

// Gives an empty optional instead of throwing, so the caller decides on the error.
std::optional<PrintTemplate> load_live(sqlite3* c, std::int64_t id) {
    auto found = load_templates(c, " WHERE id = ? AND is_deleted = 0;", [&](Stmt& st) { st.bind_int(1, id); });
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Deleted templates are searched too, because they keep their code reserved. They get a message of
// their own, since the user would not find the holder of the code in the list. excluded_id is the
// template being edited, which may keep its code; create passes 0, having no row to leave out.
void check_template_code(sqlite3* c, const std::string& code, std::int64_t excluded_id) {
    Stmt st(c, R"(SELECT is_deleted FROM print_template WHERE code = ? AND id <> ? LIMIT 1;)");
    st.bind_text(1, code).bind_int(2, excluded_id);
    if (!st.step()) return;
    if (st.column_int(0) != 0) throw AppError("DUPLICATE_CODE", "编码已被已删除的模板占用：" + code);
    throw AppError("DUPLICATE_CODE", "模板编码已存在：" + code);
}

// Takes the default mark from the target's other templates (deleted rows too). Each one
// it takes it from is changed like any edit: its version moves on and it carries the
// stamp, so that an editor opened on it while it was the default cannot put the mark back.
void clear_other_defaults(sqlite3* c, const Stamp& stamp, const std::string& target_type,
                          const std::string& target_key, std::int64_t excluded_id) {
    // Only rows that carry the mark match, so the target's other templates keep their version and
    // an editor open on one of them can still save.
    Stmt(c, R"(UPDATE print_template SET is_default = 0, version = version + 1, updated_at = ?, updated_by = ?
WHERE target_type = ? AND target_key = ? AND is_default = 1 AND id <> ?;)")
        .bind_text(1, stamp.at)
        .bind_text(2, stamp.by)
        .bind_text(3, target_type)
        .bind_text(4, target_key)
        .bind_int(5, excluded_id)
        .run();
}

// Adds rows without removing old ones; update therefore deletes the template's columns before
// calling this.
void insert_template_columns(sqlite3* c, std::int64_t template_id, const std::vector<PrintTemplateColumn>& columns) {
    for (const PrintTemplateColumn& column : columns) {
        Stmt(c, R"(INSERT INTO print_template_column (template_id, column_key, position, visible, width_mm, align, font_size_pt, bold) VALUES (?, ?, ?, ?, ?, ?, ?, ?);)")
            .bind_int(1, template_id)
            .bind_text(2, column.column_key)
            .bind_int(3, column.position)
            .bind_int(4, column.visible ? 1 : 0)
            .bind_int(5, column.width_mm)
            .bind_text(6, column.align)
            .bind_int(7, column.font_size_pt)
            .bind_int(8, column.bold ? 1 : 0)
            .run();
    }
}

// Binds the fields shared by the INSERT and the UPDATE, in that order, from index 1.
void bind_template_fields(Stmt& st, const PrintTemplate& t) {
    // Fills parameters 1 to 15. The callers continue at 16, where the statements part: the INSERT
    // takes paper kind and scale mode first, the UPDATE takes the stamp first. A field added here
    // shifts the indexes in both.
    st.bind_text(1, t.code)
        .bind_text(2, t.name)
        .bind_text(3, t.target_type)
        .bind_text(4, t.target_key)
        .bind_text(5, t.page_size)
        .bind_text(6, t.orientation)
        .bind_int(7, t.paper_width_mm)
        .bind_int(8, t.paper_height_mm)
        .bind_int(9, t.margin_mm)
        .bind_int(10, t.font_size_pt)
        .bind_text(11, t.header_text)
        .bind_text(12, t.footer_text)
        .bind_int(13, t.show_page_no ? 1 : 0)
        .bind_int(14, t.is_default ? 1 : 0)
        .bind_int(15, t.active ? 1 : 0);
}

}  // namespace

PrintTemplate PrintTemplateService::create(const PrintTemplate& input) {
    PrintTemplate t = input;
    validate_template(t);
    const Stamp stamp = current_stamp();
    db_.write([&](sqlite3* c) {
        check_template_code(c, t.code, 0);
        // Runs in the same transaction as the INSERT, so no reader finds the target with its old
        // default gone and the new one not yet there.
        if (t.is_default) clear_other_defaults(c, stamp, t.target_type, t.target_key, 0);
        Stmt st(c, R"(INSERT INTO print_template (code, name, target_type, target_key, page_size, orientation, paper_width_mm, paper_height_mm, margin_mm, font_size_pt, header_text, footer_text, show_page_no, is_default, status, paper_kind, scale_mode, version, is_deleted, created_at, created_by, updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, ?, ?, ?, ?);)");
        bind_template_fields(st, t);
        st.bind_text(16, t.paper_kind)
            .bind_text(17, t.scale_mode)
            .bind_text(18, stamp.at)
            .bind_text(19, stamp.by)
            .bind_text(20, stamp.at)
            .bind_text(21, stamp.by)
            .run();
        // Taken before the column rows go in, because their INSERTs would change the connection's
        // last row id.
        t.id = sqlite3_last_insert_rowid(c);
        // The INSERT stores version 1 whatever the input carried, and the returned record has to
        // agree with the row.
        t.version = 1;
        insert_template_columns(c, t.id, t.columns);
        audit(c, "create", "print_template", t.id, t.code);
    });
    // Set by hand because the row is not read back; both pairs hold the one stamp that was bound
    // above.
    t.created_at = t.updated_at = stamp.at;
    t.created_by = t.updated_by = stamp.by;
    return t;
}

PrintTemplate PrintTemplateService::get(std::int64_t id) const {
    std::optional<PrintTemplate> found;
    db_.read([&](sqlite3* c) { found = load_live(c, id); });
    if (!found) throw AppError("NOT_FOUND", kNotFound);
    return std::move(*found);
}

std::vector<PrintTemplate> PrintTemplateService::list(std::string_view target_type, std::string_view target_key) const {
    // The text grows only by fixed fragments; the caller's type and key are bound as parameters
    // and never become part of the SQL.
    std::string condition = " WHERE is_deleted = 0";
    if (!target_type.empty()) condition += " AND target_type = ?";
    if (!target_key.empty()) condition += " AND target_key = ?";
    condition += " ORDER BY target_type, target_key, is_default DESC, id;";
    std::vector<PrintTemplate> templates;
    db_.read([&](sqlite3* c) {
        templates = load_templates(c, condition, [&](Stmt& st) {
            // The index moves on only for a filter in use: with just a key given, the key is
            // parameter 1. The order must follow that of the conditions above.
            int index = 1;
            if (!target_type.empty()) st.bind_text(index++, target_type);
            if (!target_key.empty()) st.bind_text(index++, target_key);
        });
    });
    return templates;
}

// The first get is there for its NOT_FOUND, so a missing template is reported before any fault in
// the input. It settles nothing more: the row can change before the write begins, so the UPDATE
// checks again for itself.
PrintTemplate PrintTemplateService::update(std::int64_t id, const PrintTemplate& input) {
    get(id);
    PrintTemplate t = input;
    validate_template(t);
    const Stamp stamp = current_stamp();
    db_.write([&](sqlite3* c) {
        check_template_code(c, t.code, id);
        // The version has not been compared yet at this point. If it turns out stale, the
        // exception below also undoes the marks cleared here.
        if (t.is_default) clear_other_defaults(c, stamp, t.target_type, t.target_key, id);
        // Comparing and raising the version in one statement is what stops lost edits: if two
        // editors both send version 4, the first save makes it 5 and the second matches no row.
        Stmt st(c, R"(UPDATE print_template SET code = ?, name = ?, target_type = ?, target_key = ?, page_size = ?, orientation = ?, paper_width_mm = ?, paper_height_mm = ?, margin_mm = ?, font_size_pt = ?, header_text = ?, footer_text = ?, show_page_no = ?, is_default = ?, status = ?, version = version + 1, updated_at = ?, updated_by = ?, paper_kind = ?, scale_mode = ? WHERE id = ? AND version = ? AND is_deleted = 0;)");
        bind_template_fields(st, t);
        st.bind_text(16, stamp.at)
            .bind_text(17, stamp.by)
            .bind_text(18, t.paper_kind)
            .bind_text(19, t.scale_mode)
            .bind_int(20, id)
            .bind_int(21, t.version)
            .run();
        // Has to be read before another statement changes rows on this connection. No row changed
        // means either a stale version or a template that is gone, and the query below tells the
        // two apart.
        if (sqlite3_changes(c) == 0) {
            Stmt live(c, R"(SELECT 1 FROM print_template WHERE id = ? AND is_deleted = 0;)");
            live.bind_int(1, id);
            if (live.step()) throw AppError("VERSION_CONFLICT", "模板已被其他人修改，请刷新后重试");
            throw AppError("NOT_FOUND", kNotFound);
        }
        // Columns are replaced as a whole, so those missing from the input disappear. This comes
        // after the version check, so a stale save never reaches them.
        Stmt(c, R"(DELETE FROM print_template_column WHERE template_id = ?;)").bind_int(1, id).run();
        insert_template_columns(c, id, t.columns);
        audit(c, "update", "print_template", id, t.code);
    });
    // Read anew because the version was raised in the database; t still holds the number that was
    // sent.
    return get(id);
}

void PrintTemplateService::remove(std::int64_t id) {
    db_.write([&](sqlite3* c) {
        // Fetched before the row is deleted, for the audit entry. It stays empty when nothing live
        // has the id, in which case soft_delete raises the error.
        std::string code;
        {
            Stmt st(c, R"(SELECT code FROM print_template WHERE id = ? AND is_deleted = 0;)");
            st.bind_int(1, id);
            if (st.step()) code = st.column_text(0);
        }
        // Must come before soft_delete: the condition asks for a live row and would match nothing
        // afterwards, leaving the mark on a deleted template.
        Stmt(c, R"(UPDATE print_template SET is_default = 0 WHERE id = ? AND is_deleted = 0;)").bind_int(1, id).run();
        soft_delete(c, "print_template", id);
        audit(c, "delete", "print_template", id, code);
    });
}

// Takes no version from the caller, so it succeeds whatever edits came before, and of two calls
// for the same target the later one wins.
PrintTemplate PrintTemplateService::set_default(std::int64_t id) {
    const Stamp stamp = current_stamp();
    db_.write([&](sqlite3* c) {
        // The target as stored now: an edit may have moved the template to another since.
        const std::optional<PrintTemplate> current = load_live(c, id);
        if (!current) throw AppError("NOT_FOUND", kNotFound);
        clear_other_defaults(c, stamp, current->target_type, current->target_key, id);
        // The version rises even when the template already was the default, so an editor opened
        // earlier gets a conflict on saving.
        Stmt(c, R"(UPDATE print_template SET is_default = 1, version = version + 1, updated_at = ?, updated_by = ? WHERE id = ? AND is_deleted = 0;)")
            .bind_text(1, stamp.at)
            .bind_text(2, stamp.by)
            .bind_int(3, id)
            .run();
        audit(c, "update", "print_template", id, current->code, "设为默认模板");
    });
    return get(id);
}

PrintTemplate PrintTemplateService::resolve(std::string_view target_type, std::string_view target_key,
                                            std::int64_t template_id) const {
    std::vector<PrintTemplate> found;
    db_.read([&](sqlite3* c) {
        // An id of 0 or below means that no particular template was asked for.
        if (template_id > 0) {
            found = load_templates(
                c, " WHERE id = ? AND is_deleted = 0 AND status = 1 AND target_type = ? AND target_key = ?;",
                [&](Stmt& st) { st.bind_int(1, template_id).bind_text(2, target_type).bind_text(3, target_key); });
        }
        // Also reached when the requested template is deleted, inactive or made for another
        // target, so an outdated id prints with the default instead of failing. An inactive
        // default is passed over as well.
        if (found.empty()) {
            found = load_templates(
                c, " WHERE target_type = ? AND target_key = ? AND is_deleted = 0 AND status = 1 AND is_default = 1 LIMIT 1;",
                [&](Stmt& st) { st.bind_text(1, target_type).bind_text(2, target_key); });
        }
    });
    // Needs no database, as the built-in template comes from the catalogue alone; its id of 0
    // tells the caller that nothing stored was used.
    if (found.empty()) return builtin_template(target_type, target_key);
    return std::move(found.front());
}

}  // namespace vantri
