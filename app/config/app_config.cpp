/*
 * Answers each base URL from a test override if one is set, otherwise from the build's macro.
 */
#include "app/config/app_config.h"

namespace vl {
namespace {

std::optional<BaseUrls>& testUrls() {
    static std::optional<BaseUrls> urls;
    return urls;
}

} // namespace

QString apiBaseUrl() { return testUrls() ? testUrls()->api : QStringLiteral(VL_CFG_API_BASE_URL); }
QString webBaseUrl() { return testUrls() ? testUrls()->web : QStringLiteral(VL_CFG_WEB_BASE_URL); }
QString messengerBaseUrl() { return testUrls() ? testUrls()->messenger : QStringLiteral(VL_CFG_MESSENGER_BASE_URL); }
QString torvelAiBaseUrl() { return testUrls() ? testUrls()->torvelAi : QStringLiteral(VL_CFG_TOOL_BASE_URL); }

// Saves the override in force before replacing it, so nested scopes must end in reverse order for
// each to restore the right one.
ScopedBaseUrlsForTesting::ScopedBaseUrlsForTesting(BaseUrls urls) : previous_(testUrls()) {
    testUrls() = std::move(urls);
}

ScopedBaseUrlsForTesting::~ScopedBaseUrlsForTesting() { testUrls() = previous_; }

} // namespace vl
