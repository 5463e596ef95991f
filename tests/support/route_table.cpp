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
template <int N>
struct Table {
    friend HandlersMember member_of(Table);
};

template struct Expose<Table<0>, &httplib::Server::get_handlers_>;
template struct Expose<Table<1>, &httplib::Server::post_handlers_>;
template struct Expose<Table<2>, &httplib::Server::put_handlers_>;
template struct Expose<Table<3>, &httplib::Server::patch_handlers_>;
template struct Expose<Table<4>, &httplib::Server::delete_handlers_>;
template struct Expose<Table<5>, &httplib::Server::options_handlers_>;

std::vector<const std::regex*> patterns(httplib::Server& server, HandlersMember member) {
    std::vector<const std::regex*> out;
    for (const auto& entry : server.*member) out.push_back(&entry.first);
    return out;
}

}  // namespace

std::map<std::string, std::vector<const std::regex*>> registered_routes(httplib::Server& server) {
    return {{"GET", patterns(server, member_of(Table<0>{}))},    {"POST", patterns(server, member_of(Table<1>{}))},
            {"PUT", patterns(server, member_of(Table<2>{}))},    {"PATCH", patterns(server, member_of(Table<3>{}))},
            {"DELETE", patterns(server, member_of(Table<4>{}))}, {"OPTIONS", patterns(server, member_of(Table<5>{}))}};
}

}  // namespace vantri::test
