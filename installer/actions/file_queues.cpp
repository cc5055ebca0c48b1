/*
 * Keeps one shared FileQueues, created on first use; clearing overwrites it in place.
 */
#include "installer/actions/file_queues.h"

namespace cavalon {

FileQueues& file_queues() {
  static FileQueues queues;
  return queues;
}

void clear_file_queues() { file_queues() = FileQueues(); }

}  // namespace cavalon
