/*
 * Keeps, per thread, a pointer to the innermost live scope's work; the constructor and destructor
 * swap it, and run_write_companion calls through it.
 */
#include "core/db/write_companion.h"

#include <utility>

namespace vantri {

namespace {
thread_local const std::function<void(sqlite3*)>* current_work = nullptr;
thread_local const WriteCompanion* current_companion = nullptr;
}  // namespace

WriteCompanion::WriteCompanion(std::function<void(sqlite3*)> work) : work_(std::move(work)), outer_(current_companion) {
    current_companion = this;
    current_work = &work_;
}

WriteCompanion::~WriteCompanion() {
    current_companion = outer_;
    current_work = outer_ ? &outer_->work_ : nullptr;
}

void run_write_companion(sqlite3* conn) {
    // An empty std::function counts as no work, since calling it would throw
    // std::bad_function_call.
    if (current_work && *current_work) (*current_work)(conn);
}

}  // namespace vantri
