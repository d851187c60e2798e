#pragma once

#include <QDate>
#include <QString>

namespace vl {

// `date` in the language's own pattern for an ICU skeleton: "yMMMEd" reads "Sun, Dec 13, 2026" in English and
// "2026년 12월 13일 (일)" in Korean. `localeName` is a Qt or ICU locale name ("ko", "ko_KR"); "" when ICU has no
// pattern for it.
QString formatDateSkeleton(const QDate& date, const QString& localeName, const char* skeleton);

} // namespace vl
