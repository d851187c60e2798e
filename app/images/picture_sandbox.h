#pragma once
// What a picture worker may reach once it has loaded what decoding needs. A decoder taken over by a hostile
// picture then changes no file, opens no file of the member's (with Landlock none outside the font folders;
// without it none at all, the fonts having been opened before), makes no connection, runs no program, starts
// no thread, signals no process, makes no code and holds no memory past its bound, from any of its threads.

#include "app/images/picture_frames.h"

#include <optional>

namespace vl {

// The Landlock ABI this kernel offers, 0 when it offers none (an older kernel, or a container that hides it).
int landlockAbi();

// Whether a worker on this kernel can filter its system calls (seccomp, on an architecture whose calls the
// filter knows).
bool systemCallFilterAvailable();

// What enterPictureSandbox put in place.
struct PictureSandbox {
    bool noNewPrivileges = false;
    int landlock = 0;         // the Landlock ABI its rule set uses; 0: none, and the filter refuses every open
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
// own /proc entries, no TCP, no abstract socket or signal outside it. Then it starts the image threads, which
// inherit all of it, and puts on every thread a system-call filter that allows only what decoding asks
// (memory, futexes, its own files, its socket, clocks), never a thread or process started, a socket made, a
// program run, a process traced, a limit or priority changed, shared memory made or mapped, or a page made
// executable.
//
// Where the kernel has no Landlock (or `withLandlock` is false, as tests ask to see it), the filter refuses
// every open: the worker first opens every font file fontconfig lists (regular files only, to read), and an
// open of one of those paths is answered with a descriptor of its own (heldFontFile). So no terminal, pipe,
// FIFO, socket, device, file of the member's or /proc entry of any process, its own included, is opened, and
// every file stays as it is. What it can still learn of a path it names is what stat says (whether it is
// there, its size, owner and times), never what it holds.
// Memory, with or without Landlock: every page it maps is private (none shared, so every page it can write
// counts in its data bound); a memory file it was handed can be mapped only privately, so what it writes there
// is its own copy, counted in that bound, and never reaches the file, and what it only reads is the file's own,
// which the app empties once its picture is answered; no page is mapped or made executable, however it was
// written; the code loaded before stays as it was.
//
// A part the kernel lacks is left out and the rest still holds; one that fails is reported, and the app uses
// no worker less shut in than the kernel allows. Needs the application object (fonts); the worker calls it
// once before it reads any picture.
PictureSandbox enterPictureSandbox(bool withLandlock = true);

// Once a worker shut in without Landlock opens nothing, the font file at `path` it opened before, as a
// descriptor of its own to read; nothing when opens are not shut, `flags` ask more than reading, or the path is
// none of them (the open then goes to the kernel, which refuses it). The worker program's open asks it
// (picture_worker_open.cpp).
std::optional<int> heldFontFile(const char* path, int flags);

} // namespace vl
