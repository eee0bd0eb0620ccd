#include "app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "assets.h"
#include "bridge_script.h"
#include "logging.h"
#include "os.h"
#include "permissions.h"
#include "plugins.h"
#include "startup_log.h"

namespace vendra::desktop {

// Shared by every copy of a Reply and by the lambdas they queue. It holds one reference each on
// the WebKit reply and the JS context, and the done flag records whether an answer was sent.
struct Reply::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::atomic<bool> done{false};
  // Runs when the last owner drops the State, which may happen on any thread. The fields are
  // copied into locals so the queued lambda does not touch freed memory. An unanswered call still
  // receives an error, so the page's promise always settles.
  ~State() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    bool answered = done.load();
    run_on_main_thread([r, c, answered] {
      if (!answered && r) webkit_script_message_reply_return_error_message(r, "aucune réponse");
      if (r) webkit_script_message_reply_unref(r);
      if (c) g_object_unref(c);
    });
  }
};


namespace {

constexpr std::string_view kOrigin = "app://localhost/";
constexpr const char* kHandler = "__vendra";

// Takes ownership of the heap function queued by run_on_main_thread. It calls the function once,
// frees it, and returns G_SOURCE_REMOVE so the idle source fires a single time.
gboolean run_queued(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

// Checks the view's current top-level URI, not the URI of the frame that sent the message.
bool from_app_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string_view(uri).starts_with(kOrigin);
}

// Where a navigation may go: the embedded client and blank/blob frames it makes.
bool allowed_navigation(std::string_view uri) {
  return uri.starts_with(kOrigin) || uri == "about:blank" || uri == "about:srcdoc" ||
         uri.starts_with("blob:app://localhost/");
}

bool external_scheme(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") ||
         uri.starts_with("mailto:") || uri.starts_with("tel:");
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (!uri.starts_with(kOrigin)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                        "seule l'origine app://localhost est servie");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<std::string> body = vendra::assets::asset(path);
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "fichier introuvable : %s",
                                path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The decompressed body moves to the heap so GBytes can wrap it without a copy. The free
  // function deletes the string when the last GBytes reference goes.
  auto* held = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream keeps its own reference to the bytes, so held stays valid for the size read
  // below.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(held->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type(vendra::assets::content_type(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // no-cache makes WebKit revalidate each load, so a new embedded build is picked up instead of a
  // stale cached copy.
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Returning FALSE leaves response decisions to WebKit's default handling. Navigation and
// new-window actions are always decided here.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string_view uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowed_navigation(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links the user follows out of the client (click-to-chat, web pages) open
  // in the system's browser; the main view never leaves the embedded client.
  if (external_scheme(uri) && webkit_navigation_action_is_user_gesture(action)) {
    // The view's toplevel serves as the parent window when it is a GtkWindow. Otherwise the URI
    // opens with no parent.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    std::string target(uri);
    gtk_show_uri_on_window(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, target.c_str(),
                           GDK_CURRENT_TIME, nullptr);
  }
  // Every action not accepted above is ignored, including scripted navigation to external schemes
  // and external links opened without a user gesture.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.print() must never wait on a dialog: the job goes straight to the
// default printer, or to the PDF file named by VENDRA_PRINT_TO_FILE.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* op, gpointer) {
  // Without the variable, or with it empty, the operation keeps its default settings and prints to
  // the default printer.
  if (auto file = os::env("VENDRA_PRINT_TO_FILE"); file && !file->empty()) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // If the file name cannot be turned into a URI, no output URI is set and the print-to-file
    // printer uses its own default target.
    gchar* uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
    if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
  }
  // Failures are only logged. The page gets no error back from window.print().
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     logging::log(logging::Level::Warn, "app_lib",
                                  std::string("impression impossible : ") + error->message);
                   }),
                   nullptr);
  webkit_print_operation_print(op);
  // TRUE stops the signal's other handlers, so WebKit's default print dialog never opens.
  return TRUE;
}

// Diagnostic hook for tests and benchmarks: VENDRA_DESKTOP_EVAL holds the body
// of an async function run once in the page after it loads; its JSON result
// is printed on stdout.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The static flag spans every view and reload, so the script runs at most once per process. It
  // is set only after a script is found.
  static bool done = false;
  if (event != WEBKIT_LOAD_FINISHED || done) return;
  auto script = os::env("VENDRA_DESKTOP_EVAL");
  if (!script || script->empty()) return;
  done = true;
  webkit_web_view_call_async_javascript_function(
      view, script->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::printf("VENDRA_EVAL_ERROR %s\n", error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          // An undefined result has no JSON form, so it is printed as the literal null.
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          std::printf("VENDRA_EVAL_RESULT %s\n", text ? text : "null");
          g_free(text);
          g_object_unref(value);
        }
        // Flushed at once so a process reading stdout sees the line without waiting for exit.
        std::fflush(stdout);
      },
      nullptr);
}

