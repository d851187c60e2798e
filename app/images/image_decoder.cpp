#include "app/images/image_decoder.h"

#include "app/images/kept_image.h"
#include "app/images/picture_input.h"
#include "app/images/picture_worker.h"
#include "kit/async/detached.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vl {

namespace {

// The lanes hand each picture to a picture worker and wait for its answer, within the worker's bounds; their
// threads never end (a worker is killed with the thread that started it), and are never waited for at exit.

std::atomic<int> slowRunning{0};
std::atomic<int> rasterRunning{0};
std::atomic<int> decodesOutstanding{0}; // queued or running, in either lane

// One job of either lane from the moment it is queued until it has run or been dropped.
struct PendingDecode {
    PendingDecode() { ++decodesOutstanding; }
    ~PendingDecode() { --decodesOutstanding; }
    PendingDecode(const PendingDecode&) = delete;
    PendingDecode& operator=(const PendingDecode&) = delete;
};

// Counts a decode from the moment its lane takes it until it is answered.
struct DecodeRunning {
    explicit DecodeRunning(std::atomic<int>& count) : count_(count) { ++count_; }
    ~DecodeRunning() { --count_; }
    DecodeRunning(const DecodeRunning&) = delete;
    DecodeRunning& operator=(const DecodeRunning&) = delete;

private:
    std::atomic<int>& count_;
};

// The process's exit destroys Qt's globals while a lane may still use them (to tell a format, to make the
// image of an answer), which crashes now and then, and a decode may take seconds. So an exit that finds a decode not
// finished, in either lane, ends the process at once, with its status, before those globals go: main has returned by
// then, so what the application saves as it closes is saved, and the standard streams are flushed. Asked again once a
// reader of each format has made the globals it uses, so that it runs before their destructors (exit handlers run in
// the reverse order of their making).
#if defined(__GLIBC__)
void endExitWhileRendering(int status, void*) {
    if (decodesOutstanding.load() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}
#endif

void watchExit() {
#if defined(__GLIBC__)
    on_exit(endExitWhileRendering, nullptr);
#endif
}

// After the first decode in each lane: making the image of its answer may make globals of its own.
void watchExitAfterFirst(const QByteArray& lane) {
    static std::mutex lock;
    static auto* const seen = new QSet<QByteArray>;
    const std::lock_guard<std::mutex> locked(lock);
    if (seen->contains(lane))
        return;
    seen->insert(lane);
    watchExit();
}

// A lane: the pictures asked of it, taken in the order they were asked by threads of its own, each running a
// picture lane of workers (runPictureLane).
class Lane {
public:
    struct Queued {
        PictureJob job;
        kit::LifeToken wanted;
        std::shared_ptr<PendingDecode> pending;
    };

    // `feedAhead`: a thread hands its worker the next picture while it decodes one.
    Lane(QByteArray name, int threads, std::atomic<int>& running, bool feedAhead)
        : name_(std::move(name)), running_(running), feedAhead_(feedAhead) {
        for (int i = 0; i < threads; ++i)
            std::thread([this] { runPictureLane([this](bool wait) { return next(wait); }); }).detach();
    }

    void add(Queued queued) {
        {
            const std::lock_guard<std::mutex> locked(lock_);
            queue_.push_back(std::move(queued));
        }
        more_.notify_one();
    }

    // Drops what no thread has taken yet.
    void clear() {
        std::deque<Queued> dropped;
        const std::lock_guard<std::mutex> locked(lock_);
        dropped.swap(queue_);
    }

private:
    std::optional<PictureJob> next(bool wait) {
        if (!wait && !feedAhead_)
            return std::nullopt;
        for (;;) {
            std::optional<Queued> taken;
            {
                std::unique_lock<std::mutex> locked(lock_);
                if (!wait) {
                    // Handed ahead only while no thread of the lane is free to start it at once.
                    if (queue_.empty() || idle_ > 0)
                        return std::nullopt;
                } else {
                    ++idle_;
                    more_.wait(locked, [this] { return !queue_.empty(); });
                    --idle_;
                }
                taken.emplace(std::move(queue_.front()));
                queue_.pop_front();
            }
            Queued& queued = *taken;
            if (!queued.wanted) { // nobody wants it any more: a null image, and the next
                queued.job.answer({});
                continue;
            }
            auto running = std::make_shared<DecodeRunning>(running_);
            PictureJob job = std::move(queued.job);
            job.answer = [answer = std::move(job.answer), running, pending = std::move(queued.pending),
                          name = name_](DecodedImage decoded) {
                answer(std::move(decoded));
                watchExitAfterFirst(name);
            };
            return job;
        }
    }

    const QByteArray name_;
    std::atomic<int>& running_;
    const bool feedAhead_;
    std::mutex lock_;
    std::condition_variable more_;
    std::deque<Queued> queue_;
    int idle_ = 0; // threads waiting for a picture
};

// The lane of raster pictures. Two workers at a time: each holds its picture at full size for a moment while
// it is read, so this also bounds how much such memory there is at once. Each is handed the next picture
// while it reads one.
Lane& rasterDecoders();

// The lane of pictures that may take long: an SVG of a path with many segments renders for tens of seconds,
// until its worker's time is up. One at a time, so that they cannot take every core, and none handed ahead to
// wait behind such a render.
Lane& slowDecoders() {
    static auto* const lane = new Lane("slow", 1, slowRunning, false);
    return *lane;
}

Lane& rasterDecoders() {
    static auto* const lane = [] {
        auto* made = new Lane("raster", 2, rasterRunning, true);
        // Work not started is dropped in both lanes once the application has gone; a picture still being
        // read is left to the exit.
        qAddPostRoutine([] {
            slowDecoders().clear();
            rasterDecoders().clear();
        });
        return made;
    }();
    return *lane;
}

} // namespace

int slowDecodesRunning() { return slowRunning.load(); }

int rasterDecodesRunning() { return rasterRunning.load(); }

QCoro::Task<DecodedImage> decodeImage(QByteArray bytes, QSize box, Qt::AspectRatioMode mode, kit::LifeToken wanted) {
    auto promise = std::make_shared<QPromise<DecodedImage>>();
    QFuture<DecodedImage> future = promise->future();
    promise->start();
    static std::once_flag beforeFirst;
    std::call_once(beforeFirst, watchExit);
    warmPictureWorkers();
    // The lane is told here, from the first bytes: a picture that may take long never waits for a raster lane
    // to be free, and the raster lanes are free for the next pictures.
    const bool slow = decodesInSlowLane(bytes);
    Lane& raster = rasterDecoders(); // first: it clears both lanes at the application's end
    Lane& lane = slow ? slowDecoders() : raster;
    PictureJob job{std::move(bytes), box, mode, [promise](DecodedImage decoded) {
                       promise->addResult(std::move(decoded));
                       promise->finish();
                   }};
    lane.add(Lane::Queued{std::move(job), std::move(wanted), std::make_shared<PendingDecode>()});
    co_await future;
    DecodedImage result = future.resultCount() > 0 ? future.result() : DecodedImage{};
    co_return result;
}

namespace {

// The pictures holding an image, the one shown least recently first, and what they hold. Never destroyed:
// pictures held by other statics (the image cache) let go of their place after this file's statics are gone.
std::list<ScaledPicture*>& recentPictures() {
    static auto* const pictures = new std::list<ScaledPicture*>;
    return *pictures;
}
qint64 heldPictureBytes = 0;

} // namespace

ScaledPicture::ScaledPicture(QObject* parent) : QObject(parent) {}

ScaledPicture::~ScaledPicture() { drop(); }

qint64 ScaledPicture::heldBytes() { return heldPictureBytes; }

void ScaledPicture::setBytes(QByteArray bytes) {
    guard_.revoke(); // a decode of the old bytes answers nobody
    drop();
    bytes_ = std::move(bytes);
    size_ = QSize();
    refused_ = false;
    running_ = false;
    atLargest_ = false;
    runningSpan_.reset();
    next_.reset();
}

ScaledPicture::Span ScaledPicture::spanOf(QSize box, Qt::AspectRatioMode mode) const {
    const QSize scaled = decodedSize(size_, box, mode);
    const QSize kept = keptSize(size_, box, mode);
    const double scale = double(scaled.width()) / size_.width();
    return {scale, QSizeF(double(kept.width()) * size_.width() / scaled.width(),
                          double(kept.height()) * size_.height() / scaled.height())};
}

bool ScaledPicture::holds(const Span& have, const Span& want) const {
    // Compared in the pixels asked for, within a pixel of rounding.
    const auto pixels = [](double length, double scale) { return length * scale; };
    return pixels(size_.width(), have.scale) + 1 >= pixels(size_.width(), want.scale) &&
           pixels(size_.height(), have.scale) + 1 >= pixels(size_.height(), want.scale) &&
           pixels(have.part.width(), want.scale) + 1 >= pixels(want.part.width(), want.scale) &&
           pixels(have.part.height(), want.scale) + 1 >= pixels(want.part.height(), want.scale);
}

void ScaledPicture::hold(QImage image, const Span& span) {
    auto& recent = recentPictures();
    image_ = withoutText(std::move(image));
    viewCopy_ = QImage(); // made from the image it replaces
    held_ = span;
    if (listed_)
        recent.splice(recent.end(), recent, recent_);
    else
        recent_ = recent.insert(recent.end(), this);
    listed_ = true;
    recount();
    trim();
}

void ScaledPicture::setViewCopy(QImage copy) {
    if (!listed_)
        return; // no image to copy: nothing to hold with it
    viewCopy_ = withoutText(std::move(copy));
    recount();
    trim();
}

void ScaledPicture::recount() {
    // A copy that shares the image's pixels takes nothing of its own.
    const bool shared = viewCopy_.isNull() || viewCopy_.constBits() == image_.constBits();
    const qint64 now = keptBytes(image_) + (shared ? 0 : keptBytes(viewCopy_));
    heldPictureBytes += now - counted_;
    counted_ = now;
}

void ScaledPicture::trim() {
    // Over the budget, the pictures shown least recently let their images go; this one stays, and so does any
    // picture on screen.
    auto& recent = recentPictures();
    for (auto next = recent.begin(); next != recent.end() && heldPictureBytes > kDecodedPictureBudget;) {
        ScaledPicture* picture = *next++;
        if (picture != this && !picture->onScreen())
            picture->drop();
    }
}

bool ScaledPicture::onScreen() const {
    return std::any_of(views_.begin(), views_.end(), [](const QPointer<const QWidget>& view) {
        return view && view->isVisible() && !view->visibleRegion().isEmpty();
    });
}

void ScaledPicture::drop() {
    if (!listed_)
        return;
    heldPictureBytes -= counted_;
    counted_ = 0;
    recentPictures().erase(recent_);
    listed_ = false;
    image_ = QImage();
    viewCopy_ = QImage();
    held_ = {};
    atLargest_ = false;
}

void ScaledPicture::show(QSize box, Qt::AspectRatioMode mode, const QWidget* view) {
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) {
        views_.erase(std::remove_if(views_.begin(), views_.end(), [](const auto& gone) { return gone.isNull(); }),
                     views_.end());
        views_.emplace_back(view);
    }
    if (bytes_.isEmpty() || refused_ || (box.width() <= 0 && box.height() <= 0))
        return;
    if (!running_ && std::chrono::steady_clock::now() < pausedUntil_) {
        next_ = {box, mode}; // a decode went unanswered a moment ago: asked again once the pause is over
        return;
    }
    if (!size_.isValid()) { // the first decode: nothing known of the picture yet
        if (running_) {
            next_ = {box, mode}; // asked again once the running decode is in
            return;
        }
        running_ = true;
        next_.reset();
        kit::startDetached("images", decode(box, mode, std::nullopt));
        return;
    }
    const Span want = spanOf(box, mode);
    if (!image_.isNull() && (atLargest_ || holds(held_, want))) {
        auto& recent = recentPictures();
        recent.splice(recent.end(), recent, recent_); // shown: the last to go
        return;
    }
    if (running_) {
        if (!runningSpan_ || !holds(*runningSpan_, want))
            next_ = {box, mode};
        return;
    }
    Span ask = want;
    if (!image_.isNull()) {
        // Shown larger than the image held: ask a little ahead, so that a window widened by dragging does not
        // decode again at every step. What is held stays held.
        if (want.scale > held_.scale)
            ask = spanOf(QSize(box.width() * 5 / 4, box.height() * 5 / 4), mode);
        ask.scale = std::max(ask.scale, held_.scale);
        ask.part = ask.part.expandedTo(held_.part);
    }
    running_ = true;
    runningSpan_ = ask;
    next_.reset();
    // Any span asked is a centred part covering a box at its scale: it spans the picture across or down.
    const auto side = [&ask](double length) { return std::max(1, int(std::ceil(length * ask.scale - 1e-6))); };
    const QSize cover(side(ask.part.width()), side(ask.part.height()));
    kit::startDetached("images", decode(cover, Qt::KeepAspectRatioByExpanding, ask));
}

