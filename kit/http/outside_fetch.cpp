#include "kit/http/outside_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>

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

QNetworkReply* OutsideFetcher::get(QNetworkRequest request, Redirects redirects) {
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return nullptr;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects == Redirects::SameOrigin
                                                                       ? QNetworkRequest::SameOriginRedirectPolicy
                                                                       : QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return manager_->get(request);
}

} // namespace vl::kit::http
