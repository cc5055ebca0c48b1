/*
 * Drains the calling thread's message queue without blocking, returning once it is empty or a quit
 * turns up.
 */
#include "core/message_pump.h"

#include <windows.h>

namespace cavalon {

bool pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PM_REMOVE has already taken the quit off the queue, so it is posted again with its exit
      // code.
      PostQuitMessage(int(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace cavalon
