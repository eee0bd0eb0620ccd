// The plug-ins: the framework's own (app, event, window, webview), registered
// when the application is built, and the log, updater and process plug-ins
// that the set-up hook registers.
#pragma once
#include <vector>

#include "app.h"

namespace vendra::desktop {

std::vector<Plugin> core_plugins();

// Info level; stdout plus <data folder>/logs/vendra-desktop.log.
Result<Done> register_log_plugin(App& app);
Result<Done> register_updater_plugin(App& app);
Result<Done> register_process_plugin(App& app);

}  // namespace vendra::desktop
