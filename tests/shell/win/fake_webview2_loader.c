/* Stands in for WebView2Loader.dll in the shell's Wine tests, where no WebView2 runtime
 * exists: CreateCoreWebView2EnvironmentWithOptions hands out an environment, controller
 * and core view that do what the shell asks of them by writing one line per call to the
 * file VANTRI_FAKE_WEBVIEW2_LOG names ("navigate <uri>", "host <name>", "event <json>",
 * "pdf <path>", "bounds …", "close", "result <object>.<method> <value>", "reload",
 * "visible 0|1", "script <text>"). Completions arrive through the shell's message loop, as
 * the runtime's do; navigations and scripts complete only when the test says so.
 *
 * VANTRI_FAKE_WEBVIEW2 chooses: "" (the view becomes ready), "never" (the environment is
 * never completed), "fail-later" (its completion reports E_FAIL), "no-wv7" (the view has
 * no ICoreWebView2_7).
 *
 * The test plays the page through a hidden window of class "VantriFakeWebView2" in the
 * shell's process: a WM_COPYDATA text, fields separated by tabs, runs on the window
 * thread once the sender has been answered:
 *   call <object> <method> <arguments…>   arguments "s:<text>", "b:1"/"b:0" or "n:<int>"
 *   message-string <text> | message-json <json>   a web message from the page
 *   process-failed <kind>     the view's ProcessFailed event, kind as the SDK numbers it
 *   navigation-completed <1|0>   the view's NavigationCompleted event, successful or not
 *   script-answered           the last script asked of the page completes, with "0"
 * Each of these last four logs "handled <command>" once run. */
#define COBJMACROS
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <WebView2.h>

/* The vtable pointer comes first, as in every COM object, so a Fake's address can be cast to
   whichever interface its table serves. The instances are static, so refs is only a tally and
   reaching zero frees nothing. */
typedef struct {
    void *vtbl;
    LONG refs;
} Fake;

/* These tables are all zero until set_up fills them, so no interface pointer may be handed out
   before it has run. */
static ICoreWebView2EnvironmentVtbl g_env_vtbl;
static ICoreWebView2ControllerVtbl g_controller_vtbl;
static ICoreWebView2_7Vtbl g_view_vtbl;
static ICoreWebView2WebMessageReceivedEventArgsVtbl g_args_vtbl;
static ICoreWebView2ProcessFailedEventArgsVtbl g_failed_vtbl;
static ICoreWebView2NavigationCompletedEventArgsVtbl g_completed_vtbl;
static Fake g_env = {&g_env_vtbl, 1}, g_controller = {&g_controller_vtbl, 1}, g_view = {&g_view_vtbl, 1};

/* A non-null handler here is a completion still owed. The slot owns one reference, which is given
   back with Release after Invoke. The first three are due at the next timer, while g_script_done
   waits for a command from the test. */
static ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *g_env_done;
static ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *g_controller_done;
static ICoreWebView2PrintToPdfCompletedHandler *g_pdf_done;
/* Handlers the shell has registered, null until then. run_command checks for null, so an event
   sent too early is dropped without a "handled" line. */
static ICoreWebView2WebMessageReceivedEventHandler *g_on_message;
static ICoreWebView2ProcessFailedEventHandler *g_on_failed;
static ICoreWebView2NavigationCompletedEventHandler *g_on_completed;
static ICoreWebView2ExecuteScriptCompletedHandler *g_script_done;
/* What the event arguments report. run_command sets the value just before Invoke, and the getters
   read it back while the handler runs. */
static int g_failed_kind, g_completed_ok;
static HRESULT g_env_result = S_OK;
static int g_no_wv7;

#define MAX_HOSTS 8
/* Host objects by name, each holding a reference. An entry below g_host_count is filled in
   completely before the count moves past it. */
static struct {
    char name[64];
    IDispatch *object;
} g_hosts[MAX_HOSTS];
static int g_host_count;

/* The one interface id that query looks at, and only for the view while g_no_wv7 is set. */
static const IID kIID_View7 = {0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};

/* Returns a malloc'd copy that the caller frees; NULL turns into an empty string. Passing -1 as
   the length makes n include the terminator, so the second call writes a complete C string. */
