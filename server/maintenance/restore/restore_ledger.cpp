/*
 * Keeps a JSON file in the data directory that remembers which restores were carried out and which
 * carries are still owed. A change reads the whole ledger, edits it in memory and writes it all
 * back, with no lock taken here, so changes must come one at a time. An absent file reads as an
 * empty ledger, while a damaged one is refused by the functions that change it. New rows go at the
 * end, so lookups walk backwards and trimming cuts from the front.
 */
#include "maintenance/restore/restore_ledger.h"

#include "core/app_error.h"
#include "core/text/path_text.h"

#include <algorithm>

namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

json restore_value(const CarriedOutRestore& r) {
    return json{{"client_request_id", r.client_request_id},
                {"request_id", r.request_id},
                {"backup", r.backup},
                {"restored_at", r.restored_at},
                {"ok", r.ok},
                {"error_code", r.error_code},
                {"error_message", r.error_message},
                {"origin", r.origin},
                {"safety_backup", r.safety_backup},
                {"uncertain", r.uncertain}};
}

// Fields are filled by position, so the order here must follow the members of the type. A missing
// key raises, except uncertain, which counts as false so that a row without it still reads.
CarriedOutRestore restore_of(const json& v) {
    return {v.at("client_request_id").get<std::string>(), v.at("request_id").get<std::string>(),
            v.at("backup").get<std::string>(),            v.at("restored_at").get<std::string>(),
            v.at("ok").get<bool>(),                        v.at("error_code").get<std::string>(),
            v.at("error_message").get<std::string>(),      v.at("origin").get<std::string>(),
            v.at("safety_backup").get<std::string>(),    v.value("uncertain", false)};
}

json carry_value(const OwedCarry& c) {
    return json{{"replaced", c.replaced}, {"backup", c.backup}, {"restored_at", c.restored_at}};
}

OwedCarry carry_of(const json& v) {
    return {v.at("replaced").get<std::string>(), v.at("backup").get<std::string>(),
            v.at("restored_at").get<std::string>()};
}

// Keeps the newest `kept` of `rows`.
template <typename T>
void keep_newest(std::vector<T>& rows, std::size_t kept) {
    // The oldest rows stand first: of 5 rows with kept at 3, the first 2 go.
    if (rows.size() > kept) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(kept));
}

// Takes the ledger's members into `ledger`; raises on a member of the wrong shape.
bool ledger_of(const json& value, RestoreLedger& ledger) {
    if (!value.at("restores").is_array() || !value.at("carries").is_array()) return false;
    // Filled on the side, so a row that raises halfway leaves the caller's ledger as it was.
    RestoreLedger found;
    for (const json& r : value.at("restores")) found.restores.push_back(restore_of(r));
    for (const json& c : value.at("carries")) found.carries.push_back(carry_of(c));
    ledger = std::move(found);
    return true;
}

}  // namespace

fs::path restore_ledger_path(const fs::path& data_dir) { return data_dir / ".restore-ledger.json"; }

fs::path rebuilt_restore_ledger_path(const fs::path& data_dir) { return data_dir / ".restore-ledger.json.rebuilt"; }

