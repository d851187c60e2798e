/*
 * Posts work through a zero-delay Qt timer whose context is the application, so pending work dies
 * with it.
 */
#include "app/chat/chat_later.h"

#include <QCoreApplication>
#include <QTimer>

namespace vl {

void chatLater(kit::LifeToken token, std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QTimer::singleShot(0, app, [token, work = std::move(work)] {
        if (token)
            work();
    });
}

} // namespace vl
