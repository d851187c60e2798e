#ifndef VELMORA_PLUGINS_WEBVIEW_DOCUMENT_SCHEME_H_
#define VELMORA_PLUGINS_WEBVIEW_DOCUMENT_SCHEME_H_

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace vl::plugins {

// Serves HTML documents that the app hands a view directly but that are too large for a data: URL
// (the engine refuses those above 2 MB). Each document gets an unguessable address of its own and is
// served only while the view that registered it keeps it.
class DocumentScheme : public QWebEngineUrlSchemeHandler {
public:
    static constexpr const char* kScheme = "velmora-doc";
    // Whether a document of this many UTF-8 bytes still fits a data: URL: the engine writes it in base64
    // behind its MIME type and refuses addresses over 2 MiB.
    static constexpr bool fitsDataUrl(qsizetype bytes) { return 4 * ((bytes + 2) / 3) + 256 <= 2 * 1024 * 1024; }

    // Registers the scheme with the engine; must run before the first profile exists. Idempotent.
    static void registerScheme();
    // Installs the one handler on a profile.
    static void installOn(QWebEngineProfile* profile);

    // Keeps the document under a new address and returns it.
    static QUrl add(const QByteArray& html);
    static void remove(const QUrl& url);
    static bool isDocumentUrl(const QUrl& url);

    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace vl::plugins

#endif // VELMORA_PLUGINS_WEBVIEW_DOCUMENT_SCHEME_H_
