#pragma once

#include <QString>
#include <QtGlobal>

namespace vl {

// The largest file a member may send: 25 MiB.
inline constexpr qint64 kMaxChatFileBytes = 26214400;

// Checked on the file's size before it is read, so a large file is never loaded.
inline bool chatFileFits(qint64 size) { return size >= 0 && size <= kMaxChatFileBytes; }

// "m:ss"-style playback time with two-digit minutes and seconds; hours lead when the length is an hour or more.
inline QString formatPlaybackTime(qint64 ms, qint64 lengthMs) {
    const qint64 total = qMax<qint64>(0, ms) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (lengthMs >= 3600 * 1000)
        return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return two(minutes + hours * 60) + QLatin1Char(':') + two(seconds);
}

} // namespace vl
