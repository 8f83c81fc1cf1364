// The GTK 3 + WebKitGTK 4.1 backend of the desktop shell.
//
// The page lives at app://localhost/ (a custom scheme, so nothing reaches the
// network). Every request of the web view, page file or bridge call, is
// answered on a worker thread of its own and finished back on the UI thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "bridge/serve.h"
#include "platform/gtk/workarounds.h"
#include "platform/shell.h"
#include "core/storage.h"

namespace cp::platform {

namespace {

// The page's own scheme. createView registers it as secure and CORS-enabled. kOrigin is the prefix
// of the start URL, and it is the only navigation target that onDecidePolicy lets through.
constexpr const char* kScheme = "app";
constexpr std::string_view kOrigin = "app://localhost";
// Calls still running when the window closes (a network call has a 10 s
// time-out) get this long to finish before the process ends.
constexpr auto kShutdownGrace = std::chrono::seconds(12);

// A copy of the parts of a web view request that answer needs. It is taken on the UI thread, so
// the worker touches no WebKit object.
struct Incoming {
  std::string method;
  std::string path;
  std::string range;
  std::string body;
};

// Blocking reads in 16 KiB chunks until end of stream (0) or an error (negative). On an error it
// returns whatever was read before it.
std::string readAll(GInputStream* stream) {
  std::string out;
  char chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

GdkRGBA toGdk(Rgba c) {
  // Turns 0–255 channels into GDK's 0–1 range: 255 becomes 1.0 and 128 about 0.502.
  return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

bool isSameOrigin(const char* uri) {
  if (!uri) return false;
  std::string_view u = uri;
  return u.starts_with(kOrigin) && (u.size() == kOrigin.size() || u[kOrigin.size()] == '/');
}

// Browser shortcuts that must do nothing here: reload, find, print, zoom,
// view source and the inspector. Editing keys (copy, paste, undo...) pass.
bool isBrowserAccelerator(const GdkEventKey* e) {
  // The default mask drops lock modifiers such as Caps Lock and Num Lock, so they do not stop a
  // shortcut from matching.
  const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  // Lower-casing makes Ctrl+Shift+I, whose keyval is 'I', match 'i' below.
  const guint key = gdk_keyval_to_lower(e->keyval);
  switch (key) {
    // These function keys are blocked whatever modifiers are held.
    case GDK_KEY_F3: case GDK_KEY_F5: case GDK_KEY_F7: case GDK_KEY_F12:
      return true;
    default:
      break;
  }
  if (!ctrl) return false;
  switch (key) {
    // Ctrl with any other modifier still matches, for example Ctrl+Shift+R.
    case GDK_KEY_r: case GDK_KEY_f: case GDK_KEY_g: case GDK_KEY_p: case GDK_KEY_u:
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_minus: case GDK_KEY_0:
    case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract: case GDK_KEY_KP_0:
      return true;
    case GDK_KEY_i: case GDK_KEY_j: case GDK_KEY_c:
      return (mods & GDK_SHIFT_MASK) != 0;  // Ctrl+C alone is copy
    default:
      return false;
  }
}

// Splits each pattern at ';' into separate globs and skips empty pieces, as in the dialogs file.
void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.label.c_str());
    std::string_view patterns = f.pattern;
    while (!patterns.empty()) {
      size_t semi = patterns.find(';');
      std::string one(patterns.substr(0, semi));
      if (!one.empty()) gtk_file_filter_add_pattern(filter, one.c_str());
      patterns = semi == std::string_view::npos ? std::string_view{} : patterns.substr(semi + 1);
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

class GtkShell;

// One open file dialog; the worker that asked for it waits on `answer`.
struct PendingDialog {
  GtkShell* shell = nullptr;
  GtkFileChooserNative* native = nullptr;
  std::promise<Result<std::string>> answer;
  // set_value on a promise that is already satisfied throws std::future_error, so this flag makes
  // every settle after the first do nothing. Both onDialogResponse and shutDown settle.
  bool answered = false;

  void settle(Result<std::string> r) {
    if (answered) return;
    answered = true;
    answer.set_value(std::move(r));
  }
};

class GtkShell final : public Shell {
 public:
  bool webViewRuntimeInstalled() override {
    // WebKitGTK is linked into the program: if it were missing, the program
    // would not have started.
    return true;
  }

  void showMessageBox(const std::string& caption, const std::string& text) override {
    // There is no display, or GTK cannot start, so the message goes to standard error.
    if (!gtk_init_check(nullptr, nullptr)) {
      g_printerr("%s: %s\n", caption.c_str(), text.c_str());
      return;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  Result<void> run(const WindowSettings& settings, const bridge::MethodTable& table,
                   const bridge::Bundle& bundle) override;

  void dispatch(std::function<void()> fn) override {
    // The callable is boxed on the heap. The idle source runs it once on the main loop
    // (G_SOURCE_REMOVE), and the destroy notify deletes the box whether or not it ran. It can be
    // queued from any thread.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  bool openAddress(const std::string& url) override {
    // The address is checked before anything is queued. true means only that the launch was
    // queued, not that it succeeded.
    if (!bridge::isBrowsableAddress(url)) return false;
    dispatch([url] {
      // Failures are not shown: the page does not wait for this.
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
    });
    return true;
  }

  Result<std::string> openFileDialog(const OpenFileOptions& options) override {
    return runDialog([options](GtkFileChooser* chooser) {
      addFilters(chooser, options.filters);
      gtk_file_chooser_set_select_multiple(chooser, FALSE);
      gtk_file_chooser_set_create_folders(chooser, options.canCreateDirectories);
    }, GTK_FILE_CHOOSER_ACTION_OPEN);
  }

  Result<std::string> saveFileDialog(const SaveFileOptions& options) override {
    return runDialog([options](GtkFileChooser* chooser) {
      addFilters(chooser, options.filters);
      gtk_file_chooser_set_create_folders(chooser, options.canCreateDirectories);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!options.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, options.defaultName.c_str());
    }, GTK_FILE_CHOOSER_ACTION_SAVE);
  }

  Result<void> printCurrentWindow(double paperWidthMm, double paperHeightMm) override {
    // Must run off the UI thread: done.get() blocks until the UI loop has run the lambda, which is
    // also why capturing by reference is sound here.
    std::promise<bool> handedOver;
    auto done = handedOver.get_future();
    dispatch([&] {
      // Only the main window shows a web view.
      if (stopping_ || !view_ || !current_ || current_ != GTK_WINDOW(window_)) {
        handedOver.set_value(false);
        return;
      }
      // Kept for onPrint, which applies them to the print operation that window.print() or the
      // automation path below produces.
      paperWidthMm_ = paperWidthMm;
      paperHeightMm_ = paperHeightMm;
#if defined(CP_ALLOW_AUTOMATION) && defined(CP_PRINT_TO_FILE)
      // A view driven by WebDriver ignores window.print(); test builds that
      // print to a file then print the view directly, through the same handler.
      if (automation) {
        WebKitPrintOperation* operation = webkit_print_operation_new(view_);
        // The operation is made here and handed straight to onPrint, the same handler the "print"
        // signal would reach.
        onPrint(view_, operation, this);
        g_object_unref(operation);
        handedOver.set_value(true);
        return;
      }
#endif
      // Only queues the script. The resulting "print" signal and its dialog come later, so this
      // returns before anything has printed.
      webkit_web_view_evaluate_javascript(view_, "window.print();", -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
      handedOver.set_value(true);
    });
    if (!done.get()) return fail("无法获取当前窗口");
    return {};
  }

 private:
  template <class Configure>
  Result<std::string> runDialog(Configure configure, GtkFileChooserAction action) {
    // The future is taken before dispatch, and the worker blocks on it at the end. The shared
    // record is reachable from three places: this lambda, dialogs_ and the response handler.
    auto pending = std::make_shared<PendingDialog>();
    pending->shell = this;
    auto answer = pending->answer.get_future();
    dispatch([this, pending, configure, action] {
      // Once shutDown has begun, a new dialog is answered as cancelled and never created.
      if (stopping_) {
        pending->settle(std::string());
        return;
      }
      // No title, start folder or owner window of our own: the toolkit's defaults apply.
      pending->native = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
      configure(GTK_FILE_CHOOSER(pending->native));
      // A heap copy of the shared pointer, owned by the handler. The destroy notify deletes it
      // when the handler goes away with the chooser.
      auto* held = new std::shared_ptr<PendingDialog>(pending);
      g_signal_connect_data(pending->native, "response", G_CALLBACK(onDialogResponse), held,
                            [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<PendingDialog>*>(p); },
                            GConnectFlags(0));
      // Recorded before showing, so shutDown can cancel and hide it.
      dialogs_.insert(pending.get());
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->native));
    });
    return answer.get();
  }

  static void onDialogResponse(GtkNativeDialog* native, gint response, gpointer data) {
    // Reverses the heap shared pointer made in runDialog.
    PendingDialog& d = **static_cast<std::shared_ptr<PendingDialog>*>(data);
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
      // Only an accept with a filename gives a path; everything else settles as empty, meaning
      // cancelled.
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
        path = file;
        g_free(file);
      }
    }
    // Erased before it is settled, so shutDown never touches a dialog that has already answered.
    d.shell->dialogs_.erase(&d);
    d.settle(std::move(path));
    GtkFileChooserNative* owned = d.native;
    d.native = nullptr;
    // Nothing may touch d after this: dropping the chooser's last reference can free the held
    // shared pointer, and with it the record.
    g_object_unref(owned);  // drops the handler and with it `data`
  }

  // ---- requests of the web view

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->startRequest(request);
  }

