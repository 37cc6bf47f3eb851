// Memory the process freed goes back to the system (glibc keeps freed heap pages for
// reuse otherwise): a long run frees a phase's buffers before the next phase peaks.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace veskor::platform {

inline void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace veskor::platform
