// The small application framework the shell stands on: a builder with a
// set-up hook run on the main thread once the main window exists, a run loop
// reporting the exit request, managed state, path services, the app://
// scheme serving the embedded client, the script bridge with its permission
// check, and plug-ins (named groups of bridge commands).
//
// Everything here runs on the GTK main thread unless a comment says
// otherwise; Reply objects may be completed from any thread.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "result.h"
#include "state.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vendra::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

struct WindowConfig {
  std::string label = "main";
  std::string title = "Vendra-Comptoir";
  std::string url = "app://localhost/index.html";
  int width = 1340;
  int height = 840;
  int min_width = 900;
  int min_height = 600;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::string updater_endpoint;
  std::string updater_pubkey;
};

// Built once on the context thread; read-only afterwards.
struct Context {
  AppConfig config;
};

class App;

// Completes one bridge call exactly once, from any thread.
class Reply {
 public:
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void ok(const json& value) const;
  void fail(const std::string& message) const;

 private:
  std::shared_ptr<State> state_;
};

using CommandHandler = std::function<void(App&, const json& args, Reply reply)>;

struct Plugin {
  std::string name;  // commands are "plugin:<name>|<command>"
  std::map<std::string, CommandHandler> commands;
};

using SetupHook = std::function<Result<Done>(App&)>;
using EventHook = std::function<void(App&, RunEvent)>;

class Builder {
 public:
  Builder& setup(SetupHook hook);
  // Fails when the context cannot be turned into an application.
  Result<std::unique_ptr<App>> build(Context context);

 private:
  SetupHook setup_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const { return context_.config; }
  StateStore& state() { return state_; }

  // Path services. The resource folder is <exe>/../share/vendra-desktop when
  // it exists, else the executable's folder; the data folder is
  // $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>).
  Result<fs::path> resource_dir() const;
  Result<fs::path> resolve_resource(const fs::path& relative) const;
  Result<fs::path> app_data_dir() const;

  // Fails when a plug-in of that name is already registered.
  Result<Done> register_plugin(Plugin plugin);

  // Enters the event loop; never returns.
  [[noreturn]] void run(EventHook on_event);

  // The exit request (window closed, plugin:window|close, SIGTERM/SIGINT).
  void request_exit();

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // Bridge dispatch: permission check, then the plug-in's handler.
  void dispatch(const std::string& command, const json& args, Reply reply);

 private:
  friend class Builder;
  explicit App(Context context, SetupHook setup);
  void create_main_window();

  Context context_;
  SetupHook setup_;
  EventHook on_event_;
  StateStore state_;
  std::map<std::string, Plugin> plugins_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool exiting_ = false;
};

// Calls the function on the main thread (from any thread).
void run_on_main_thread(std::function<void()> fn);

// Prints "error: <message>" on stderr and ends the process with status 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace vendra::desktop
