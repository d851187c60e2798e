// The open of a picture worker, in place of the C library's: once shut in without Landlock, a font file it
// opened before is handed out from what it holds (picture_sandbox.h); any other path goes to the kernel as the C
// library's open would send it, where the filter refuses it. Linked only into programs that shut themselves in
// as a worker does; FreeType opens font files through open.
#include "app/images/picture_sandbox.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace {

// <fcntl.h> is left out: its own inline open would stand in the way of this one.
constexpr int kAtWorkingFolder = -100; // AT_FDCWD
constexpr int kCreate = 0100;          // O_CREAT
constexpr int kTemporary = 020000000;  // __O_TMPFILE

int openPath(const char* path, int flags, unsigned mode) {
    if (const std::optional<int> held = vl::heldFontFile(path, flags))
        return *held;
    return int(::syscall(SYS_openat, kAtWorkingFolder, path, flags, mode));
}

unsigned modeOf(int flags, va_list& rest) { return (flags & (kCreate | kTemporary)) != 0 ? va_arg(rest, unsigned) : 0; }

} // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const unsigned mode = modeOf(flags, rest);
    va_end(rest);
    return openPath(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const unsigned mode = modeOf(flags, rest);
    va_end(rest);
    return openPath(path, flags, mode);
}

// What the fortified C library calls for an open without a mode.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) { return openPath(path, flags, 0); }
__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) { return openPath(path, flags, 0); }
}
