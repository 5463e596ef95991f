#include "support/route_table.h"

namespace vantri::test {

namespace {

using Handlers = std::vector<std::pair<std::regex, httplib::Server::Handler>>;
using HandlersMember = Handlers httplib::Server::*;

// Explicit instantiation may name private members; the friend hands the pointer out.
template <class Tag, HandlersMember Member>
struct Expose {
    friend HandlersMember member_of(Tag) { return Member; }
};

// One tag per method's table.
struct GetTable { friend HandlersMember member_of(GetTable); };
struct PostTable { friend HandlersMember member_of(PostTable); };
struct PutTable { friend HandlersMember member_of(PutTable); };
struct PatchTable { friend HandlersMember member_of(PatchTable); };
struct DeleteTable { friend HandlersMember member_of(DeleteTable); };
struct OptionsTable { friend HandlersMember member_of(OptionsTable); };

template struct Expose<GetTable, &httplib::Server::get_handlers_>;
template struct Expose<PostTable, &httplib::Server::post_handlers_>;
template struct Expose<PutTable, &httplib::Server::put_handlers_>;
template struct Expose<PatchTable, &httplib::Server::patch_handlers_>;
template struct Expose<DeleteTable, &httplib::Server::delete_handlers_>;
template struct Expose<OptionsTable, &httplib::Server::options_handlers_>;

std::vector<const std::regex*> patterns(httplib::Server& server, HandlersMember member) {
    std::vector<const std::regex*> out;
    for (const auto& entry : server.*member) out.push_back(&entry.first);
    return out;
}

}  // namespace

std::map<std::string, std::vector<const std::regex*>> registered_routes(httplib::Server& server) {
    return {{"GET", patterns(server, member_of(GetTable{}))},       {"POST", patterns(server, member_of(PostTable{}))},
            {"PUT", patterns(server, member_of(PutTable{}))},       {"PATCH", patterns(server, member_of(PatchTable{}))},
            {"DELETE", patterns(server, member_of(DeleteTable{}))}, {"OPTIONS", patterns(server, member_of(OptionsTable{}))}};
}

}  // namespace vantri::test
