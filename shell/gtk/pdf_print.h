// Printing the view's page to a PDF file through the print-to-file printer, with the
// paper and margin of the page's "@page" rule carried into the page setup and CSS
// lengths printed true to size. done(ok) runs on the main loop once; ok only when the
// print finished without failing.
#pragma once

#include <filesystem>
#include <functional>

#include <webkit2/webkit2.h>

namespace vantri::shell {

// The style sheet that prints CSS lengths true to size, for the pages matching `allow`
// (a null-terminated list of URI patterns); added once to the view's content manager.
void add_true_size_print_style(WebKitUserContentManager* content, const char* const* allow);

void print_view_to_pdf(WebKitWebView* view, const std::filesystem::path& file, std::function<void(bool ok)> done);

}  // namespace vantri::shell
