/*
 * Hands out first-frame grabs through a factory and leaves it to the test when each one finishes.
 * A started grab joins its owner's live list and leaves it when answered or destroyed. Grabs keep
 * a raw pointer to their owner, so it must outlive them and stay at one address.
 */
#pragma once
// First-frame grabs that wait until the test answers them.

#include "app/widgets/media_playback.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace vl::test {

struct Grabs {
    struct Grab final : services::MediaFirstFrame {
        explicit Grab(Grabs* owner) : owner_(owner) {}
        ~Grab() override { std::erase(owner_->live, this); }
        void start(const QUrl& url, int timeoutMs) override {
            address = url;
            limit = timeoutMs;
            owner_->live.push_back(this);
            owner_->started << url.toString();
            // Taken after the push, so the peak counts the grab now starting.
            owner_->most = std::max(owner_->most, int(owner_->live.size()));
        }
        void answer(const QImage& image) {
            std::erase(owner_->live, this); // done, though deleted only on a later turn
            onDone(image);
        }
        QUrl address;
        int limit = 0;
        Grabs* owner_;
    };

    VideoFirstFrames::Factory factory() {
        return [this] { return std::make_unique<Grab>(this); };
    }
    Grab* find(const QString& url) {
        for (Grab* g : live)
            if (g->address.toString() == url)
                return g;
        return nullptr;
    }

    std::vector<Grab*> live;
    QStringList started;
    int most = 0;
};

} // namespace vl::test
