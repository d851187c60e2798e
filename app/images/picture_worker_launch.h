#pragma once
// Starting a picture worker: which program, with what of the app's environment, and what the member is told
// when there is no worker to start.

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

// Starts the worker program (pictureWorkerProgram, or `other` when given) bounded to `memoryMiB`; nothing when
// there is no program or it does not start.
std::optional<LaunchedPictureWorker> launchPictureWorker(int memoryMiB, const QByteArray& other = {});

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
