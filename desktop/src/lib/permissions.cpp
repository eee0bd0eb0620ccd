/*
 * Holds the main window's allowed commands as a fixed array of "plugin:<name>|<command>" strings.
 * main_window_grants exposes the array as a span, and granted_to_main_window accepts a command
 * only when its full name matches an entry exactly.
 */
#include "permissions.h"

#include <algorithm>
#include <array>

namespace vendra::desktop {
namespace {

// The size 35 equals the names listed. More names than the size does not compile, and a larger
// size pads the array with empty names, which would then match an empty command.
constexpr std::array<std::string_view, 35> kGrants{
    // application
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier",
    "plugin:app|framework_version",
    // events
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // window: read-only queries
    "plugin:window|is_maximized", "plugin:window|is_minimized", "plugin:window|is_focused",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|is_fullscreen",
    "plugin:window|is_decorated", "plugin:window|title", "plugin:window|inner_size",
    "plugin:window|outer_size", "plugin:window|inner_position", "plugin:window|outer_position",
    "plugin:window|scale_factor", "plugin:window|theme", "plugin:window|cursor_position",
    // window: actions the client's own title bar uses
    "plugin:window|internal_toggle_maximize", "plugin:window|close", "plugin:window|minimize",
    "plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|set_title",
    "plugin:window|start_dragging",
    // web view
    "plugin:webview|internal_toggle_devtools",
    // updater
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
    "plugin:updater|download_and_install",
};

}  // namespace

std::span<const std::string_view> main_window_grants() { return kGrants; }

// A linear search with exact, case-sensitive comparison.
bool granted_to_main_window(std::string_view command) {
  return std::find(kGrants.begin(), kGrants.end(), command) != kGrants.end();
}

}  // namespace vendra::desktop
