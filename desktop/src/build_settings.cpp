// The compiled-in identity of one executable (see desktop/CMakeLists.txt).
#include "lib/shell.h"

namespace vendra::desktop {

const BuildSettings& build_settings() {
  static const BuildSettings settings{VENDRA_APP_IDENTIFIER, VENDRA_UPDATER_ENDPOINT,
                                      VENDRA_UPDATER_PUBKEY};
  return settings;
}

}  // namespace vendra::desktop
