// What the end of an installation opens: the finish options the summary
// page offers (its boxes), as plain data for the launches.
//
//   default_finish_choices(settings, flags2 with bit 2) -> run = true when [finish] run is set
#pragma once

#include <cstdint>

#include "format/product_flags.h"
#include "installer/state/configuration.h"

namespace cavalon {

struct FinishChoices {
  bool run = false;      // start the program of [finish] run
  bool open1 = false;    // open the document of [finish] open1
  bool open2 = false;    // open the document of [finish] open2
  bool viewLog = false;  // open Install.log
};

// The boxes as configured (ProductFlags2 bits 2, 3 and 4), for a run that
// shows no summary page; an option without its text is never chosen, and the
// log is opened only when the user asks for it.
inline FinishChoices default_finish_choices(const InstallationSettings& settings, uint32_t product_flags2) {
  FinishChoices choices;
  choices.run = (product_flags2 & flags::kFinishRunChecked) != 0 && !settings.finishRun.empty();
  choices.open1 = (product_flags2 & flags::kFinishOpen1Checked) != 0 && !settings.finishOpen1.empty();
  choices.open2 = (product_flags2 & flags::kFinishOpen2Checked) != 0 && !settings.finishOpen2.empty();
  return choices;
}

}  // namespace cavalon
