/*
 * Names the calling thread through pthreads, ignoring the error for overlong names.
 */
#include "platform/process/thread_name.h"

#include <pthread.h>

namespace vantrel {

void nameThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace vantrel
