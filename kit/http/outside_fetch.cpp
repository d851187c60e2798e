#include "kit/http/outside_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

namespace vl::kit::http {

namespace {

// Outside addresses get none of the member's cookies and may set none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

OutsideFetcher::OutsideFetcher(QObject* owner) : manager_(new QNetworkAccessManager(owner)) {
    manager_->setCookieJar(new NoCookies(manager_));
}

QNetworkReply* OutsideFetcher::get(QNetworkRequest request, Redirects redirects, qint64 maxBytes) {
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return nullptr;
    QNetworkRequest::RedirectPolicy policy = QNetworkRequest::SameOriginRedirectPolicy;
    if (redirects == Redirects::NoLessSafe)
        policy = QNetworkRequest::NoLessSafeRedirectPolicy;
    else if (redirects == Redirects::Manual)
        policy = QNetworkRequest::ManualRedirectPolicy;
    else if (redirects == Redirects::SameScheme)
        policy = QNetworkRequest::UserVerifiedRedirectPolicy;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = manager_->get(request);
    if (maxBytes > 0) {
        // Checked as the head and each chunk arrive: the progress signal is throttled and its last call comes
        // after the reply finished, too late to refuse anything.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
            if (reply->bytesAvailable() > maxBytes)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
            if (received > maxBytes)
                reply->abort();
        });
    }
    if (redirects == Redirects::SameScheme)
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, scheme](const QUrl& next) {
            if (next.scheme().toLower() == scheme)
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
    return reply;
}

} // namespace vl::kit::http
