/*
 * Builds the command tables the bridge dispatches to: each Plugin maps command names to handlers
 * that receive the App, the JSON arguments and a Reply to answer with. core_plugins returns the
 * app, event, window and webview groups, which act on GTK and WebKit objects directly. The log,
 * updater and process groups are registered separately through App::register_plugin, and updater
 * work runs on detached threads that share one Updater. Window sizes and positions are reported in
 * device pixels, which are GTK's logical values multiplied by the widget scale factor.
 */
#include "plugins.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "logging.h"
#include "os.h"
#include "updater.h"

namespace vendra::desktop {
namespace {

using Handler = CommandHandler;

// Turns a synchronous function into a handler that always answers ok with the function's return
// value.
Handler value(std::function<json(App&, const json&)> fn) {
  return [fn = std::move(fn)](App& app, const json& args, Reply reply) {
    reply.ok(fn(app, args));
  };
}

GdkWindowState window_state(App& app) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(app.window()));
  // Before the widget is realised there is no GdkWindow, and state 0 then reads as neither
  // minimised nor fullscreen.
  return w ? gdk_window_get_state(w) : static_cast<GdkWindowState>(0);
}

// Uses frame extents, which include decorations. A frame of 800x600 at scale 2 gives width 1600
// and height 1200; an unrealised window gives zeros.
json frame_rect(App& app, bool size) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(app.window()));
  GdkRectangle r{};
  if (w) gdk_window_get_frame_extents(w, &r);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(app.window()));
  return size ? json{{"width", r.width * scale}, {"height", r.height * scale}}
              : json{{"x", r.x * scale}, {"y", r.y * scale}};
}

Plugin app_plugin() {
  Plugin p{"app", {}};
  p.commands["version"] = value([](App& a, const json&) { return a.config().version; });
  p.commands["name"] = value([](App& a, const json&) { return a.config().product_name; });
  p.commands["identifier"] = value([](App& a, const json&) { return a.config().identifier; });
  p.commands["framework_version"] = value([](App&, const json&) {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  });
  return p;
}

Plugin event_plugin() {
  // Listeners live in the page's bridge; the native side only admits the calls.
  Plugin p{"event", {}};
  // One acknowledgement handler serves all four names and answers null without acting, since
  // listeners live in the page.
  auto ack = value([](App&, const json&) { return json(nullptr); });
  for (const char* c : {"listen", "unlisten", "emit", "emit_to"}) p.commands[c] = ack;
  return p;
}

Plugin window_plugin() {
  Plugin p{"window", {}};
  // Adapts a void GTK call into a handler that runs it and then answers null.
  auto action = [](std::function<void(GtkWindow*)> fn) {
    return value([fn](App& a, const json&) {
      fn(a.window());
      return json(nullptr);
    });
  };
  p.commands["minimize"] = action(gtk_window_iconify);
  p.commands["maximize"] = action(gtk_window_maximize);
  p.commands["unmaximize"] = action(gtk_window_unmaximize);
  p.commands["internal_toggle_maximize"] = action([](GtkWindow* w) {
    gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  });
  // Answers before exiting, then queues request_exit on the main thread; the App is captured by
  // pointer, so it must outlive the queued task.
  p.commands["close"] = [](App& a, const json&, Reply reply) {
    reply.ok(nullptr);
    App* app = &a;
    run_on_main_thread([app] { app->request_exit(); });
  };
  p.commands["set_title"] = [](App& a, const json& args, Reply reply) {
    auto it = args.find("title");
    // A missing or non-string title fails with a message and leaves the title unchanged.
    if (it == args.end() || !it->is_string()) return reply.fail("set_title : argument title (texte) attendu");
    gtk_window_set_title(a.window(), it->get<std::string>().c_str());
    reply.ok(nullptr);
  };
  // Starts a move drag with button 1 at the pointer's root position; with no pointer device
  // nothing happens, and the answer is still null.
  p.commands["start_dragging"] = action([](GtkWindow* w) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  });
  p.commands["is_maximized"] = value([](App& a, const json&) {
    return static_cast<bool>(gtk_window_is_maximized(a.window()));
  });
  p.commands["is_minimized"] = value([](App& a, const json&) {
    return (window_state(a) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
  p.commands["is_fullscreen"] = value([](App& a, const json&) {
    return (window_state(a) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  });
  p.commands["is_focused"] = value([](App& a, const json&) {
    return static_cast<bool>(gtk_window_is_active(a.window()));
  });
  p.commands["is_resizable"] = value([](App& a, const json&) {
    return static_cast<bool>(gtk_window_get_resizable(a.window()));
  });
  p.commands["is_visible"] = value([](App& a, const json&) {
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(a.window())));
  });
  p.commands["is_decorated"] = value([](App& a, const json&) {
    return static_cast<bool>(gtk_window_get_decorated(a.window()));
  });
  p.commands["title"] = value([](App& a, const json&) {
    // A window with no title set reports an empty string.
    const char* t = gtk_window_get_title(a.window());
    return std::string(t ? t : "");
  });
  p.commands["inner_size"] = value([](App& a, const json&) {
    int w = 0, h = 0;
    gtk_window_get_size(a.window(), &w, &h);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(a.window()));
    return json{{"width", w * scale}, {"height", h * scale}};
  });
  p.commands["outer_size"] = value([](App& a, const json&) { return frame_rect(a, true); });
  p.commands["inner_position"] = value([](App& a, const json&) {
    int x = 0, y = 0;
    gtk_window_get_position(a.window(), &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(a.window()));
    return json{{"x", x * scale}, {"y", y * scale}};
  });
  p.commands["outer_position"] = value([](App& a, const json&) { return frame_rect(a, false); });
  p.commands["scale_factor"] = value([](App& a, const json&) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(a.window()));
  });
  p.commands["theme"] = value([](App&, const json&) {
    gboolean dark = FALSE;
    // Reports the gtk-application-prefer-dark-theme value of the default GtkSettings; FALSE maps
    // to "light".
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return std::string(dark ? "dark" : "light");
  });
  p.commands["cursor_position"] = value([](App& a, const json&) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(a.window())));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    // Unlike the sizes, the cursor coordinates are not scaled, and they stay 0,0 when there is no
    // pointer.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return json{{"x", x}, {"y", y}};
  });
  return p;
}

