/*
 * Sorts a message's file into a broad kind and writes its size for display; both functions depend
 * on their argument alone.
 */
#include "app/screens/dm/message_list/file_bubble.h"

namespace vl {

QString inferMimePrefix(const MessageDto& message) {
    const auto& file = message.file;
    const QString mime = file ? file->mime : QString();
    // A MIME text wins over the file name: "Image/PNG" gives "image".
    if (const int slash = mime.indexOf(QLatin1Char('/')); slash >= 0)
        return mime.left(slash).toLower();
    const QString name = file ? file->name.toLower() : QString();
    // Just the last dot counts, so "trip.final.JPG" is an image; no dot means no extension and
    // ends as "application".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    static const QStringList images = {"jpg", "jpeg", "png", "gif", "webp", "heic", "bmp"};
    static const QStringList videos = {"mp4", "mov", "webm", "m4v", "avi"};
    static const QStringList audios = {"mp3", "m4a", "wav", "ogg", "aac", "flac"};
    if (images.contains(ext))
        return QStringLiteral("image");
    if (videos.contains(ext))
        return QStringLiteral("video");
    if (audios.contains(ext))
        return QStringLiteral("audio");
    return QStringLiteral("application");
}

QString formatFileSize(std::optional<qint64> size) {
    if (!size)
        return QString();
    // 1048576 bytes give "1.0 MB", while one byte less is still written in KB, as "1024.0 KB".
    if (*size > 1048575)
        return QString::number(double(*size) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(*size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

} // namespace vl
