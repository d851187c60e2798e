/*
 * Checks e-mail addresses, builds mail links from them and answers a page's request to open one.
 * The request passes a chain of checks, each ending in a "failed" answer, before the launcher is
 * called, so the launcher sees only links whose decoded address is sendable.
 */
#include "app/util/mail_links.h"

namespace vl {

namespace {

QVariantMap bridgeAnswer(bool opened) {
    return QVariantMap{{QStringLiteral("vlBridge"), 2},
                       {QStringLiteral("result"), opened ? QStringLiteral("opened") : QStringLiteral("failed")}};
}

// A "%" not followed by two hex digits; the lenient parser would quietly turn it into "%25".
bool hasMalformedEscape(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%'))
            continue;
        // The length test comes first, so "%4" at the end counts as malformed without reading past
        // the text. The limit of 128 keeps isxdigit within the range it is defined for.
        if (i + 2 >= text.size() || !(text[i + 1].unicode() < 128 && isxdigit(text[i + 1].unicode())) ||
            !(text[i + 2].unicode() < 128 && isxdigit(text[i + 2].unicode())))
            return true;
    }
    return false;
}

// The URI's path decoded; bytes that are not UTF-8 give none.
std::optional<QString> decodedPath(const QUrl& uri) {
    // Decoding goes through raw bytes so that bad UTF-8 shows: "%FF" decodes to a replacement
    // character, which encodes back to other bytes and is refused.
    const QByteArray encoded = uri.path(QUrl::FullyEncoded).toUtf8();
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

} // namespace

const QRegularExpression& emailAddressPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    return pattern;
}

bool isSendableEmail(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 254)
        return false;
    // The pattern is anchored; a line break inside must not let "$" match early.
    if (trimmed.contains(QLatin1Char('\n')))
        return false;
    return emailAddressPattern().match(trimmed).hasMatch();
}

std::optional<QUrl> mailtoUriFor(const QString& text) {
    if (!isSendableEmail(text))
        return std::nullopt;
    QString address = text.trimmed();
    // The pattern allows "%" in an address, but in a URL it starts an escape: "a%b" must be
    // written "a%25b".
    address.replace(QLatin1Char('%'), QLatin1String("%25"));
    return QUrl(QStringLiteral("mailto:") + address, QUrl::StrictMode);
}

QCoro::Task<QVariantMap> handleOpenMailBridge(QVariantList args, MailLauncher launcher) {
    // The type must be a string already; a number or other value is not converted.
    if (args.isEmpty() || args.first().typeId() != QMetaType::QString)
        co_return bridgeAnswer(false);
    const QString text = args.first().toString();
    // This needs the raw text, since parsing would repair the bad escape.
    if (hasMalformedEscape(text))
        co_return bridgeAnswer(false);
    const QUrl uri(text, QUrl::TolerantMode);
    if (!uri.isValid())
        co_return bridgeAnswer(false);
    if (uri.scheme().toLower() != QLatin1String("mailto"))
        co_return bridgeAnswer(false);
    if (uri.hasQuery() || uri.hasFragment())
        co_return bridgeAnswer(false);
    const std::optional<QString> path = decodedPath(uri);
    // Padding is tested separately because isSendableEmail trims its input: an address starting
    // with "%20" would otherwise pass.
    if (!path || *path != path->trimmed() || !isSendableEmail(*path))
        co_return bridgeAnswer(false);
    // Calling an empty std::function would throw.
    if (!launcher)
        co_return bridgeAnswer(false);
    bool opened = false;
    try {
        auto launching = launcher(uri);
        opened = co_await std::move(launching);
    } catch (...) {
        // A launcher that throws is reported as "failed", so the page still gets an answer.
        opened = false;
    }
    co_return bridgeAnswer(opened);
}

} // namespace vl
