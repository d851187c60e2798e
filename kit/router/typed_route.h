#pragma once

#include "kit/router/route.h"
#include "kit/router/router.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <any>
#include <optional>
#include <utility>

namespace vl::kit::router {

// A route whose pages take an extra of one type: navigations through it can only carry that type, and
// its page builder reads it back typed. Routes without an extra are plain paths.
template <class Extra>
class TypedRoute {
public:
    explicit TypedRoute(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // `location` fills the route's parameters ("/tools/42" for "/tools/:toolId"); defaults to the path.
    void go(Router& router, Extra extra, const QString& location = {}) const {
        router.go(location.isEmpty() ? path_ : location, std::any(std::move(extra)));
    }
    QCoro::Task<std::any> push(Router& router, Extra extra, const QString& location = {}) const {
        return router.push(location.isEmpty() ? path_ : location, std::any(std::move(extra)));
    }
    // The extra a navigation through this route carried; none when the page was reached another way.
    static std::optional<Extra> extraOf(const RouteState& state) { return state.extraAs<Extra>(); }

private:
    QString path_;
};

} // namespace vl::kit::router
