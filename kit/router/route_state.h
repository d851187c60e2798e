#pragma once

#include "kit/router/completion.h"
#include "kit/router/location.h"

#include <QHash>
#include <QString>

#include <any>
#include <optional>

namespace vl::kit::router {

// What a page builder or a redirect sees of the navigation.
struct RouteState {
    Location location;
    QString matchedLocation; // the part of the path this route matched ("/page/42")
    QString fullPath;        // the pattern that matched ("/page/:id")
    QHash<QString, QString> pathParameters;
    std::any extra;
    QString error; // set only for the error page

    QString uri() const { return location.toString(); }
    QString path() const { return location.path(); }
    // A parameter of a matched route is always present; anything else reads as "".
    QString pathParameter(const QString& name) const { return pathParameters.value(name); }
    std::optional<QString> queryParameter(const QString& name) const { return location.queryParameter(name); }
    // The extra as T, or none when absent or of another type.
    template <class T>
    std::optional<T> extraAs() const {
        return anyAs<T>(extra);
    }
    // Identifies the page this state builds, so re-navigating to it keeps the widget.
    QString pageKey() const { return fullPath + QLatin1Char('|') + matchedLocation; }
};

} // namespace vl::kit::router
