#include "kit/http/outside_fetch.h"

#include "kit/http/transfer_watch.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslError>
#endif

namespace vl::kit::http {

namespace {

// Outside addresses get none of the member's cookies and may set none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

bool isFollowedStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the caller holds: one reply for the whole chain. Each hop is a reply of the manager with Qt's own
// following off, since Qt copies every raw header to the next host and, when each hop waits for approval,
// follows a hop once per hop already approved. A TransferWatch keeps each hop's silence and cap.
class OutsideReply final : public QNetworkReply {
public:
    OutsideReply(QNetworkAccessManager* manager, const QNetworkRequest& request,
                 QNetworkRequest::RedirectPolicy shownPolicy, RedirectPolicy redirects, qint64 maxBytes,
                 std::chrono::milliseconds silenceLimit)
        : QNetworkReply(manager),
          manager_(manager),
          hopRequest_(request),
          redirects_(redirects),
          maxBytes_(maxBytes),
          silenceLimit_(silenceLimit),
          firstUrl_(request.url()) {
        QNetworkRequest shown = request;
        shown.setAttribute(QNetworkRequest::RedirectPolicyAttribute, shownPolicy);
        setRequest(shown);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly);
        hopRequest_.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        startHop();
    }

    ~OutsideReply() override { dropHop(); }

    void abort() override { end(OperationCanceledError, QStringLiteral("Operation canceled")); }

    void close() override {
        QNetworkReply::close();
        if (hop_)
            hop_->close();
    }

    qint64 bytesAvailable() const override { return QNetworkReply::bytesAvailable() + unreadOfHop(); }

    void setReadBufferSize(qint64 size) override {
        QNetworkReply::setReadBufferSize(size);
        applyReadBufferSize(true);
    }

    void ignoreSslErrors() override {
        if (hop_)
            hop_->ignoreSslErrors();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!hop_ || !answering_)
            return isFinished() ? -1 : 0;
        if (!watch_->holdsBody()) {
            const qint64 n = hop_->read(data, maxSize);
            return n < 0 && !isFinished() ? 0 : n;
        }
        const qint64 n = watch_->readHeld(data, maxSize);
        if (n > 0 && readBufferSize() > 0)
            takeMoreLater();
        return n > 0 || !isFinished() ? n : -1;
    }

#if QT_CONFIG(ssl)
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override {
        if (hop_)
            configuration = hop_->sslConfiguration();
    }
    void setSslConfigurationImplementation(const QSslConfiguration& configuration) override {
        if (hop_)
            hop_->setSslConfiguration(configuration);
    }
    void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override {
        if (hop_)
            hop_->ignoreSslErrors(errors);
    }
#endif

private:
    qint64 unreadOfHop() const {
        if (!hop_ || !answering_)
            return 0;
        return watch_->holdsBody() ? watch_->heldBytes() : hop_->bytesAvailable();
    }

    // The caller's read buffer bounds what it is handed unread: the watch's bound when it holds the body (Qt
    // keeps its own window then), the hop's own buffer otherwise. A new hop is told only of a bound.
    void applyReadBufferSize(bool changed) {
        if (!watch_)
            return;
        if (watch_->holdsBody())
            watch_->setHoldBound(readBufferSize());
        else if (changed || readBufferSize() > 0)
            hop_->setReadBufferSize(readBufferSize());
    }

