#pragma once
// How the game's memory goes back to the system.
// <cstdlib> first: on glibc it brings <features.h>, which defines __GLIBC__.
// Tested before any header has defined it, the hand-back below would be left
// out of every file that includes this one first.
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace media {

// Pictures are decoded and scaled through large buffers (a big runner is tens
// of megabytes), made and freed again at each pick and each runner. glibc
// raises its mmap threshold at the first such free and from then on keeps
// memory of that size in the heap once freed, where it stays resident; a fixed
// threshold of 128 KB serves every larger block by mmap, handed back to the
// system at its free. The game sets it first thing; the in-process tests and
// the benchmarks as the game does.
inline void hand_back_large_frees() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace media
