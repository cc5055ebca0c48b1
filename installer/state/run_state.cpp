/*
 * Every caller shares this one RunState, built on first use.
 */
#include "installer/state/run_state.h"

namespace cavalon {

RunState& run_state() {
  static RunState state;
  return state;
}

}  // namespace cavalon