  void startRequest(WebKitURISchemeRequest* request) {
    Incoming in;
    // WebKit's path is used as it comes; an empty or missing path becomes "/".
    const char* path = webkit_uri_scheme_request_get_path(request);
    in.path = path && *path ? path : "/";
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    in.method = method ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      // The Range header is passed through so servePageFile can answer partial requests.
      if (const char* range = soup_message_headers_get_one(headers, "Range")) in.range = range;
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      // The body is read fully and synchronously on the UI thread, before the worker starts.
      in.body = readAll(body);
      g_object_unref(body);
    }
    // The reference and inFlight_ keep the request alive and counted until finish has run back on
    // the UI thread. shutDown waits on the count.
    g_object_ref(request);
    ++inFlight_;
    std::thread([this, request, in = std::move(in)] {
      // answer runs on the worker. The response is held by a shared pointer, so the lambda that
      // std::function may copy can still move it into finish.
      auto response = std::make_shared<bridge::HttpResponse>(answer(in));
      dispatch([this, request, response] {
        finish(request, std::move(*response));
        g_object_unref(request);
        --inFlight_;
      });
    }).detach();
  }

  bridge::HttpResponse answer(const Incoming& in) {
    // Bridge paths accept only POST, otherwise 405. A call goes to the method table. An open runs
    // the body through browsableAddress and openAddress: 400 if either refuses, 204 once the
    // launch is queued. Every other path is a page file from the bundle.
    if (in.path == bridge::kCallPath || in.path == bridge::kOpenPath) {
      if (in.method != "POST") return bridge::fromReply(bridge::Reply{405, "", ""});
      if (in.path == bridge::kCallPath) return bridge::fromReply(table_->call(in.body));
      auto url = bridge::browsableAddress(in.body);
      if (!url || !openAddress(*url)) return bridge::fromReply(bridge::Reply{400, "", ""});
      return bridge::fromReply(bridge::Reply{204, "", ""});
    }
    return bridge::servePageFile(*bundle_, in.method, in.path, in.range);
  }