Plugin webview_plugin() {
  Plugin p{"webview", {}};
  // Opens the inspector only when developer extras were enabled at start.
  p.commands["internal_toggle_devtools"] = value([](App& a, const json&) {
    WebKitSettings* s = webkit_web_view_get_settings(a.web_view());
    if (webkit_settings_get_enable_developer_extras(s)) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(a.web_view());
      webkit_web_inspector_is_attached(inspector) ? webkit_web_inspector_close(inspector)
                                                  : webkit_web_inspector_show(inspector);
    }
    return json(nullptr);
  });
  return p;
}

json describe(const updater::Update& u) {
  // Parses without exceptions; invalid raw text becomes null in rawJson instead of failing the
  // check.
  json raw = json::parse(u.raw_json, nullptr, false);
  return json{{"version", u.version},       {"currentVersion", u.current_version},
              {"date", u.date},             {"body", u.body},
              {"rawJson", raw.is_discarded() ? json(nullptr) : raw}};
}

// Network and disk work of the updater runs off the main thread.
template <class Fn>
Handler background(std::shared_ptr<updater::Updater> up, Fn fn) {
  // Each call starts a new detached thread that holds its own copy of the shared Updater pointer
  // and the Reply, so overlapping calls run concurrently on the same Updater.
  return [up, fn](App&, const json&, Reply reply) {
    std::thread([up, fn, reply] { fn(*up, reply); }).detach();
  };
}

}  // namespace

std::vector<Plugin> core_plugins() {
  return {app_plugin(), event_plugin(), window_plugin(), webview_plugin()};
}

Result<Done> register_log_plugin(App& app) {
  logging::Outputs outputs;
  outputs.max_level = logging::Level::Info;
  // Without an app data folder, log records go to stdout only.
  if (auto data = app.app_data_dir()) outputs.file = data.value() / "logs" / "vendra-desktop.log";
  Plugin p{"log", {}};
  p.commands["log"] = [](App&, const json& args, Reply reply) {
    auto msg = args.find("message");
    logging::info("webview", msg != args.end() && msg->is_string() ? msg->get<std::string>() : "");
    reply.ok(nullptr);
  };
  auto registered = app.register_plugin(std::move(p));
  // Outputs are installed only after registration succeeds, so a failed registration leaves
  // logging disabled.
  if (registered) logging::install(outputs);
  return registered;
}

Result<Done> register_updater_plugin(App& app) {
  updater::Settings settings;
  settings.endpoint = app.config().updater_endpoint;
  settings.pubkey = app.config().updater_pubkey;
  settings.current_version = app.config().version;
  // Becomes an empty path when the running executable cannot be found.
  settings.target = os::executable_path().value_or(fs::path());
  auto up = std::make_shared<updater::Updater>(settings);
  // The same Updater is stored in the app state and captured by every updater handler.
  app.state().manage(up);

  // Answers null on success, otherwise the error text.
  auto finish = [](Reply reply, const Result<Done>& r) {
    r ? reply.ok(nullptr) : reply.fail(r.error());
  };
  Plugin p{"updater", {}};
  p.commands["check"] = background(up, [](updater::Updater& u, Reply reply) {
    auto r = u.check();
    if (!r) return reply.fail(r.error());
    // Answers null when the check finds no update.
    reply.ok(r.value() ? describe(*r.value()) : json(nullptr));
  });
  p.commands["download"] =
      background(up, [finish](updater::Updater& u, Reply reply) { finish(reply, u.download()); });
  p.commands["install"] =
      background(up, [finish](updater::Updater& u, Reply reply) { finish(reply, u.install()); });
  p.commands["download_and_install"] = background(up, [finish](updater::Updater& u, Reply reply) {
    finish(reply, u.download_and_install());
  });
  return app.register_plugin(std::move(p));
}

Result<Done> register_process_plugin(App& app) {
  Plugin p{"process", {}};
  p.commands["exit"] = [](App& a, const json&, Reply reply) {
    reply.ok(nullptr);
    App* target = &a;
    run_on_main_thread([target] { target->request_exit(); });
  };
  // Replies ok and requests exit directly, then execl replaces the process image with the same
  // executable and no extra arguments. execl returns only when it fails, and the exit request
  // still stands then.
  p.commands["restart"] = [](App& a, const json&, Reply reply) {
    auto exe = os::executable_path();
    if (!exe) return reply.fail("redémarrage impossible : exécutable introuvable");
    reply.ok(nullptr);
    a.request_exit();
    execl(exe->c_str(), exe->c_str(), static_cast<char*>(nullptr));
  };
  return app.register_plugin(std::move(p));
}

}  // namespace vendra::desktop
