#pragma once
// The picture worker seen from the app: programs of their own, the app's children, that decode the picture
// bytes handed to them and answer the picture scaled to its box. A worker whose decode passes the time bound is
// killed with it; one past its memory bound fails the picture and ends itself; either way the picture is refused
// and the next one goes to a fresh worker. The workers end with the app.

#include "app/images/picture_decode.h"

#include <QString>

#include <chrono>
#include <vector>

namespace vl {

// A decode is given this long once its worker has started, then it is killed: the 64-scan progressive JPEG
// that walkJpeg lets through, at the pixel bound, reads in under 2 s in a debug build (a 12 MP photo to a
// thumbnail in under 0.1 s); more than twice that leaves room for a busy machine.
inline constexpr std::chrono::milliseconds kPictureDecodeTime{5000};

// A worker is given this long to start (load Qt and its image plug-ins) before it counts as failed.
inline constexpr std::chrono::milliseconds kPictureWorkerStartTime{10000};

// What a worker may hold, in MiB of data (RLIMIT_DATA). A picture at the pixel bound takes 128 MiB as it is
// read and as much again scaled or converted (a 16-bit PNG reads at twice that); a 12 MP photo 48 MiB, its
// progressive coefficients about 36 MiB more; the worker itself about 1 MiB. What the hostile pictures ask
// (gigabytes of text, of inflated SVG, of a chunk's claimed length) fails well past all of that.
inline constexpr int kPictureWorkerMemoryMiB = 768;

// Workers kept started and idle, ready for the next pictures (the lanes use up to three at once).
inline constexpr int kWarmPictureWorkers = 2;

struct PictureWorkerBounds {
    std::chrono::milliseconds decodeTime = kPictureDecodeTime;
    std::chrono::milliseconds startTime = kPictureWorkerStartTime;
    int memoryMiB = kPictureWorkerMemoryMiB;
};

// Decodes in a worker, waiting on the calling thread (a decoder lane, never the window's) for at most the
// bounds; a worker killed, crashed or past its bound answers DecodedImage{} (the picture is refused).
DecodedImage decodeInWorker(const QByteArray& bytes, QSize box, Qt::AspectRatioMode mode);

// Starts workers until kWarmPictureWorkers are idle (never more than the lanes use at once), so that a picture
// does not wait for one to start: loaders call it as they begin fetching. Returns at once.
void warmPictureWorkers();

// The worker program: beside the library or program that holds this code (the app's data/ folder, installed
// or built), or where the build put it for a program of that build (picture_worker_launch.h).
QString pictureWorkerProgram();

// For tests and probes: the bounds of workers started from now on, the workers running now, and ending them all.
void setPictureWorkerBounds(const PictureWorkerBounds& bounds);
PictureWorkerBounds pictureWorkerBounds();
std::vector<qint64> pictureWorkerProcesses();
void endPictureWorkers();

} // namespace vl