static char *utf8(const wchar_t *text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text ? text : L"", -1, NULL, 0, NULL, NULL);
    char *out = malloc((size_t)n);
    WideCharToMultiByte(CP_UTF8, 0, text ? text : L"", -1, out, n, NULL, NULL);
    return out;
}

/* The reverse of utf8, also freed by the caller. n counts wide characters with the terminator,
   hence the multiplication: "ab" gives 3, which is 6 bytes on Windows. */
static wchar_t *wide(const char *text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    wchar_t *out = malloc(sizeof(wchar_t) * (size_t)n);
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n);
    return out;
}

/* Opens and closes the file for each line, so another process can read a line as soon as the call
   returns. An empty text still leaves the separating space, as in "close ". */
static void log_line(const char *what, const char *text) {
    char path[1024];
    DWORD n = GetEnvironmentVariableA("VANTRI_FAKE_WEBVIEW2_LOG", path, sizeof path);
    /* Zero means the variable is unset or empty. A value of at least the buffer size is the length
       needed, with no usable path in the buffer. Either way logging is silently off. */
    if (n == 0 || n >= sizeof path) return;
    /* Binary mode keeps the line end a single byte instead of a carriage return and line feed. */
    FILE *f = fopen(path, "ab");
    if (!f) return;
    fprintf(f, "%s %s\n", what, text);
    fclose(f);
}

static void log_wide(const char *what, const wchar_t *text) {
    char *t = utf8(text);
    log_line(what, t);
    free(t);
}

/* Every slot first answers E_NOTIMPL; the calls the shell makes are filled in after. */
static HRESULT STDMETHODCALLTYPE not_implemented(void *self) { return E_NOTIMPL; }
/* Treats the table as a plain array of pointers: on a 64-bit build a table of 80 bytes has 10
   slots. */
static void fill(void *vtbl, size_t size) {
    void **slots = vtbl;
    for (size_t i = 0; i < size / sizeof(void *); ++i) slots[i] = (void *)not_implemented;
}

/* Hands back the same pointer whatever interface is asked for. That works for the view because its
   table is the one of ICoreWebView2_7, which begins with the slots of the interfaces it derives
   from. */
static HRESULT STDMETHODCALLTYPE query(void *self, REFIID riid, void **out) {
    if (!out) return E_POINTER;
    /* Refusing this one id lets the shell meet a runtime without PrintToPdf while the rest of the
       view keeps working. */
    if (self == &g_view && g_no_wv7 && IsEqualIID(riid, &kIID_View7)) {
        *out = NULL;
        return E_NOINTERFACE;
    }
    *out = self;
    ((Fake *)self)->refs++;
    return S_OK;
}
static ULONG STDMETHODCALLTYPE add_ref(void *self) { return (ULONG)InterlockedIncrement(&((Fake *)self)->refs); }
static ULONG STDMETHODCALLTYPE release(void *self) { return (ULONG)InterlockedDecrement(&((Fake *)self)->refs); }

/* A vtable whose IUnknown slots count references and answer every interface. */
static void fill_unknown(void *vtbl, size_t size) {
    void **slots = vtbl;
    /* This has to come before the three assignments, since it overwrites every slot. COM fixes
       their order as QueryInterface, AddRef, Release. */
    fill(vtbl, size);
    slots[0] = (void *)query;
    slots[1] = (void *)add_ref;
    slots[2] = (void *)release;
}

/* Completions due, run from a thread timer through the message loop. */
static void CALLBACK run_completions(HWND window, UINT message, UINT_PTR id, DWORD time) {
    /* A Windows timer repeats until killed, and each request sets its own, so this one is ended
       before any handler runs. */
    KillTimer(NULL, id);
    if (g_env_done) {
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *done = g_env_done;
        /* Cleared before Invoke because the handler may ask for more. If it creates the controller
           from inside, g_controller_done is set by the time of the next check and completes in
           this same pass; the extra timer then finds nothing due. */
        g_env_done = NULL;
        /* COM callers expect no object along with a failure, so the environment is passed only
           when the result is a success. */
        done->lpVtbl->Invoke(done, g_env_result, SUCCEEDED(g_env_result) ? (ICoreWebView2Environment *)&g_env : NULL);
        done->lpVtbl->Release(done);
    }
    if (g_controller_done) {
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *done = g_controller_done;
        g_controller_done = NULL;
        done->lpVtbl->Invoke(done, S_OK, (ICoreWebView2Controller *)&g_controller);
        done->lpVtbl->Release(done);
    }
    if (g_pdf_done) {
        ICoreWebView2PrintToPdfCompletedHandler *done = g_pdf_done;
        g_pdf_done = NULL;
        done->lpVtbl->Invoke(done, S_OK, TRUE);
        done->lpVtbl->Release(done);
    }
}
/* With no window, SetTimer ignores the id given and makes a new one, which run_completions
   receives and kills. The timer belongs to the calling thread, so that thread must pump messages
   for the completion to arrive. */
