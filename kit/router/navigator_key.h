#pragma once

#include <QPointer>

#include <memory>

namespace vl::kit::router {

class Navigator;

// A handle that finds a navigator once it exists (none before the router built it).
class NavigatorKey {
public:
    Navigator* currentState() const { return m_guard ? m_navigator : nullptr; }
    template <class N>
    void attach(N* navigator) {
        m_navigator = navigator;
        m_guard = navigator;
    }

private:
    Navigator* m_navigator = nullptr;
    QPointer<QObject> m_guard; // clears when the navigator is destroyed
};

using NavigatorKeyPtr = std::shared_ptr<NavigatorKey>;

} // namespace vl::kit::router