  static void finish(WebKitURISchemeRequest* request, bridge::HttpResponse res) {
    // The body moves to the heap and GBytes wraps it without copying; the free func deletes the
    // string once the last holder of the bytes lets go.
    auto* body = new std::string(std::move(res.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The status number is paired with its reason phrase from bridge::reasonPhrase.
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status),
                                          std::string(bridge::reasonPhrase(res.status)).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : res.headers) {
      // The page sees Content-Type only through the header list; set both.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's references are dropped here; the request was finished with the response
    // first.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- window and web view

  WebKitWebView* createView(bool automation);
  void buildWindow(const WindowSettings& settings);
  void shutDown();

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // The window stays hidden until the first load finishes or fails, so the page is not shown
    // half-drawn. showWindow runs only once, because of shown_.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkShell*>(self)->showWindow();
  }
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<GtkShell*>(self)->showWindow();
    // FALSE lets WebKit go on with its own handling of the failed load.
    return FALSE;
  }
  void showWindow() {
    if (shown_ || !window_) return;
    shown_ = true;
    gtk_widget_show(window_);
  }

  // Same-origin navigations proceed. Any other navigation, and every new-window request, is
  // ignored. Other decision types, such as responses, get WebKit's default.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* req = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
        if (isSameOrigin(webkit_uri_request_get_uri(req))) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    const bool useful = webkit_hit_test_result_context_is_editable(hit) ||
                        webkit_hit_test_result_context_is_selection(hit);
    // A menu appears only over editable content or a selection, where copy and paste are useful.
    return useful ? FALSE : TRUE;  // TRUE: no menu
  }

  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    // Connected on the window: TRUE ends the key press before it reaches the view, so the blocked
    // shortcuts never get to the page.
    return isBrowserAccelerator(event) ? TRUE : FALSE;
  }

  static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;  // no zoom by Ctrl+wheel
  }

  // The current window is the one activated most recently, whichever it is
  // (the main window or a dialog); losing activation does not clear it, and a
  // window that is gone is no current window.
  static gboolean onAnyWindowActivated(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
    // A toplevel's focus-in is its activation (GTK sets is-active from it).
    GObject* object = G_OBJECT(g_value_get_object(&params[0]));
    // params[0] is the widget that received focus-in; only windows change the current window.
    if (GTK_IS_WINDOW(object)) static_cast<GtkShell*>(self)->setCurrent(GTK_WINDOW(object));
    return TRUE;  // keep the hook
  }
  void setCurrent(GtkWindow* window) {
    if (current_ == window) return;
    // The weak pointer moves from the old window to the new one. GObject then clears current_ when
    // that window is finalized.
    if (current_) g_object_remove_weak_pointer(G_OBJECT(current_), reinterpret_cast<gpointer*>(&current_));
    current_ = window;
    g_object_add_weak_pointer(G_OBJECT(current_), reinterpret_cast<gpointer*>(&current_));
  }

  static gboolean onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);

  static void onDestroy(GtkWidget*, gpointer self) {
    auto* s = static_cast<GtkShell*>(self);
    // The pointers are cleared before the loop stops, so printCurrentWindow refuses from now on.
    // gtk_main then returns into run, which calls shutDown.
    s->window_ = nullptr;
    s->view_ = nullptr;
    gtk_main_quit();
  }

