/*
 * Turns one configured batch, the extra text and the product flags into a request, then runs it on
 * the live system with the run's variables and its automatic and silent modes.
 */
#include "installer/actions/configured_batch.h"

#include "installer/state/run_settings.h"

namespace cavalon {

BatchResult run_configured_batch(InstallationRun& run, BatchIndex batch, const String& extra8) {
  const BatchRequest request = configured_batch_request(batch, run.settings.batches[batch], extra8,
                                                        run.state.productFlags, run.state.productFlags2);
  const RunSettings& settings = run_settings();
  return run_batch(request,
                   BatchEnvironment{run.variables(), live_system(), settings.automaticMode, settings.silentMode});
}

}  // namespace cavalon
