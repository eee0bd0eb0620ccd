// The desktop shell's entry: `run` assembles the application and enters the
// event loop; `setup` is the set-up hook (mode decision and backend start).
#pragma once
#include "app.h"

namespace vendra::desktop {

// Compiled into each executable from the CMake options.
struct BuildSettings {
  const char* identifier;
  const char* updater_endpoint;
  const char* updater_pubkey;
};
const BuildSettings& build_settings();

inline constexpr const char* kProductName = "Vendra Roruz";
inline constexpr const char* kVersion = "4.4.0";
inline constexpr const char* kCloudIdentifier = "com.vendra.cloud";

// Configuration, permission tables and embedded content; fails on a
// malformed compiled-in setting.
Result<Context> create_context(const BuildSettings& settings);

Result<Done> setup(App& app);

[[noreturn]] void run();

}  // namespace vendra::desktop
