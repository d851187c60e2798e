#pragma once

#include <QPointer>

#include <memory>

namespace vl::kit::router {

class Navigator;

// A handle that finds a navigator once it exists (none before the router built it).
class NavigatorKey {
public:
    Navigator* currentState() const { return guard_ ? navigator_ : nullptr; }
    template <class N>
    void attach(N* navigator) {
        navigator_ = navigator;
        guard_ = navigator;
    }

private:
    Navigator* navigator_ = nullptr;
    QPointer<QObject> guard_; // clears when the navigator is destroyed
};

using NavigatorKeyPtr = std::shared_ptr<NavigatorKey>;

} // namespace vl::kit::router
