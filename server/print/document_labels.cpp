/*
 * Turns stored codes into display labels by a linear, case-sensitive search of a small constant
 * table, falling back to the code itself.
 */
#include "print/document_labels.h"

#include <string_view>
#include <utility>

namespace vantri {

namespace {

// N is deduced from the table, so an entry can be added without keeping a count.
template <std::size_t N>
std::string label_of(const std::pair<std::string_view, std::string_view> (&labels)[N], const std::string& code) {
    for (const auto& [known, label] : labels) {
        if (code == known) return std::string(label);
    }
    return code;
}

}  // namespace

std::string doc_status_label(const std::string& status) {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"DRAFT", "草稿"}, {"APPROVED", "已审核"}, {"VOIDED", "已作废"}};
    return label_of(kLabels, status);
}

}  // namespace vantri
