#pragma once
// Opening files named by UTF-8 paths, the same way on every system (POSIX
// calls on Linux and in the browser's file system, posix/; the wide-character
// calls on Windows, windows/, where a narrow path would go through the ANSI
// code page and lose accents and CJK characters).
#include <cstddef>
#include <string>

namespace media {

struct FileFacts {
  bool regular = false;  // a plain file (not a folder, FIFO or device)
};

// A read-only descriptor in binary mode, not inherited by programs we start
// and never blocking on a FIFO; -1 with errno set when it cannot be opened.
int open_for_reading(const std::string& path);
// What an open descriptor names; false with errno set when it cannot be asked.
bool facts_of(int fd, FileFacts& facts);
// Up to n bytes from fd: how many were read, 0 at the end, -1 with errno set.
long long read_some(int fd, void* to, std::size_t n);
// Back to the start of fd; false with errno set when it cannot.
bool rewind_file(int fd);
void close_file(int fd);

}  // namespace media