#ifdef CP_ALLOW_AUTOMATION
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "certificate-printer");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                       // The automation session drives the one existing view; no second view is
                       // created.
                       return static_cast<GtkShell*>(s)->view_;
                     }),
                     self);
  }
#endif

  // Both are set in run, before the first request, and are only read afterwards.
  const bridge::MethodTable* table_ = nullptr;
  const bridge::Bundle* bundle_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* current_ = nullptr;
  bool shown_ = false;
  // Set by shutDown. After that, dialogs are answered as cancelled and printing is refused.
  bool stopping_ = false;
  double paperWidthMm_ = 0;
  double paperHeightMm_ = 0;
  // Counts requests between startRequest and their finish on the UI thread.
  std::atomic<int> inFlight_{0};
  // Raw pointers to dialogs that are on screen; the handler's shared pointer keeps each one alive.
  // Touched on the UI thread only.
  std::set<PendingDialog*> dialogs_;

 public:
  bool automation = false;
};

WebKitWebView* GtkShell::createView(bool automationView) {
  // An ephemeral context keeps no website data on disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
#ifdef CP_ALLOW_AUTOMATION
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
#endif

  // Turns off the inspector, script-opened windows, swipe navigation, console echo and caret
  // browsing. Zoom applies to the whole page, not just its text.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", FALSE,
      "enable-caret-browsing", FALSE, "zoom-text-only", FALSE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "is-controlled-by-automation", automationView ? TRUE : FALSE,
                                            nullptr));
  g_object_unref(settings);
  g_object_unref(context);  // the view holds it
  return view;
}

