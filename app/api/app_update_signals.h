#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

#include "kit/async/observable.h"

namespace vl {

// Raised by a 426 "APP_UPDATE_REQUIRED" answer; cleared only by the update screen's probe.
kit::Observable<bool>& appUpdateRequired();
// Written by the launch update check only.
kit::Observable<bool>& appUpdateOffline();
// The download address, once known.
kit::Observable<std::optional<QString>>& appUpdateDownloadUrl();

// The absolute download address from the web application's "/apk-manifest.json", or none on any
// failure. Never throws. `timeout` bounds each phase of the request.
QCoro::Task<std::optional<QString>> fetchApkDownloadUrl(std::chrono::milliseconds timeout = std::chrono::seconds(3));

// The manifest's "url" as an absolute http(s) address: absolute addresses stay, others are resolved
// against the web application's origin.
std::optional<QString> absoluteDownloadUrl(const QString& url);

} // namespace vl
