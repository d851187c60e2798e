#pragma once
// What a picture worker may reach once it has loaded what decoding needs. A decoder taken over by a hostile
// picture then changes no file, reads no file of the member's where the kernel has Landlock, makes no
// connection, runs no program, signals no process, makes no code and holds no memory past its bound, from any
// of its threads.

#include "app/images/picture_frames.h"

namespace vl {

// The Landlock ABI this kernel offers, 0 when it offers none (an older kernel, or a container that hides it).
int landlockAbi();

// Whether a worker on this kernel can filter its system calls (seccomp, on an architecture whose calls the
// filter knows).
bool systemCallFilterAvailable();

// What enterPictureSandbox put in place.
struct PictureSandbox {
    bool noNewPrivileges = false;
    int landlock = 0;         // the Landlock ABI its rule set uses; 0 when files stay open to the worker
    bool systemCalls = false; // the system-call filter is on
    bool everyThread = false; // on every thread the process has and will have
};

// The first message of a worker so shut in.
inline PictureReady pictureReadyOf(const PictureSandbox& sandbox) {
    PictureReady ready;
    ready.shutIn = (sandbox.noNewPrivileges ? kShutInNoNewPrivileges : 0) |
                   (sandbox.systemCalls ? kShutInSystemCalls : 0) | (sandbox.everyThread ? kShutInEveryThread : 0);
    ready.landlock = sandbox.landlock;
    return ready;
}

// Bounds the data of the calling process to `memoryMiB` (RLIMIT_DATA: the heap and every private mapping it
// writes; the filter leaves it no other memory to write) and leaves no core behind. Before the application is
// made; without effect under the address sanitizer, whose own bound the app sets.
void boundPictureWorkerMemory(long memoryMiB);

// Loads every image plug-in and the fonts, then shuts the calling process in for good while it has only the
// calling thread: no new privileges; with Landlock, no file opened but the font folders (read only) and its
// own /proc entries, no TCP, no abstract socket or signal outside it; with a system-call filter, only what
// decoding asks (memory, futexes, its own files, its socket, threads, clocks), never a socket made, a program
// run, a process made or traced, a limit or priority changed, shared memory made or mapped, or a page made
// executable. Then it starts the image threads, which inherit all of it.
//
// The filter alone, where the kernel has no Landlock (or `withLandlock` is false, as tests ask to see it):
// every file stays as it is (a file is opened only to read; nothing is made, written, truncated, appended to,
// removed, renamed, linked or has its rights or times changed), but whatever the member may read can still
// be read: their files, and the /proc entries of their processes as far as the kernel's own rules let any
// process of theirs (on a kernel without Yama, that includes the client's memory through /proc/<pid>/mem).
// What it reads has no way out but its answers to the app: no socket is made or connected, and no file written.
// Memory, with or without Landlock: every page it maps is private (none shared, so every page it can write
// counts in its data bound, and a memory file it was handed cannot be mapped at all, let alone made writable);
// no page is mapped or made executable, however it was written; the code loaded before stays as it was.
//
// A part the kernel lacks is left out and the rest still holds; one that fails is reported, and the app uses
// no worker less shut in than the kernel allows. Needs the application object (fonts); the worker calls it
// once before it reads any picture.
PictureSandbox enterPictureSandbox(bool withLandlock = true);

} // namespace vl
