#pragma once
// What a picture worker may reach once it has loaded what decoding needs. A decoder taken over by a hostile
// picture then reads no file of the member's, makes no connection, runs no program and signals no process.

namespace vl {

// The Landlock ABI this kernel offers, 0 when it offers none (an older kernel, or a container that hides it).
int landlockAbi();

// What enterPictureSandbox put in place.
struct PictureSandbox {
    bool noNewPrivileges = false;
    int landlock = 0;         // the Landlock ABI its rule set uses; 0 when files stay open to the worker
    bool systemCalls = false; // the system-call filter is on
};

// Loads every image plug-in and the fonts, then shuts the calling process in for good: no new privileges;
// with Landlock, no file opened but the font folders (read only) and its own /proc entries, no TCP, no
// abstract socket or signal outside it; with a system-call filter, no socket made, no program run and no
// other process traced. A part the kernel lacks is left out and the rest still holds. Needs the application
// object (fonts); the worker calls it once before it reads any picture.
PictureSandbox enterPictureSandbox();

} // namespace vl