    // The caller made room under its read buffer: the watch takes more on a later turn, outside the caller's read.
    void takeMoreLater() {
        if (takeQueued_)
            return;
        takeQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                takeQueued_ = false;
                if (!watch_ || isFinished())
                    return;
                const qint64 before = watch_->heldBytes();
                // A body past the cap ends the reply here, and the caller may delete it then.
                const QPointer<OutsideReply> alive(this);
                watch_->drain();
                if (alive && watch_ && !isFinished() && watch_->heldBytes() > before)
                    emit readyRead();
            },
            Qt::QueuedConnection);
    }

    void startHop() {
        QNetworkReply* hop = manager_->get(hopRequest_);
        hop_ = hop;
        answering_ = false;
        // Made before the connections below, so it sees each signal first: it refuses a stated length over
        // the cap before the head goes further, and has taken the body in before the caller hears of it.
        const bool https = hopRequest_.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        watch_.emplace(hop, TransferWatch::Limits{silenceLimit_, silenceLimit_, silenceLimit_, maxBytes_}, https);
        applyReadBufferSize(false);
        connect(hop, &QNetworkReply::metaDataChanged, this, [this, hop] { onHead(hop); });
        connect(hop, &QNetworkReply::readyRead, this, [this, hop] { onBytes(hop); });
        connect(hop, &QNetworkReply::downloadProgress, this, [this, hop](qint64 received, qint64 total) {
            if (hop == hop_ && answering_ && !isFinished())
                emit downloadProgress(received, total);
        });
        connect(hop, &QNetworkReply::finished, this, [this, hop] { onHopFinished(hop); });
        connect(hop, &QNetworkReply::requestSent, this, [this] { emit requestSent(); });
        connect(hop, &QNetworkReply::encrypted, this, [this] { emit encrypted(); });
#if QT_CONFIG(ssl)
        connect(hop, &QNetworkReply::sslErrors, this,
                [this](const QList<QSslError>& errors) { emit sslErrors(errors); });
#endif
    }

    void dropHop() {
        if (QNetworkReply* hop = hop_.data()) {
            hop_ = nullptr;
            watch_.reset();
            disconnect(hop, nullptr, this, nullptr);
            if (!hop->isFinished())
                hop->abort();
            // Later: we may be inside one of its own signals.
            hop->deleteLater();
        }
    }

    void onHead(QNetworkReply* hop) {
        if (hop != hop_ || isFinished())
            return;
        const int status = hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect without a target is an answer like any other.
        if (redirects_ != RedirectPolicy::Manual && isFollowedStatus(status) &&
            !hop->rawHeader("Location").trimmed().isEmpty()) {
            follow(hop->rawHeader("Location"));
            return;
        }
        answering_ = true;
        copyHead(hop);
        emit metaDataChanged();
    }

    void onBytes(QNetworkReply* hop) {
        if (hop != hop_ || !answering_ || isFinished())
            return;
        emit readyRead();
    }

    void onHopFinished(QNetworkReply* hop) {
        if (hop != hop_)
            return;
        if (const std::optional<ErrorKind> reason = watch_->abortReason()) {
            if (*reason == ErrorKind::unknown)
                end(OperationCanceledError, QStringLiteral("Operation canceled"));
            else
                end(TimeoutError, QStringLiteral("No bytes received for %1 ms").arg(silenceLimit_.count()));
            return;
        }
        if (!answering_ && hop->error() == NoError) {
            // A head-less end: nothing to show, but not a success either.
            end(ProtocolFailure, QStringLiteral("The connection ended without an answer"));
            return;
        }
        end(hop->error(), hop->errorString());
    }

    void follow(const QByteArray& location) {
        const RedirectHop next =
            judgeRedirect(hopRequest_.url(), location, redirects_, followed_, request().maximumRedirectsAllowed());
        switch (next.verdict) {
        case RedirectHop::Verdict::invalid:
            end(ProtocolFailure, QStringLiteral("A redirect without a usable address"));
            return;
        case RedirectHop::Verdict::refused:
            end(InsecureRedirectError, QStringLiteral("Redirect refused: ") +
                                           next.target.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
            return;
        case RedirectHop::Verdict::tooMany:
            end(TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return;
        case RedirectHop::Verdict::follow:
            break;
        }
        ++followed_;
        dropHop();
        hopRequest_.setUrl(next.target);
        if (!leftOrigin_ && !sameOrigin(firstUrl_, next.target)) {
            // Credentials were made for the first origin; they never travel further, even back to it.
            leftOrigin_ = true;
            hopRequest_.setRawHeader("Authorization", QByteArray());
            hopRequest_.setRawHeader("Proxy-Authorization", QByteArray());
            hopRequest_.setRawHeader("Cookie", QByteArray());
            hopRequest_.setHeader(QNetworkRequest::CookieHeader, QVariant());
        }
        setUrl(next.target);
        startHop();
        emit redirected(next.target);
    }

    void copyHead(QNetworkReply* hop) {
        for (const auto& [name, value] : hop->rawHeaderPairs())
            setRawHeader(name, value);
        for (const auto attribute :
             {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
              QNetworkRequest::RedirectionTargetAttribute, QNetworkRequest::ConnectionEncryptedAttribute,
              QNetworkRequest::SourceIsFromCacheAttribute, QNetworkRequest::HttpPipeliningWasUsedAttribute,
              QNetworkRequest::Http2WasUsedAttribute, QNetworkRequest::OriginalContentLengthAttribute}) {
            const QVariant value = hop->attribute(attribute);
            if (value.isValid())
                setAttribute(attribute, value);
        }
    }

    // Finishes once: the hop's own failure, or ours (refused hop, cap, silence, abort). Each signal may be the
    // caller's last look at the reply: a handler may delete it, and nothing here touches it after that.
    void end(NetworkError code, const QString& text) {
        if (isFinished())
            return;
        if (QNetworkReply* hop = hop_.data()) {
            disconnect(hop, nullptr, this, nullptr);
            if (!hop->isFinished()) {
                // An unfinished hop has nothing more to give.
                answering_ = false;
                hop->abort();
            }
        }
        const QPointer<OutsideReply> alive(this);
        if (code != NoError) {
            setError(code, text);
            emit errorOccurred(code);
            if (!alive)
                return;
        }
        setFinished(true);
        emit readChannelFinished();
        if (!alive)
            return;
        emit finished();
    }

    QNetworkAccessManager* manager_;
    QNetworkRequest hopRequest_;
    RedirectPolicy redirects_;
    qint64 maxBytes_;
    std::chrono::milliseconds silenceLimit_;
    QUrl firstUrl_;
    QPointer<QNetworkReply> hop_;
    // The current hop's watch: its silence and cap, and the body it holds when capped. Goes with the hop.
    std::optional<TransferWatch> watch_;
    bool answering_ = false; // the current hop is the answer (not a redirect being followed)
    bool leftOrigin_ = false;
    bool takeQueued_ = false;
    int followed_ = 0;
};

} // namespace

OutsideFetcher::OutsideFetcher(QObject* owner) : manager_(new QNetworkAccessManager(owner)) {
    manager_->setCookieJar(new NoCookies(manager_));
}

OutsideFetcher::OutsideFetcher(QObject* owner, std::chrono::milliseconds silenceLimit) : OutsideFetcher(owner) {
    silenceLimit_ = silenceLimit;
}

QNetworkReply* OutsideFetcher::get(QNetworkRequest request, Redirects redirects, qint64 maxBytes) {
    if (!isWebScheme(request.url().scheme()))
        return nullptr;
    QNetworkRequest::RedirectPolicy shown = QNetworkRequest::SameOriginRedirectPolicy;
    if (redirects == Redirects::NoLessSafe)
        shown = QNetworkRequest::NoLessSafeRedirectPolicy;
    else if (redirects == Redirects::Manual)
        shown = QNetworkRequest::ManualRedirectPolicy;
    else if (redirects == Redirects::SameScheme)
        shown = QNetworkRequest::UserVerifiedRedirectPolicy;
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return new OutsideReply(manager_, request, shown, redirects, maxBytes, silenceLimit_);
}

} // namespace vl::kit::http
