#pragma once

#include "app/api/dto/chat_file_url_dto.h"
#include "app/api/messenger_api.h"
#include "kit/async/clock.h"
#include "kit/async/life_guard.h"
#include "kit/state/provider_container.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vl {

// Short-lived signed addresses of chat files, reused while well within their validity; concurrent
// requests for one key share a single call.
class ChatFileUrlCache {
public:
    using Fetch = std::function<QCoro::Task<ChatFileUrlDto>(QString fileId, bool download, bool thumbnail)>;

    static constexpr qint64 kReuseMs = 840 * 1000;
    static constexpr qint64 kMarginMs = 60 * 1000;

    explicit ChatFileUrlCache(Fetch fetch, kit::Clock* clock = nullptr);
    ChatFileUrlCache(const ChatFileUrlCache&) = delete;
    ChatFileUrlCache& operator=(const ChatFileUrlCache&) = delete;

    QCoro::Task<QString> resolve(QString fileId, bool download = false, bool thumbnail = false);

    static QString keyOf(const QString& fileId, bool download, bool thumbnail);

private:
    struct Entry {
        QDateTime expiresAt;
        QString url;
    };
    struct Request;

    QCoro::Task<> run(QString key, QString fileId, bool download, bool thumbnail, std::shared_ptr<Request> request);

    Fetch fetch_;
    kit::Clock* clock_;
    QHash<QString, Entry> entries_;
    QHash<QString, std::shared_ptr<Request>> inFlight_;
    kit::LifeGuard guard_; // last: dies first
};

inline const auto chatFileUrlCacheProvider = kit::makeProvider<std::shared_ptr<ChatFileUrlCache>>(
    [](kit::Ref ref) {
        auto api = ref.watch(messengerApiProvider);
        return std::make_shared<ChatFileUrlCache>([api](QString fileId, bool download, bool thumbnail) {
            return api->fileUrl(std::move(fileId), download, thumbnail);
        });
    },
    kit::sessionScoped(QStringLiteral("chatFileUrlCacheProvider")));

// The chosen folder cannot be written.
class ChatFileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name a download is saved under: the header's name (RFC 5987 form first), else the address's last
// path segment, else "download"; made safe for any file system (see safeFileName).
QString fileNameFromResponse(const std::optional<QString>& contentDisposition, const QUrl& address);
// Forbidden and control characters become "_"; spaces and dots at either end go; nothing left gives
// "download"; at most 255 UTF-8 bytes, keeping the extension.
QString safeFileName(const QString& name);
// A path in the folder that no file occupies: the name, else base + " (n)" + extension.
QString uniquePath(const QString& folder, const QString& name);
// The MIME type guessed from the name's extension.
QString guessMimeType(const QString& fileName);

// Downloads the address (no application headers: it is signed) into the folder (the downloads folder, else
// the documents folder, when none) and answers the saved file's path. The body streams into a temporary
// file of the folder that becomes the first free name only when complete; nothing is left on failure.
// Throws ChatFileSystemError when the folder cannot be written.
QCoro::Task<QString> saveChatFile(QUrl address, std::optional<QString> folder);

} // namespace vl
