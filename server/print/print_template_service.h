// PrintTemplateService: the stored print templates (tables print_template and
// print_template_column). Creates, reads, lists, changes under an optimistic version,
// soft-deletes and marks templates as their target's default, and resolves the template
// a print uses. Every change validates first, then runs in one write transaction with its
// audit row, so a refused change leaves nothing behind. Codes stay reserved by deleted
// templates; each target has at most one live default. A template whose default mark
// another template takes moves on to a new version, like any other change of it. Safe from
// any worker thread.
#pragma once

#include "print/print_template.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantri {

class Db;

class PrintTemplateService {
public:
    explicit PrintTemplateService(Db& db) : db_(db) {}
    PrintTemplateService(const PrintTemplateService&) = delete;
    PrintTemplateService& operator=(const PrintTemplateService&) = delete;

    // The validated input with its new id, version 1 and the stamp (not read back).
    PrintTemplate create(const PrintTemplate& input);
    // NOT_FOUND "打印模板不存在或已删除" for a missing or deleted template.
    PrintTemplate get(std::int64_t id) const;
    // Live templates, inactive ones included, each target's default first, then by id. An
    // empty type or key does not filter.
    std::vector<PrintTemplate> list(std::string_view target_type, std::string_view target_key) const;
    // Replaces the template and its columns when `input.version` is the stored one
    // (VERSION_CONFLICT otherwise); returns it as stored afterwards.
    PrintTemplate update(std::int64_t id, const PrintTemplate& input);
    // Soft delete; the target falls back to its built-in default, no other template
    // becomes the default. NOT_FOUND "记录不存在或已删除" when nothing live has the id.
    void remove(std::int64_t id);
    // Makes the template its target's default (active or not); returns it as stored.
    PrintTemplate set_default(std::int64_t id);
    // The active template `template_id` of this very target, else the target's active
    // default, else the built-in default (id 0). Never fails for want of a template.
    PrintTemplate resolve(std::string_view target_type, std::string_view target_key, std::int64_t template_id) const;

private:
    Db& db_;
};

}  // namespace vantri