QCoro::Task<void> ScaledPicture::decode(QSize box, Qt::AspectRatioMode mode, std::optional<Span> span) {
    const kit::LifeToken alive = guard_.token();
    QByteArray bytes = bytes_;
    auto decoding = decodeImage(std::move(bytes), box, mode, alive);
    DecodedImage result = co_await std::move(decoding);
    if (!alive)
        co_return;
    running_ = false;
    runningSpan_.reset();
    if (result.unanswered) {
        // Its worker was killed, crashed or timed out, which says nothing of the picture: nothing changes, and it
        // is asked again after a pause that grows while it goes unanswered (the next time it is shown, or at the
        // pause's end while it is on screen).
        pause_ = std::clamp(pause_ * 2, kFirstPause, kLongestPause);
        pausedUntil_ = std::chrono::steady_clock::now() + pause_;
        if (!next_)
            next_ = {box, mode};
        QTimer::singleShot(pause_, this, [this, alive] {
            if (!alive || running_ || !next_ || (!views_.empty() && !onScreen()))
                return;
            const auto [againBox, againMode] = *next_;
            next_.reset();
            pausedUntil_ = {}; // a coarse timer may end the pause a little early
            show(againBox, againMode);
        });
        co_return;
    }
    pause_ = {};
    if (!size_.isValid()) {
        size_ = result.size;
        if (result.image.isNull() || !size_.isValid() || size_.isEmpty())
            refused_ = true;
        else
            hold(result.image, spanOf(box, mode));
    } else if (result.image.isNull()) {
        if (image_.isNull())
            refused_ = true; // read before, unreadable now: nothing to show
        else
            atLargest_ = true; // the same bytes read smaller; keep that
    } else {
        hold(result.image, span ? *span : spanOf(box, mode));
    }
    emit changed();
    if (!alive || !next_) // a view may have let the picture go on the signal
        co_return;
    const auto [nextBox, nextMode] = *next_;
    next_.reset();
    show(nextBox, nextMode);
}

} // namespace vl
