/*
 * One instance for the process, built with its defaults on first use.
 */
#include "installer/state/run_settings.h"

namespace cavalon {

RunSettings& run_settings() {
  static RunSettings settings;
  return settings;
}

}  // namespace cavalon
