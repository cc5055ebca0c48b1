// Keeping windows responsive while the thread waits or works.
#pragma once

namespace cavalon {

// Dispatches the window messages waiting for this thread. A quit request
// (WM_QUIT) is not taken: it is put back for the program's own message loop
// and the result is false, so a caller stops pumping from then on (a waiting
// quit would wake every further wait at once).
//   while (working) { step(); if (pumping) pumping = pump_messages(); }
bool pump_messages();

}  // namespace cavalon