std::optional<RestoreLedger> restore_ledger_in(const SmallFileRead& read) {
    if (!read.read) return std::nullopt;
    // With exceptions off, a syntax error yields a discarded value, which is no object and so ends
    // as nothing. One bad row makes the whole ledger count as damaged; it is not read in part.
    const json value = json::parse(read.bytes, nullptr, false);
    RestoreLedger ledger;
    try {
        if (value.is_object() && ledger_of(value, ledger)) return ledger;
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

std::optional<RestoreLedger> look_at_restore_ledger(const fs::path& data_dir) {
    const SmallFileRead read = read_small_file(restore_ledger_path(data_dir));
    if (!read.found) return RestoreLedger{};
    return restore_ledger_in(read);
}

// Shows a damaged ledger as empty, so the result is for looking at: written back, it would wipe
// what the damaged file still owes.
RestoreLedger read_restore_ledger(const fs::path& data_dir) {
    return look_at_restore_ledger(data_dir).value_or(RestoreLedger{});
}

namespace {

// The ledger to change; nothing, with `error` set, when it is damaged: what it owes is not
// written over.
std::optional<RestoreLedger> ledger_to_change(const fs::path& data_dir, std::string& error) {
    std::optional<RestoreLedger> ledger = look_at_restore_ledger(data_dir);
    if (!ledger) error = "恢复记录已损坏：" + path_to_utf8(restore_ledger_path(data_dir)) + "；重新启动时将重建";
    return ledger;
}

}  // namespace

bool write_restore_ledger_file(const fs::path& file, const RestoreLedger& ledger, std::string& error) {
    // Started as an array because a default json value is null, and ledger_of refuses a member
    // that is no array, so an empty ledger would read as damaged.
    json restores = json::array();
    for (const CarriedOutRestore& r : ledger.restores) restores.push_back(restore_value(r));
    json carries = json::array();
    for (const OwedCarry& c : ledger.carries) carries.push_back(carry_value(c));
    return write_state_file(file, json{{"restores", restores}, {"carries", carries}}, error);
}

bool write_restore_ledger(const fs::path& data_dir, const RestoreLedger& ledger, std::string& error) {
    return write_restore_ledger_file(restore_ledger_path(data_dir), ledger, error);
}

bool record_carried_out_restore(const fs::path& data_dir, const CarriedOutRestore& restore, std::string& error) {
    std::optional<RestoreLedger> found = ledger_to_change(data_dir, error);
    if (!found) return false;
    RestoreLedger& ledger = *found;
    // A restore recorded again under its request id replaces the earlier row and becomes the
    // newest. Rows without an id are left alone, or each would push out the others.
    if (!restore.request_id.empty()) {
        std::erase_if(ledger.restores, [&](const CarriedOutRestore& r) { return r.request_id == restore.request_id; });
    }
    ledger.restores.push_back(restore);
    keep_restores(ledger.restores);
    return write_restore_ledger(data_dir, ledger, error);
}

void owe_journal_carry(const fs::path& data_dir, const OwedCarry& carry) {
    std::string error;
    std::optional<RestoreLedger> found = ledger_to_change(data_dir, error);
    if (!found) throw AppError("RESTORE_FAILED", "无法记录恢复前的请求日志：" + error);
    RestoreLedger& ledger = *found;
    // Owing the same replaced value again keeps the first row unchanged and writes nothing.
    const bool owed = std::ranges::any_of(ledger.carries, [&](const OwedCarry& c) { return c.replaced == carry.replaced; });
    if (owed) return;
    ledger.carries.push_back(carry);
    keep_newest(ledger.carries, kKeptCarries);
    if (!write_restore_ledger(data_dir, ledger, error)) {
        throw AppError("RESTORE_FAILED", "无法记录恢复前的请求日志：" + error);
    }
}

bool settle_journal_carry(const fs::path& data_dir, const std::string& replaced, std::string& error) {
    std::optional<RestoreLedger> found = ledger_to_change(data_dir, error);
    if (!found) return false;
    RestoreLedger& ledger = *found;
    // Nothing to settle is a success and writes no file, so a second call for the same value
    // succeeds too.
    if (std::erase_if(ledger.carries, [&](const OwedCarry& c) { return c.replaced == replaced; }) == 0) return true;
    return write_restore_ledger(data_dir, ledger, error);
}

std::optional<CarriedOutRestore> find_carried_out_confirmation(const RestoreLedger& ledger,
                                                               const std::string& client_request_id) {
    // An empty id would match the rows recorded without one.
    if (client_request_id.empty()) return std::nullopt;
    for (auto r = ledger.restores.rbegin(); r != ledger.restores.rend(); ++r) {
        if (r->client_request_id == client_request_id) return *r;
    }
    return std::nullopt;
}

namespace {

// Whether the unplaced restore `r` may have restored a backup last written at `made_at`
// (local time as text; empty when not known): not one written after it.
bool may_have_restored(const CarriedOutRestore& r, const std::string& made_at) {
    // Times compare as text: a backup written at 10:00:00 cannot be what a restore at 09:00:00 the
    // same day put in place, while an unknown time on either side rules nothing out.
    return r.restored_at.empty() || made_at.empty() || made_at <= r.restored_at;
}

bool stands_for_any_confirmation(const CarriedOutRestore& r) {
    return r.uncertain && r.client_request_id.empty();
}

}  // namespace

std::optional<CarriedOutRestore> find_unplaced_restore_of(const RestoreLedger& ledger, const std::string& backup,
                                                          const std::string& backup_made_at) {
    // The newest match wins. A row with no backup name fits any backup, so the time is then all
    // that can rule it out.
    for (auto r = ledger.restores.rbegin(); r != ledger.restores.rend(); ++r) {
        if (stands_for_any_confirmation(*r) && (r->backup.empty() || r->backup == backup) &&
            may_have_restored(*r, backup_made_at)) {
            return *r;
        }
    }
    return std::nullopt;
}

void keep_restores(std::vector<CarriedOutRestore>& restores) {
    // The unplaced restore of any backup that may be the latest stands for every other
    // unplaced one without a confirmation's id that is not later.
    std::optional<std::size_t> widest;
    for (std::size_t i = 0; i < restores.size(); ++i) {
        const CarriedOutRestore& r = restores[i];
        if (!stands_for_any_confirmation(r) || !r.backup.empty()) continue;
        const std::string& bound = widest ? restores[*widest].restored_at : r.restored_at;
        // Picks the latest time, and on equal times the later row. An empty time is unknown and
        // may be the latest, so it wins over a known one and, once chosen, is not replaced.
        if (!widest || (!bound.empty() && (r.restored_at.empty() || r.restored_at >= bound))) widest = i;
    }
    if (widest) {
        const std::string bound = restores[*widest].restored_at;
        std::vector<CarriedOutRestore> kept;
        for (std::size_t i = 0; i < restores.size(); ++i) {
            const CarriedOutRestore& r = restores[i];
            // With the bound at 10:00, an unplaced row of 09:00 is dropped, one of 11:00 stays,
            // and one without a time stays because it may be later. find_unplaced_restore_of still
            // finds a row for the same backups: one written by 09:00 fits the widest row too. An
            // empty bound covers every other such row.
            const bool covered = i != *widest && stands_for_any_confirmation(r) &&
                                 (bound.empty() || (!r.restored_at.empty() && r.restored_at <= bound));
            if (!covered) kept.push_back(r);
        }
        restores = std::move(kept);
    }
    // Comes after the merge, so covered rows take no place among those kept.
    keep_newest(restores, kKeptRestores);
}

}  // namespace vantri
