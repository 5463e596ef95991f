// RequestJournal: what became of each write sent with a request id, so that a write sent
// again after its answer was lost is answered, not carried out again.
//
// Every write route's handler runs through `serve`. A request carries its id in the header
// X-Request-Id, or, on a route whose RepeatRule says so, as `request_id` in its JSON body
// (both given and different: 400 INVALID_INPUT); an id is 1 to 128 printable ASCII
// characters without spaces. A request
// with an id from a signed-in user is looked up first, by id:
// - kept from the same sender with the same content (a digest of the method, the path with
//   its query and the JSON body without `request_id`, keyed by the data folder's journal key,
//   journal_key.h): the first answer's record as it is now, the first status, nothing run.
//   An object body gains "repeated": true and every repeat carries the header
//   X-Request-Repeated: 1; the route's RepeatRule reads the record again (route_list.h).
//   A record the database no longer holds is refused 409 REQUEST_RECORD_GONE; an id carried
//   in from a database a restore replaced (undone_backup set) 409 REQUEST_UNDONE_BY_RESTORE,
//   naming the backup and when it was restored. A first request whose answer was not kept
//   (the server stopped between its commit and keeping it) is refused 409
//   REQUEST_DONE_UNANSWERED: it was carried out, its answer is not known.
// - kept with other content, or sent by another user: 409 DUPLICATE_REQUEST, nothing run;
//   other content under an id whose record is gone gets that record's REQUEST_RECORD_GONE.
//   An id kept under another journal key (its digest marked, request_journal_cleaning.h)
//   cannot be compared: 409 REQUEST_CONTENT_UNVERIFIABLE, nothing run, saying the journal
//   cannot tell whether the content is the same and which record to check.
// - not kept: the handler runs with a WriteCompanion that records the id, its sender and
//   digest in the transaction of every write it commits; once it has answered, the answer
//   is kept beside the id, without credentials (answer_without_credentials) and, where the
//   route's RepeatRule says so, only what finds its record again. A request that wrote
//   nothing is kept only when it succeeded (2xx): one refused without writing is carried
//   out afresh when sent again.
// - abandoned by its sender (`abandon`: the sender was told it was not received): 409
//   REQUEST_ABANDONED, nothing run, however late it arrives.
// Requests with one id run one at a time, so a repeat that arrives while the first runs
// waits for its answer. Ids are kept kKeptDays days: older ones are pruned by
// RequestJournalPruner (request_journal_pruner.h), never inside a request. An id is kept
// from the wall clock's time, or from the time the pruner trusts when the wall clock reads
// earlier (a clock set back; before the pruner's first round, the newest time the database
// holds, which the pruner then trusts): such a stamp is marked for the pruner to move on to the wall
// clock's time once the clock is right, so a clock set back never shortens an id's life.
// Requests without an id, or without a session, and every request while the database file
// is damaged, run as they are. Every answer given to a request once its id was looked up
// carries the header X-Request-Seen naming the id (one whose look-up failed does not, nor
// the refusal of an id another user sent, which this session cannot speak for): a sender
// tells the journal's word on its id (settling the submission) from a refusal given before
// (401, CSRF_INVALID, DB_BUSY, ...).
//
// Threading: safe from any worker thread. Errors: a failure to keep the answer after the
// handler ran is logged and the answer goes out as it is (a repeat then meets
// REQUEST_DONE_UNANSWERED). The Db outlives it.
#pragma once

#include "http/keyed_mutex.h"
#include "http/route_list.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantri {

class Db;

class RequestJournal {
public:
    static constexpr int kKeptDays = 366;

    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    RequestJournal(Db& db, std::string digest_key, WallClock wall = [] { return std::chrono::system_clock::now(); })
        : db_(db), key_(std::move(digest_key)), wall_(std::move(wall)) {}
    RequestJournal(const RequestJournal&) = delete;
    RequestJournal& operator=(const RequestJournal&) = delete;

    // The answer of an exception that escaped a handler, as the server gives it.
    using ExceptionAnswer = std::function<void(const httplib::Request&, httplib::Response&, std::exception_ptr)>;

    // `handler` of the route `method` `pattern` wrapped as described above. Before any
    // request is served only.
    httplib::Server::Handler journaled(Method method, const std::string& pattern, httplib::Server::Handler handler,
                                       RepeatRule repeat, ExceptionAnswer answer_exception);

    // What became of `request_id` sent by `user_id`: {"state": "done", "status", "answer"}
    // with the status and body a repeat of the same content gets now (both null when the
    // answer was not kept), {"state": "running"}, or {"state": "unknown"} (never carried
    // out, or another user's), with "abandoned": true once its sender abandoned it.
    nlohmann::json state_of(std::int64_t user_id, const std::string& request_id) const;

    // state_of, except that an id found unknown is closed for good first: kept as abandoned
    // by `user_id`, one at a time with the requests of that id (one being carried out is
    // waited for), so that a request under it arriving later is refused and writes nothing.
    // The answer "unknown" then carries "abandoned": true, as it does for another user's id
    // (a request of this user under it is refused). While the database file is
    // damaged the journal is not consulted, so nothing is closed: the answer is state_of's.
    nlohmann::json abandon(std::int64_t user_id, const std::string& request_id);

private:
    void serve(const httplib::Request& req, httplib::Response& res, const httplib::Server::Handler& handler,
               const RepeatRule& repeat, const ExceptionAnswer& answer_exception);
    void keep_answer(const std::string& request_id, std::int64_t user_id, const std::string& digest,
                     const httplib::Request& req, const httplib::Response& res, const RepeatRule& repeat);
    struct JournaledRoute {
        std::string method;
        std::regex pattern;
        RepeatRule repeat;
    };
    const JournaledRoute* route_of(const std::string& method, const std::string& path) const;

    Db& db_;
    const std::string key_;
    const WallClock wall_;
    std::vector<JournaledRoute> routes_;
    KeyedMutex ids_;
    mutable std::mutex running_mutex_;
    std::unordered_map<std::string, std::int64_t> running_;  // id -> sender, while carried out
};

// The digest of an id abandoned by its sender (RequestJournal::abandon).
inline constexpr std::string_view kAbandonedMark = "abandoned";

// Put before the digest of an id kept under another journal key than the one in use.
inline constexpr std::string_view kAnotherKeyMark = "other-key:";

// 32 hex digits over the method, the path, the query parameters and the body (a JSON body
// without its `request_id`, keys in byte order; any other body as it is), keyed by `key`:
// keyed_digest of the 64 hex digits of the content's SHA-256.
std::string request_content_digest(const httplib::Request& req, std::string_view key);

// The first 16 bytes of HMAC-SHA256(key, sha256_hex) in hex. A digest kept before the
// journal was keyed (the content's sha256_hex) thus becomes the digest kept now.
std::string keyed_digest(std::string_view key, std::string_view sha256_hex);

// `answer` without the credentials an answer may carry (a remember-me token, a session's
// CSRF token, a token or password); true when it held one.
bool answer_without_credentials(nlohmann::json& answer);

}  // namespace vantri
