/*
 * Raises the default stack size that threads started without attributes of their own get.
 */
#include "machine/host/life/thread_stacks.h"

#include <pthread.h>

namespace machine::host {

void giveThreadsRoomyStacks() {
  pthread_attr_t defaults;
  if (::pthread_getattr_default_np(&defaults) != 0) return;
  std::size_t stackBytes = 0;
  // A 128 KiB default becomes 1 MiB; one of 8 MiB stays.
  if (::pthread_attr_getstacksize(&defaults, &stackBytes) == 0 && stackBytes < threadStackFloorBytes &&
      ::pthread_attr_setstacksize(&defaults, threadStackFloorBytes) == 0)
    ::pthread_setattr_default_np(&defaults);
  ::pthread_attr_destroy(&defaults);
}

}  // namespace machine::host
