// How a save settles one field against what its form or page showed when it was opened
// (its base): a field the user left as shown takes the value stored now, whatever another
// user, an import or a merge made of it meanwhile; a field the user changed is written,
// provided the stored value still is the one shown, or already is the one sent (the same
// save arriving again after its answer was lost, or another user's identical change). Reading a base out of a request body
// is http/form_base.h's; masterdata/form_base.h settles a master-data record's fields at once.
#pragma once

#include <string_view>

namespace vantri {

// VERSION_CONFLICT "「" + record + "」在表单打开后已被修改，请重新打开该记录后再保存".
[[noreturn]] void refuse_stale_form(std::string_view record);

// Settles `sent` against `shown` and `stored`: true when it now holds the value to write;
// false, `sent` left as it was, when the user changed a field that changed meanwhile.
template <class T>
[[nodiscard]] bool settle_shown_field(T& sent, const T& shown, const T& stored) {
    if (sent == shown) {
        sent = stored;
        return true;
    }
    return stored == shown || stored == sent;
}

// settle_shown_field, refusing a field that changed meanwhile with refuse_stale_form(record).
template <class T>
void settle_form_field(T& sent, const T& shown, const T& stored, std::string_view record) {
    if (!settle_shown_field(sent, shown, stored)) refuse_stale_form(record);
}

}  // namespace vantri
