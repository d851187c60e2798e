/*
 * Holds HTML documents in memory and serves them to the web engine under a custom URL scheme. add
 * files a document under a random token that becomes the host of its address, and requestStarted
 * looks that host up again when the engine asks for the page. remove ends this, after which the
 * address is answered as not found.
 */
#include "plugins/webview/src/document_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace vl::plugins {
namespace {

// One table for the whole process, shared by the static functions and the handler.
QHash<QString, QByteArray>& documents() {
    static QHash<QString, QByteArray> held;
    return held;
}

DocumentScheme* handler() {
    static DocumentScheme* one = [] {
        auto* made = new DocumentScheme();
        // The profile does not own its handlers, so the application object does; it must exist
        // before the first call.
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return one;
}

} // namespace

void DocumentScheme::registerScheme() {
    static const bool done = [] {
        QWebEngineUrlScheme scheme(kScheme);
        // Host syntax gives addresses a host part, which is where the token sits.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
    }();
    (void)done;
}

void DocumentScheme::installOn(QWebEngineProfile* profile) {
    if (profile && !profile->urlSchemeHandler(kScheme))
        profile->installUrlSchemeHandler(kScheme, handler());
}

QUrl DocumentScheme::add(const QByteArray& html) {
    // The token is lowercase hex and hyphens, so it survives QUrl turning hosts to lowercase and
    // still matches its table key.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    documents().insert(token, html);
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setHost(token);
    url.setPath(QStringLiteral("/"));
    return url;
}

void DocumentScheme::remove(const QUrl& url) {
    if (isDocumentUrl(url))
        documents().remove(url.host());
}

bool DocumentScheme::isDocumentUrl(const QUrl& url) { return url.scheme() == QLatin1String(kScheme); }

void DocumentScheme::requestStarted(QWebEngineUrlRequestJob* job) {
    const auto it = documents().constFind(job->requestUrl().host());
    // Only the document itself: no sub-resources, and nothing for a forgotten or guessed address.
    if (it == documents().constEnd() || job->requestUrl().path() != QLatin1String("/") ||
        job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // As a child of the job, the buffer lives until the request ends. It shares the document's
    // bytes, so a remove in the meantime does not cut the reply short.
    auto* body = new QBuffer(job);
    body->setData(*it);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", body);
}

} // namespace vl::plugins
