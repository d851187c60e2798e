#pragma once

#include <QString>

#include <optional>

#include "kit/http/http_headers.h"

namespace vl {

// "ko_KR" -> "ko", " EN-us " -> "en", "zh-Hant-TW" -> "zh"; none for any language but ko, en, ja, zh.
std::optional<QString> toEnabledRequestLanguage(const std::optional<QString>& text);
// The request language of the process-wide default locale.
std::optional<QString> currentRequestLanguage();
// Adds "Accept-Language" with the bare language code, unless a header of that name (any case) is there.
void applyAcceptLanguage(kit::http::HttpHeaders& headers);

} // namespace vl
