#pragma once
// Starting a picture worker: which program, with what of the app's environment, and what the member is told
// when there is no worker to start.

#include "app/images/picture_frames.h"
#include "app/images/picture_worker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

namespace vl {

struct LaunchedPictureWorker {
    pid_t pid = -1;
    int channel = -1; // the app's end of the socket to it: non-blocking, closed on exec
};

// Starts the worker program (pictureWorkerProgram, or `other` when given) within `bounds`: its memory, and the
// CPU time of its whole life (RLIMIT_CPU, kPictureWorkerLifeDecodes decodes of `bounds.cpuTime`), which it can
// no longer change once shut in. It runs in a session of its own, with no terminal and its standard error on
// /dev/null: nothing it writes reaches the app's terminal or log. Nothing when there is no program or it does
// not start.
std::optional<LaunchedPictureWorker> launchPictureWorker(const PictureWorkerBounds& bounds,
                                                         const QByteArray& other = {});

// A worker's whole life may take the CPU time of this many decodes at their bound, and some for its start:
// it retires before it is through (picture_worker_main.cpp).
inline constexpr int kPictureWorkerLifeDecodes = 8;

// Whether a worker that is ready is as shut in as this kernel allows (Landlock at least the kernel's ABI,
// the system-call filter where the kernel has one, no new privileges, every thread): one that is not is sent
// no picture. Says once why a worker is not used, and once that this kernel's workers run without Landlock.
bool pictureWorkerShutIn(const PictureReady& ready);

// For tests: workers started from now on shut themselves in without Landlock, as on a kernel that has none, and
// are expected to (pictureWorkerShutIn); the system-call filter alone then holds what they can reach. Only a
// call of the program itself sets it: nothing a worker, a picture or the environment says does.
void setPictureWorkersWithoutLandlockForTests(bool without);

// For tests: workers started from now on close the app's descriptors as on a kernel without close_range
// (before 5.9). Set as the one above.
void setPictureWorkersWithoutCloseRangeForTests(bool without);

// Where the worker program is looked for, in order: beside `module` (the library or program that holds the
// picture code) and in the data/ folder beside it; and where the build put it (`built`) only when the module
// itself lies in the build folder `buildFolder`, so that an installed client never runs whatever is at the
// build machine's path. Paths as they are, canonical.
QStringList pictureWorkerCandidates(const QString& module, const QString& built, const QString& buildFolder);

// Whether an environment variable ("NAME=value") of the app's is handed to a worker: what loading Qt, its
// plug-ins and fonts reads; nothing of the member's session (bus, display, agents, tokens).
bool keptForPictureWorker(std::string_view variable);

// Runs `shown` on the application's thread, once, when a picture is to be decoded and there is no worker
// program: the member is told why pictures do not show. Set again, the handler replaces the last one; one set
// after that moment is run at once.
void setPictureWorkerMissingHandler(std::function<void()> shown);

} // namespace vl