// Every message is answered exactly once: by an explicit fail here, by the handler through Reply,
// or by the State destructor when no one answered.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The references are taken before any check, so even a rejected message can be answered after
  // this callback returns.
  auto state = std::make_shared<Reply::State>();
  state->reply = webkit_script_message_reply_ref(reply);
  state->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  Reply answer(state);
  if (!from_app_origin(app->web_view())) {
    answer.fail("origine non autorisée");
    return TRUE;
  }
  // Non-object messages and missing or non-string "cmd" values are rejected the same way.
  JSCValue* cmd = jsc_value_is_object(message) ? jsc_value_object_get_property(message, "cmd")
                                               : nullptr;
  if (!cmd || !jsc_value_is_string(cmd)) {
    if (cmd) g_object_unref(cmd);
    answer.fail("message du pont invalide : nom de commande attendu");
    return TRUE;
  }
  char* cmd_text = jsc_value_to_string(cmd);
  std::string command = cmd_text;
  g_free(cmd_text);
  g_object_unref(cmd);
  // Args default to an empty object. Missing, null or undefined args, and text that fails to parse
  // (a discarded value, since exceptions are off), all end up as {}. Arrays and scalars pass
  // through as they are.
  json args = json::object();
  JSCValue* raw_args = jsc_value_object_get_property(message, "args");
  if (raw_args && !jsc_value_is_undefined(raw_args) && !jsc_value_is_null(raw_args)) {
    char* text = jsc_value_to_json(raw_args, 0);
    if (text) args = json::parse(text, nullptr, false);
    g_free(text);
    if (args.is_discarded()) args = json::object();
  }
  if (raw_args) g_object_unref(raw_args);
  // The handler receives Reply by value, so it can keep a copy and answer later from another
  // thread.
  app->dispatch(command, args, answer);
  return TRUE;
}

// The client's own icon, so the window and the task bar show the brand mark.
void set_window_icon(GtkWindow* window) {
  // Without an embedded icon the window keeps the default icon.
  auto icon = vendra::assets::asset("/icon.ico");
  if (!icon) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->data()),
                                    icon->size(), nullptr);
  // close runs even when write failed, and both must succeed before the pixbuf is used.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
    gtk_window_set_icon(window, pixbuf);
  }
  // Dropping the loader also releases the pixbuf it owns, after the window has been given it.
  g_object_unref(loader);
}

// No result when the executable's path is unknown or has no parent folder.
std::optional<fs::path> executable_folder() {
  auto exe = os::executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace

void Reply::ok(const json& value) const {
  // exchange makes the first ok or fail win, and every later call on any copy is a no-op. The
  // value is serialised here, so only a string crosses threads.
  if (state_->done.exchange(true)) return;
  auto state = state_;
  std::string text = value.dump();
  run_on_main_thread([state, text] {
    // The JS value is built on the main thread in the message's own context, which the State keeps
    // alive through the captured shared_ptr.
    JSCValue* v = jsc_value_new_from_json(state->context, text.c_str());
    webkit_script_message_reply_return_value(state->reply, v);
    g_object_unref(v);
  });
}

void Reply::fail(const std::string& message) const {
  // Uses the same single-completion rule as ok, so a handler that throws after answering cannot
  // send a second reply.
  if (state_->done.exchange(true)) return;
  auto state = state_;
  run_on_main_thread([state, message] {
    webkit_script_message_reply_return_error_message(state->reply, message.c_str());
  });
}

void run_on_main_thread(std::function<void()> fn) {
  // The copy is freed by run_queued after it runs, and default priority queues it behind pending
  // events.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)),
                  nullptr);
}

void fatal(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  std::fflush(stderr);
  // std::exit runs static destructors and atexit handlers, unlike the _Exit used at the end of
  // run.
  std::exit(101);
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Fails before any App exists when GTK cannot open a display.
Result<std::unique_ptr<App>> Builder::build(Context context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Result<std::unique_ptr<App>>::failure("aucun affichage disponible (DISPLAY)");
  }
  // The set-up hook moves into the App, leaving this Builder's hook empty after build.
  std::unique_ptr<App> app(new App(std::move(context), std::move(setup_)));
  for (Plugin& plugin : core_plugins()) {
    // The first duplicate plug-in name fails the whole build, and the partly built App is dropped.
    auto registered = app->register_plugin(std::move(plugin));
    if (!registered) return Result<std::unique_ptr<App>>::failure(registered.error());
  }
  return app;
}

App::App(Context context, SetupHook setup)
    : context_(std::move(context)), setup_(std::move(setup)) {}

App::~App() = default;

Result<fs::path> App::resource_dir() const {
  auto exe = executable_folder();
  if (!exe) return Result<fs::path>::failure("dossier de l'exécutable inconnu");
  // A "share/vendra-desktop" folder beside "bin" wins. For example,
  // /opt/v/bin/../share/vendra-desktop resolves to /opt/v/share/vendra-desktop.
  fs::path shared = *exe / ".." / "share" / "vendra-desktop";
  std::error_code ec;
  if (fs::is_directory(shared, ec)) return fs::path(fs::weakly_canonical(shared, ec));
  // Falls back to the executable's folder when the shared folder is absent or cannot be checked.
  return *exe;
}

