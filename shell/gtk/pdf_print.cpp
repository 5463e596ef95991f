#include "pdf_print.h"

#include "page_bridge_script.h"
#include "page_rule.h"

namespace vantri::shell {

namespace {

// The style text of the page, where the print view puts its "@page" rule.
constexpr const char* kStyleTextScript = R"JS((() => {
  let text = '';
  for (const style of document.querySelectorAll('style')) text += style.textContent + '\n';
  return text;
})())JS";

struct PrintJob {
    WebKitWebView* view;
    std::filesystem::path file;
    std::function<void(bool)> done;
    bool failed = false;
};

GtkPageSetup* page_setup_for(const std::optional<PageRule>& rule) {
    GtkPageSetup* setup = gtk_page_setup_new();
    if (rule && rule->has_size) {
        GtkPaperSize* paper = gtk_paper_size_new_custom("vantri-page", "vantri-page", rule->width_mm, rule->height_mm,
                                                        GTK_UNIT_MM);
        gtk_page_setup_set_paper_size(setup, paper);
        gtk_paper_size_free(paper);
        gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    }
    if (rule && rule->has_margin) {
        gtk_page_setup_set_top_margin(setup, rule->margin_mm, GTK_UNIT_MM);
        gtk_page_setup_set_bottom_margin(setup, rule->margin_mm, GTK_UNIT_MM);
        gtk_page_setup_set_left_margin(setup, rule->margin_mm, GTK_UNIT_MM);
        gtk_page_setup_set_right_margin(setup, rule->margin_mm, GTK_UNIT_MM);
    }
    return setup;
}

void start_print(PrintJob* job, const std::optional<PageRule>& rule) {
    WebKitPrintOperation* op = webkit_print_operation_new(job->view);
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer carries its name in the user's language.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(job->file.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    GtkPageSetup* setup = page_setup_for(rule);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
    g_object_unref(settings);
    g_signal_connect(op, "failed", G_CALLBACK((+[](WebKitPrintOperation*, GError*, gpointer data) {
                         static_cast<PrintJob*>(data)->failed = true;
                     })),
                     job);
    g_signal_connect(op, "finished", G_CALLBACK((+[](WebKitPrintOperation* op, gpointer data) {
                         auto* job = static_cast<PrintJob*>(data);
                         job->done(!job->failed);
                         delete job;
                         g_object_unref(op);
                     })),
                     job);
    webkit_print_operation_print(op);
}

// WebKitGTK lays a printed page out 1.25 times as wide as its printable width in points,
// counted as CSS pixels, and scales that onto the paper: a CSS pixel prints as 0.8 pt, not
// 0.75 pt, 1/15 larger than life, and a print view sized to fit the printable width is
// cut at the right margin. Zooming the printed document by 0.75 / 0.8 undoes that.
constexpr const char* kTrueSizePrintStyle = "@media print { :root { zoom: 0.9375; } }";

}  // namespace

void add_true_size_print_style(WebKitUserContentManager* content, const char* const* allow) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kTrueSizePrintStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

void print_view_to_pdf(WebKitWebView* view, const std::filesystem::path& file, std::function<void(bool ok)> done) {
    auto* job = new PrintJob{view, file, std::move(done)};
    webkit_web_view_evaluate_javascript(
        view, kStyleTextScript, -1, kBridgeWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* job = static_cast<PrintJob*>(data);
            std::optional<PageRule> rule;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                if (jsc_value_is_string(value)) {
                    gchar* text = jsc_value_to_string(value);
                    rule = find_page_rule(text);
                    g_free(text);
                }
                g_object_unref(value);
            }
            start_print(job, rule);
        },
        job);
}

}  // namespace vantri::shell
