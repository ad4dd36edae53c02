// media/memory.h first of all: it must find out by itself whether the C
// library is glibc. Were it to test __GLIBC__ before any header defined it,
// the hand-back of large frees would be compiled out of every file that
// includes it first, without a word.
#include "media/memory.h"

#include <cstdlib>  // glibc's <features.h>: from here on, __GLIBC__ says what the C library is

#if defined(__GLIBC__) && !defined(M_MMAP_THRESHOLD)
#error "media/memory.h, included first, left the hand-back of large frees out on glibc"
#endif