void GtkShell::buildWindow(const WindowSettings& settings) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, settings.title.c_str());
  gtk_window_set_default_size(win, settings.width, settings.height);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);

  // The window paints the background colour until the page does.
  GtkCssProvider* css = gtk_css_provider_new();
  // Big enough for the longest rule, "…rgba(255,255,255,1.000); }", which is about 53 characters.
  char rule[96];
  // Alpha becomes 0–1 with three decimals: 255 gives 1.000 and 128 gives 0.502.
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", settings.background.red,
                settings.background.green, settings.background.blue, settings.background.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The icon is optional. A failed decode still closes the loader, and the window keeps the
  // default icon.
  if (auto icon = bundle_->find("favicon.png")) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->data()), icon->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(win, pixbuf);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }

  view_ = createView(automation);
  GdkRGBA background = toGdk(settings.background);
  webkit_web_view_set_background_color(view_, &background);
  // Starts at 100 %; the blocked shortcuts and Ctrl+wheel keep it there.
  webkit_web_view_set_zoom_level(view_, 1.0);
  // A dropped file would otherwise make the view navigate to it.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view_, "print", G_CALLBACK(onPrint), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(onScroll), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
  // Every window of the process, dialogs included ("notify" allows no hooks).
  g_signal_add_emission_hook(g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET), 0, onAnyWindowActivated, this,
                             nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

gboolean GtkShell::onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  // WebKitGTK ignores the page's CSS page size and prints on the operation's
  // page setup: give it the template's paper, without margins.
  if (s->paperWidthMm_ > 0 && s->paperHeightMm_ > 0) {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* paper =
        gtk_paper_size_new_custom("certificate", "Certificate", s->paperWidthMm_, s->paperHeightMm_, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    webkit_print_operation_set_page_setup(operation, setup);
    gtk_paper_size_free(paper);
    g_object_unref(setup);
  }
#ifdef CP_PRINT_TO_FILE
  // Test builds: print straight to a PDF beside the executable, no dialog.
  std::string dir = storage::dataDir();
  // The PDF path is built from dataDir with its last five characters removed. A dataDir of five
  // characters or fewer falls through to the normal dialog.
  if (dir.size() > 5) {
    std::string pdf = dir.substr(0, dir.size() - 5) + "/printed.pdf";
    GtkPrintSettings* ps = gtk_print_settings_new();
    gtk_print_settings_set_printer(ps, "Print to File");
    gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, ps);
    g_object_unref(ps);
    // Prints with the settings above and no dialog. TRUE stops WebKit's own handler.
    webkit_print_operation_print(operation);
    return TRUE;
  }
#endif
  // FALSE lets WebKit's default handler show its print dialog, starting from the page setup set
  // above, if any.
  return FALSE;  // the web view's own print dialog, starting from this page setup
}

Result<void> GtkShell::run(const WindowSettings& settings, const bridge::MethodTable& table,
                           const bridge::Bundle& bundle) {
  table_ = &table;
  bundle_ = &bundle;
  gtk::avoidBlankWindowOnDmabufStacks();
  // GTK must be running before buildWindow creates any widget; without a display this fails here.
  if (!gtk_init_check(nullptr, nullptr)) return fail("无法创建主窗口：无法连接到显示服务器");

  buildWindow(settings);
  // The start address is the origin plus startPath, or "/" when startPath is empty.
  std::string start = std::string(kOrigin) + (settings.startPath.empty() ? "/" : settings.startPath);
  webkit_web_view_load_uri(view_, start.c_str());
  // Blocks until onDestroy quits the loop.
  gtk_main();
  shutDown();
  return {};
}

void GtkShell::shutDown() {
  // Workers still running must not wait for a UI thread that is gone: open
  // dialogs count as cancelled, and the loop keeps finishing their hand-offs.
  stopping_ = true;
  // Iterates over a copy of dialogs_. Each dialog is settled before it is hidden, so its worker is
  // released first.
  for (PendingDialog* d : std::set<PendingDialog*>(dialogs_)) {
    d->settle(std::string());
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(d->native));
  }
  dialogs_.clear();
  const auto deadline = std::chrono::steady_clock::now() + kShutdownGrace;
  // The loop runs main-context iterations without blocking, so queued finish calls still run. It
  // sleeps 5 ms whenever nothing was pending, and stops when inFlight_ reaches 0 or 12 s have
  // passed.
  while (inFlight_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::unique_ptr<Shell> createShell([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  auto shell = std::make_unique<GtkShell>();
#ifdef CP_ALLOW_AUTOMATION
  // Test builds only: WebKitWebDriver is told to start us with --automation,
  // and a view driven by it must be created as such.
  for (int i = 1; i < argc; ++i) {
    // Any position on the command line counts; other arguments are ignored here.
    if (std::strcmp(argv[i], "--automation") == 0) shell->automation = true;
  }
#endif
  return shell;
}

}  // namespace cp::platform