Result<fs::path> App::resolve_resource(const fs::path& relative) const {
  auto base = resource_dir();
  // Passes the failure from resource_dir through unchanged.
  if (!base) return base;
  return base.value() / relative;
}

Result<fs::path> App::app_data_dir() const {
  auto xdg = os::env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME, including an empty one, is ignored in favour of HOME.
  if (xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / config().identifier;
  auto home = os::env("HOME");
  if (home && !home->empty()) return fs::path(*home) / ".local" / "share" / config().identifier;
  return Result<fs::path>::failure("dossier de données introuvable (HOME absent)");
}

Result<Done> App::register_plugin(Plugin plugin) {
  // The name is copied first because the plug-in is moved into the map, and the error message
  // still needs it.
  std::string name = plugin.name;
  if (!plugins_.emplace(name, std::move(plugin)).second) {
    return Result<Done>::failure("plug-in déjà enregistré : " + name);
  }
  return Done{};
}

// Parses "plugin:window|close" as follows. The bar is at index 13, so the plug-in name is
// substr(7, 6), which is "window", and the command is "close".
void App::dispatch(const std::string& command, const json& args, Reply reply) {
  const CommandHandler* handler = nullptr;
  if (command.starts_with("plugin:")) {
    size_t bar = command.find('|');
    if (bar != std::string::npos) {
      auto plugin = plugins_.find(command.substr(7, bar - 7));
      if (plugin != plugins_.end()) {
        auto it = plugin->second.commands.find(command.substr(bar + 1));
        if (it != plugin->second.commands.end()) handler = &it->second;
      }
    }
  }
  // Unknown commands are reported before the permission check, so both errors name the full
  // command string.
  if (!handler) return reply.fail("commande inconnue : " + command);
  if (!granted_to_main_window(command)) return reply.fail("commande non autorisée : " + command);
  try {
    (*handler)(*this, args, reply);
  } catch (const std::exception& e) {
    // A throwing handler becomes a failed reply. If it had already answered, this fail is ignored.
    reply.fail(command + " : " + e.what());
  }
}

void App::create_main_window() {
  const WindowConfig& wc = config().window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_widget_set_name(GTK_WIDGET(window_), wc.label.c_str());
  gtk_window_set_default_size(window_, wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(window_);
  // Returning TRUE keeps GTK from destroying the window. Closing goes through request_exit so the
  // exit hooks run first.
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<App*>(data)->request_exit();
                     return TRUE;
                   }),
                   this);

  // Local storage and IndexedDB live in the data folder so the session and
  // the offline queue survive restarts; they are keyed to app://localhost.
  auto data = app_data_dir();
  // Without a data folder, the web storage goes under a fixed folder in the temp directory and is
  // shared by every run that lacks HOME.
  fs::path base = data ? data.value() : os::temp_dir() / "vendra_standalone";
  std::string web_data = (base / "webdata").native();
  std::string web_cache = (base / "webcache").native();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context, "app", serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge script is injected into the top frame before any page script runs.
  WebKitUserScript* script = webkit_user_script_new(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The signal detail must equal the registered handler name, or messages for that handler never
  // reach on_bridge_message.
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);

  // The view holds its own references to the context and content manager, so the local references
  // are dropped right after.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(web_context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Developer tools are enabled only when the variable is exactly "1".
  bool devtools = os::env("VENDRA_DEVTOOLS").value_or("") == "1";
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "print", G_CALLBACK(on_print), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
  // The load starts last, after the policy, print and load handlers are connected, so the first
  // navigation already goes through them.
  webkit_web_view_load_uri(view_, wc.url.c_str());
}

void App::request_exit() {
  // The flag makes repeat requests from a signal, the window and the bridge no-ops, so
  // ExitRequested fires only once.
  if (exiting_) return;
  exiting_ = true;
  // Hooks see ExitRequested while the loop is still running, before gtk_main returns.
  if (on_event_) on_event_(*this, RunEvent::ExitRequested);
  gtk_main_quit();
}

void App::run(EventHook on_event) {
  on_event_ = std::move(on_event);
  // The sources stay installed, so later signals call request_exit again, which ignores them.
  auto on_signal = +[](gpointer data) -> gboolean {
    static_cast<App*>(data)->request_exit();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
  // Once the loop runs: the window first, then the set-up hook.
  run_on_main_thread([this] {
    create_main_window();
    if (on_event_) on_event_(*this, RunEvent::Ready);
    if (setup_) {
      auto result = setup_(*this);
      if (!result) fatal("échec du set-up de l'application : " + result.error());
    }
  });
  gtk_main();
  // Exit is reported after the loop stops, while the window still exists.
  if (on_event_) on_event_(*this, RunEvent::Exit);
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  view_ = nullptr;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  std::fflush(nullptr);
  // Flushes every stdio stream, then skips static destructors and atexit handlers, which fatal's
  // std::exit would run.
  std::_Exit(0);
}

}  // namespace vendra::desktop
