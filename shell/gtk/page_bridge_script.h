// The scripts that give the page window.chrome.webview. The page-world script builds the
// object and relays through DOM events on document; the isolated-world script, the only
// one that sees the message handler, forwards them to the shell and dispatches its replies
// and events back. So window.webkit stays undefined in the page.
//
// Page to shell: "vantri-bridge-call" with a JSON text {id, type:"call", object, method,
// args} or {id, type:"post", text}. Shell to page: "vantri-bridge-reply" with the
// shell's JSON reply {error?, id, ok, value?}, and "vantri-bridge-event" with the JSON
// text of a posted event, delivered as a "message" event whose data is the parsed object.
#pragma once

namespace vantri::shell {

inline constexpr const char* kBridgeWorld = "vantri-bridge";
inline constexpr const char* kBridgeHandler = "vantri";

extern const char* const kPageWorldScript;
extern const char* const kIsolatedWorldScript;

}  // namespace vantri::shell
