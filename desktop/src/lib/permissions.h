// The main window's capability: which bridge commands the page may call.
// Everything registered but not listed here (the process and log plug-ins,
// for instance) is refused.
#pragma once
#include <span>
#include <string_view>

namespace vendra::desktop {

std::span<const std::string_view> main_window_grants();
bool granted_to_main_window(std::string_view command);

}  // namespace vendra::desktop