static void complete_later(void) { SetTimer(NULL, 0, 0, run_completions); }

static HRESULT STDMETHODCALLTYPE env_create_controller(ICoreWebView2Environment *self, HWND parent,
                                                       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler *done) {
    /* The caller may release its handler as soon as this returns, so a reference is held until
       run_completions has invoked it. */
    done->lpVtbl->AddRef(done);
    g_controller_done = done;
    complete_later();
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE controller_view(ICoreWebView2Controller *self, ICoreWebView2 **view) {
    /* An interface pointer returned through an out parameter carries a reference, which the caller
       later releases. */
    g_view.refs++;
    *view = (ICoreWebView2 *)&g_view;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_bounds(ICoreWebView2Controller *self, RECT r) {
    char text[96];
    /* The four numbers are edges, not a size: a view 800 wide placed at left 10 logs 10 and 810. */
    snprintf(text, sizeof text, "%ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
    log_line("bounds", text);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_visible(ICoreWebView2Controller *self, BOOL visible) {
    log_line("visible", visible ? "1" : "0");
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller *self) {
    log_line("close", "");
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE view_navigate(ICoreWebView2 *self, LPCWSTR uri) {
    log_wide("navigate", uri);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE view_reload(ICoreWebView2 *self) {
    log_line("reload", "");
    return S_OK;
}
/* A script waits for the page until the test answers it; a later one takes its place. */
static HRESULT STDMETHODCALLTYPE view_execute_script(ICoreWebView2 *self, LPCWSTR script,
                                                     ICoreWebView2ExecuteScriptCompletedHandler *done) {
    log_wide("script", script);
    /* The new handler is referenced before the old one is released, so passing the same handler
       twice cannot destroy it in between. A replaced handler is released without being invoked. */
    done->lpVtbl->AddRef(done);
    if (g_script_done) g_script_done->lpVtbl->Release(g_script_done);
    g_script_done = done;
    return S_OK;
}
/* The view's add_<event>: keeps the one handler the shell registers. */
#define KEEP_HANDLER(function, Handler, kept)                                                            \
    static HRESULT STDMETHODCALLTYPE function(ICoreWebView2 *self, Handler *h, EventRegistrationToken *token) { \
        h->lpVtbl->AddRef(h);                                                                             \
        kept = h;                                                                                         \
        return S_OK;                                                                                      \
    }
/* Three functions alike but for the handler type and the static they fill. The reference taken
   keeps the handler alive for run_command, which may invoke it many times. */
KEEP_HANDLER(view_add_message, ICoreWebView2WebMessageReceivedEventHandler, g_on_message)
KEEP_HANDLER(view_add_failed, ICoreWebView2ProcessFailedEventHandler, g_on_failed)
KEEP_HANDLER(view_add_completed, ICoreWebView2NavigationCompletedEventHandler, g_on_completed)

static HRESULT STDMETHODCALLTYPE failed_kind(ICoreWebView2ProcessFailedEventArgs *self,
                                             COREWEBVIEW2_PROCESS_FAILED_KIND *kind) {
    *kind = (COREWEBVIEW2_PROCESS_FAILED_KIND)g_failed_kind;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE completed_success(ICoreWebView2NavigationCompletedEventArgs *self, BOOL *ok) {
    *ok = g_completed_ok;
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE view_add_host(ICoreWebView2 *self, LPCWSTR name, VARIANT *object) {
    /* Both refusals come before anything is stored or referenced, so a failed call leaves the
       table as it was. The type must be exactly VT_DISPATCH; a by-reference variant is turned away
       too. */
    if (g_host_count == MAX_HOSTS || object->vt != VT_DISPATCH) return E_INVALIDARG;
    char *n = utf8(name);
    snprintf(g_hosts[g_host_count].name, sizeof g_hosts[0].name, "%s", n);
    /* The table takes its own reference, as the shell may clear its VARIANT once the call returns. */
    object->pdispVal->lpVtbl->AddRef(object->pdispVal);
    g_hosts[g_host_count++].object = object->pdispVal;
    log_line("host", n);
    free(n);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE view_post_json(ICoreWebView2 *self, LPCWSTR json) {
    log_wide("event", json);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE view_print_pdf(ICoreWebView2_7 *self, LPCWSTR path, ICoreWebView2PrintSettings *settings,
                                                ICoreWebView2PrintToPdfCompletedHandler *done) {
    /* The file is written at once, while the completion comes later through the message loop, so
       by then the shell can find a file at the path. It holds just a PDF header line, not a
       document. */
    FILE *f = _wfopen(path, L"wb");
    if (f) {
        fputs("%PDF-1.4\n", f);
        fclose(f);
    }
    log_wide("pdf", path);
    done->lpVtbl->AddRef(done);
    g_pdf_done = done;
    complete_later();
    return S_OK;
}

/* The page's web message. */
static const char *g_message_text;
/* Set together with g_message_text for one message. That text points into the command buffer,
   which is freed after run_command, so both are meaningful only while the handler runs. */
static int g_message_is_string;
static HRESULT STDMETHODCALLTYPE args_json(ICoreWebView2WebMessageReceivedEventArgs *self, LPWSTR *out) {
    /* The receiver frees the result with CoTaskMemFree, so the malloc'd copy cannot be handed out
       itself and is copied into memory from the matching allocator. */
    wchar_t *w = wide(g_message_text);
    *out = CoTaskMemAlloc((wcslen(w) + 1) * sizeof(wchar_t));
    wcscpy(*out, w);
    free(w);
    return S_OK;
}
static HRESULT STDMETHODCALLTYPE args_string(ICoreWebView2WebMessageReceivedEventArgs *self, LPWSTR *out) {
    *out = NULL;
    /* A message posted as JSON has no string form. The caller gets an error and a NULL result,
       which tells it to read the JSON instead. */
    if (!g_message_is_string) return E_INVALIDARG;
    return args_json(self, out);
}

/* Calls a host object by late binding, as page script would: the name finds the object, the method
   name gives a DISPID, the text arguments become VARIANTs, and Invoke runs it. Each path logs one
   result line, so the test can wait for it even when the object is missing or the call fails. */
static void call_host(char *object, char *method, char **args, int count) {
    IDispatch *target = NULL;
    /* The search runs on after a match, so of two objects added under one name the later wins. */
    for (int i = 0; i < g_host_count; ++i)
        if (strcmp(g_hosts[i].name, object) == 0) target = g_hosts[i].object;
    char what[160];
    snprintf(what, sizeof what, "result %s.%s", object, method);
    if (!target) {
        log_line(what, "absent");
        return;
    }
    wchar_t *name = wide(method);
    DISPID id = 0;
    /* An unknown method fails here; Invoke is then skipped and this code is logged as the result. */
    HRESULT hr = target->lpVtbl->GetIDsOfNames(target, &IID_NULL, &name, 1, 0, &id);
    free(name);
    VARIANT params[8], result;
    VariantInit(&result);
    if (SUCCEEDED(hr)) {
        /* With three arguments, args[0] lands in params[2] and args[2] in params[0]. */
        for (int i = 0; i < count; ++i) {
            VARIANT *v = &params[count - 1 - i]; /* last-first, as script engines pass them */
            VariantInit(v);
            if (strncmp(args[i], "s:", 2) == 0) {
                wchar_t *w = wide(args[i] + 2);
                v->vt = VT_BSTR;
                /* SysAllocString makes its own copy, so w can go at once; VariantClear frees the
                   BSTR after the call. */
                v->bstrVal = SysAllocString(w);
                free(w);
            } else if (strncmp(args[i], "b:", 2) == 0) {
                v->vt = VT_BOOL;
                v->boolVal = args[i][2] == '1' ? VARIANT_TRUE : VARIANT_FALSE;
            } else {
                /* Whatever is not "s:" or "b:" is taken as a number after its two-character
                   prefix, so "n:42" passes 42. */
                v->vt = VT_I4;
                v->lVal = atol(args[i] + 2);
            }
        }
        DISPPARAMS dp = {params, NULL, (UINT)count, 0};
        hr = target->lpVtbl->Invoke(target, id, &IID_NULL, 0, DISPATCH_METHOD, &dp, &result, NULL, NULL);
        /* Arguments stay the caller's property under IDispatch, so they are cleared here whether
           or not Invoke succeeded. */
        for (int i = 0; i < count; ++i) VariantClear(&params[i]);
    }
    if (FAILED(hr)) {
        char text[32];
        /* E_NOTIMPL, for example, is logged as "hr:0x80004001". */
        snprintf(text, sizeof text, "hr:0x%08lX", (unsigned long)hr);
        log_line(what, text);
    } else if (result.vt == VT_BOOL) {
        log_line(what, result.boolVal ? "b:1" : "b:0");
    } else if (result.vt == VT_BSTR) {
        char *t = utf8(result.bstrVal);
        /* Room for the two characters of "s:" and the terminator: "ok" needs 2 + 3 = 5 bytes. */
        char *line = malloc(strlen(t) + 3);
        sprintf(line, "s:%s", t);
        log_line(what, line);
        free(line);
        free(t);
    } else {
        /* Covers every other type, including the empty result of a method that returns nothing. */
        log_line(what, "other");
    }
    VariantClear(&result);
}

/* Splits the command in place and runs it. Empty fields are kept, so two tabs in a row give an
   empty argument. The field count must fit the command: a message whose text itself contains a tab
   gives three fields and matches nothing. Commands that match nothing leave no log line. */
static void run_command(char *command) {
    char *fields[12];
    int count = 0;
    for (char *p = command; p && count < 12;) {
        fields[count++] = p;
        p = strchr(p, '\t');
        if (p) *p++ = '\0';
    }
    if (count >= 3 && strcmp(fields[0], "call") == 0) {
        call_host(fields[1], fields[2], fields + 3, count - 3);
    } else if (count == 2 && strncmp(fields[0], "message-", 8) == 0 && g_on_message) {
        /* Static, so a pointer the handler keeps after Invoke still refers to existing memory; the
           same holds for the other event arguments. */
        static Fake args = {&g_args_vtbl, 1};
        g_message_text = fields[1];
        g_message_is_string = strcmp(fields[0], "message-string") == 0;
        g_on_message->lpVtbl->Invoke(g_on_message, (ICoreWebView2 *)&g_view,
                                     (ICoreWebView2WebMessageReceivedEventArgs *)&args);
        log_line("handled", fields[0]);
    } else if (count == 2 && strcmp(fields[0], "process-failed") == 0 && g_on_failed) {
        static Fake args = {&g_failed_vtbl, 1};
        g_failed_kind = atoi(fields[1]);
        g_on_failed->lpVtbl->Invoke(g_on_failed, (ICoreWebView2 *)&g_view, (ICoreWebView2ProcessFailedEventArgs *)&args);
        log_line("handled", fields[0]);
    } else if (count == 1 && strcmp(fields[0], "script-answered") == 0 && g_script_done) {
        ICoreWebView2ExecuteScriptCompletedHandler *done = g_script_done;
        /* Emptied before Invoke, so a handler that asks for another script stores it in a free
           slot instead of having its own reference released by view_execute_script. */
        g_script_done = NULL;
        done->lpVtbl->Invoke(done, S_OK, L"0");
        done->lpVtbl->Release(done);
        log_line("handled", fields[0]);
    } else if (count == 2 && strcmp(fields[0], "navigation-completed") == 0 && g_on_completed) {
        static Fake args = {&g_completed_vtbl, 1};
        g_completed_ok = atoi(fields[1]) != 0;
        g_on_completed->lpVtbl->Invoke(g_on_completed, (ICoreWebView2 *)&g_view,
                                       (ICoreWebView2NavigationCompletedEventArgs *)&args);
        log_line("handled", fields[0]);
    }
}

static LRESULT CALLBACK command_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const COPYDATASTRUCT *data = (const COPYDATASTRUCT *)lparam;
        /* The sender's data is valid only while WM_COPYDATA is being handled, so it is copied. The
           extra byte holds a terminator, which the sender need not include. */
        char *text = malloc(data->cbData + 1);
        memcpy(text, data->lpData, data->cbData);
        text[data->cbData] = '\0';
        /* Ownership of the copy passes with the message; the WM_APP branch frees it after the
           command has run. */
        PostMessageW(window, WM_APP, 0, (LPARAM)text); /* answered first: a dialog may follow */
        return TRUE;
    }
    if (message == WM_APP) {
        run_command((char *)lparam);
        free((char *)lparam);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

/* Fills the tables, then creates the command window. Each fill_unknown must precede the
   assignments to its table, which it would otherwise wipe. The window belongs to the calling
   thread, so commands run on whichever thread asked for the environment. */
static void set_up(void) {
    fill_unknown(&g_env_vtbl, sizeof g_env_vtbl);
    g_env_vtbl.CreateCoreWebView2Controller = env_create_controller;
    fill_unknown(&g_controller_vtbl, sizeof g_controller_vtbl);
    g_controller_vtbl.get_CoreWebView2 = controller_view;
    g_controller_vtbl.put_Bounds = controller_bounds;
    g_controller_vtbl.Close = controller_close;
    g_controller_vtbl.put_IsVisible = controller_visible;
    fill_unknown(&g_view_vtbl, sizeof g_view_vtbl);
    /* The slots expect an ICoreWebView2_7 as self while these functions take the base
       ICoreWebView2, hence the casts. view_print_pdf is declared with the derived type and needs
       none. */
    g_view_vtbl.Navigate = (void *)view_navigate;
    g_view_vtbl.AddHostObjectToScript = (void *)view_add_host;
    g_view_vtbl.add_WebMessageReceived = (void *)view_add_message;
    g_view_vtbl.PostWebMessageAsJson = (void *)view_post_json;
    g_view_vtbl.PrintToPdf = view_print_pdf;
    g_view_vtbl.Reload = (void *)view_reload;
    g_view_vtbl.ExecuteScript = (void *)view_execute_script;
    g_view_vtbl.add_ProcessFailed = (void *)view_add_failed;
    g_view_vtbl.add_NavigationCompleted = (void *)view_add_completed;
    fill_unknown(&g_failed_vtbl, sizeof g_failed_vtbl);
    g_failed_vtbl.get_ProcessFailedKind = failed_kind;
    fill_unknown(&g_completed_vtbl, sizeof g_completed_vtbl);
    g_completed_vtbl.get_IsSuccess = completed_success;
    fill_unknown(&g_args_vtbl, sizeof g_args_vtbl);
    g_args_vtbl.get_WebMessageAsJson = args_json;
    g_args_vtbl.TryGetWebMessageAsString = args_string;

    WNDCLASSW wc = {0};
    wc.lpfnWndProc = command_window;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"VantriFakeWebView2";
    RegisterClassW(&wc);
    /* Without a parent or the visible style it is a hidden top-level window, which another process
       can find by its class name. */
    CreateWindowW(L"VantriFakeWebView2", L"", 0, 0, 0, 0, 0, NULL, NULL, wc.hInstance, NULL);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions *options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *done) {
    char mode[32] = "";
    GetEnvironmentVariableA("VANTRI_FAKE_WEBVIEW2", mode, sizeof mode);
    /* Runs in every mode, even when no completion follows, so the command window exists there too. */
    set_up();
    g_no_wv7 = strcmp(mode, "no-wv7") == 0;
    log_wide("environment", user_data_folder);
    if (strcmp(mode, "never") == 0) return S_OK;
    /* The call itself still returns S_OK in this mode; the failure reaches the shell only through
       the completion handler. */
    g_env_result = strcmp(mode, "fail-later") == 0 ? E_FAIL : S_OK;
    done->lpVtbl->AddRef(done);
    g_env_done = done;
    complete_later();
    return S_OK;
}
