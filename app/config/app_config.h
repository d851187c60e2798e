#pragma once

#include <QString>

#include <optional>

namespace vl {

// The four service origins (scheme, host, port; no path, no trailing slash), fixed by the build.
QString apiBaseUrl();
QString webBaseUrl();
QString messengerBaseUrl();
QString torvelAiBaseUrl();

struct BaseUrls {
    QString api;
    QString web;
    QString messenger;
    QString torvelAi;
};

// Test seam: points the getters at loopback test servers while alive. Not reachable from any setting.
class ScopedBaseUrlsForTesting {
public:
    explicit ScopedBaseUrlsForTesting(BaseUrls urls);
    ~ScopedBaseUrlsForTesting();
    ScopedBaseUrlsForTesting(const ScopedBaseUrlsForTesting&) = delete;
    ScopedBaseUrlsForTesting& operator=(const ScopedBaseUrlsForTesting&) = delete;

private:
    std::optional<BaseUrls> previous_;
};

} // namespace vl
