#pragma once
// The picture worker seen from the app: programs of their own, the app's children, that decode the picture
// bytes handed to them and answer the picture scaled to its box. What a hostile picture can take is bounded in
// the worker itself: the CPU time of its decode and its memory; past either it ends itself (past the first, its
// lane ends it too, whatever it did to its timer) and the picture is refused for good. A worker killed, crashed, asleep
// past kPictureDecodeStall, past the wall-clock backstop or answering another request than the one asked says nothing
// of the picture, which is asked again; one the app ended (endPictureWorkers) answers its pictures unanswered,
// and no worker started after the end is asked them. Otherwise an answer is taken only as the real worker gives it (the
// size the box allows, the formats it makes, sRGB or no colour space); anything else ends that worker and refuses the
// picture. The workers end with the app.

#include "app/images/picture_decode.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vl {

// The CPU time one decode may take in its worker, all its threads together: past it the worker ends itself and
// the picture is refused; the lane also ends a worker it sees past it (picture_worker_watch.h), whatever the
// worker did to its own timer. The costliest pictures that pass the pre-checks (the 64-scan progressive JPEG that
// walkJpeg lets through, at the pixel bound) read in under 2 s of CPU time in a debug build, a 12 MP photo to a
// thumbnail in under 0.1 s; a busy machine makes them slower, not costlier.
inline constexpr std::chrono::milliseconds kPictureDecodeCpuTime{10000};

// A backstop in wall-clock time, for a worker that neither answers nor ends: long past what any real picture
// takes on a loaded two-core machine. A decode it ends is asked again, not refused.
inline constexpr std::chrono::milliseconds kPictureDecodeBackstop{180000};

// A worker holding a picture that, over this long, ran and waited for a core for less than a share of it
// (kPictureStallShareOfACore), all its threads together, is ended, and its pictures asked again: a decode reads
// memory and computes, and never waits on anything but a core. The time a thread waited for a core counts as
// progress in the share of its switches off a core that were preemptions, so a worker starved by a busy machine
// or a low scheduling weight is not ended, and one whose threads only sleep and wake is, within about two
// stretches of this bound (kPictureStallShareOfACore says when not); neither is one stopped (by a debugger, or
// with the whole app by job control), which waits for the backstop: a bound counts what a picture takes, not
// what the machine or its owner holds up. The lane looks at moments the worker cannot foresee, and what it
// counts adds up between the looks.
inline constexpr std::chrono::milliseconds kPictureDecodeStall{10000};

// A worker is given this long to start (load Qt and its image plug-ins) before it counts as failed; a picture
// whose worker could not start is asked again.
inline constexpr std::chrono::milliseconds kPictureWorkerStartTime{60000};

// What a worker may hold, in MiB of data (RLIMIT_DATA). A picture at the pixel bound takes 128 MiB as it is
// read and as much again scaled or converted (a 16-bit PNG reads at twice that); a 12 MP photo 48 MiB, its
// progressive coefficients about 36 MiB more; the worker itself about 1 MiB. What the hostile pictures ask
// (gigabytes of text, of inflated SVG, of a chunk's claimed length) fails well past all of that.
inline constexpr int kPictureWorkerMemoryMiB = 768;

// Workers kept started and idle, ready for the next pictures (the lanes use up to three at once).
inline constexpr int kWarmPictureWorkers = 2;

// A worker is retired once it has answered this many pictures, or this long after it was handed its first,
// so that one a picture took over sees a bounded part of the member's pictures. A start costs about 15 ms of CPU
// time (release build), under half a 12 MP photo's decode and a quarter of a millisecond a picture over 64,
// taken on a warm spare off the pictures' way (bench/images/README.md).
inline constexpr int kPictureWorkerPictures = 64;
inline constexpr std::chrono::milliseconds kPictureWorkerService{std::chrono::minutes(5)};

// An idle worker that has read a picture and uses more CPU time than this after it was given back is ended:
// ending a decode and giving its memory back take a few milliseconds. Its CPU clock is read about once a
// second, and the pool is emptied at every sign-out and sign-in.
inline constexpr std::chrono::milliseconds kPictureWorkerIdleCpu{250};

struct PictureWorkerBounds {
    std::chrono::milliseconds cpuTime = kPictureDecodeCpuTime;
    std::chrono::milliseconds backstop = kPictureDecodeBackstop;
    std::chrono::milliseconds stall = kPictureDecodeStall;
    std::chrono::milliseconds startTime = kPictureWorkerStartTime;
    int memoryMiB = kPictureWorkerMemoryMiB;
    int pictures = kPictureWorkerPictures;
    std::chrono::milliseconds lifetime = kPictureWorkerService;
    std::chrono::milliseconds idleCpu = kPictureWorkerIdleCpu;
};

// Decodes in a worker, waiting on the calling thread (a decoder lane, never the window's). A picture past the
// worker's bounds, or whose answer is not one the worker gives, answers DecodedImage{} (refused); one whose
// worker was killed or crashed, or answered another request, is asked once more of a fresh worker, and then,
// like one past the backstop, asleep past the stall bound, with no worker to ask or whose worker the app ended,
// answers `unanswered`.
DecodedImage decodeInWorker(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode);

// How many times endPictureWorkers has run: the generation of the workers started and the pictures asked now.
quint64 pictureWorkerGeneration();

// A picture for a lane to decode, and where its answer goes (called on the lane's thread, once). One asked
// before an end (endPictureWorkers) answers `unanswered` after it: no worker decodes it any more, neither the one
// ended nor one started since.
struct PictureJob {
    QByteArray bytes;
    QSize box;
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
    std::function<void(DecodedImage)> answer;
    quint64 generation = pictureWorkerGeneration(); // when it was asked
};

// Runs a lane on the calling thread: decodes the pictures `next` gives, in order, in a worker the lane keeps
// while it has pictures. While the worker decodes one, the lane hands it the next that `next(false)` gives, so
// that the worker goes on to it at once rather than waiting for the lane to be scheduled after each answer; a
// picture waiting in a worker that is lost goes to a fresh one. `next(true)` waits for a picture, and the lane
// gives its worker back before it waits; it returns once `next(true)` gives nothing. Each answer is as
// decodeInWorker's.
void runPictureLane(const std::function<std::optional<PictureJob>(bool wait)>& next);

// Starts workers until kWarmPictureWorkers are idle (never more than the lanes use at once), so that a picture
// does not wait for one to start: loaders call it as they begin fetching. Returns at once.
void warmPictureWorkers();

// The worker program: beside the library or program that holds this code (the app's data/ folder, installed
// or built), or where the build put it for a program of that build (picture_worker_launch.h).
QString pictureWorkerProgram();

// For tests and probes: the bounds of workers started from now on, the workers running now, and ending them all
// (a worker a lane holds is killed now and never serves again: its lane ends it rather than keep it).
void setPictureWorkerBounds(const PictureWorkerBounds& bounds);
PictureWorkerBounds pictureWorkerBounds();
std::vector<qint64> pictureWorkerProcesses();
// Workers started from now on run this program instead (empty: the worker), to see how the app takes answers
// no worker gives.
void setPictureWorkerProgramForTests(const QString& program);

// Ends every worker, idle or held by a lane (which ends it rather than keep it), and every worker still
// starting: the app calls it at every sign-out and sign-in, so that no worker that saw one member's pictures is
// handed the next member's. The pictures asked before it, decoding or waiting, answer `unanswered`; no worker
// started after it is handed one of them.
void endPictureWorkers();

} // namespace vl
