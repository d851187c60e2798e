#pragma once

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

namespace vl {

// The address shape mail links accept.
const QRegularExpression& emailAddressPattern();

// A trimmed text of 1 to 254 characters that matches emailAddressPattern in full.
bool isSendableEmail(const QString& text);

// "mailto:" and the trimmed address ("%" escaped), or none when the text is not sendable.
std::optional<QUrl> mailtoUriFor(const QString& text);

// Opens a mail link in the user's mail application; true when it was opened.
using MailLauncher = std::function<QCoro::Task<bool>(QUrl)>;

// The answer to a page's "vlOpenMail" call: {"vlBridge": 2, "result": "opened" | "failed"}. Only a plain
// "mailto:" address (no query, no fragment, no blanks around it) reaches the launcher.
QCoro::Task<QVariantMap> handleOpenMailBridge(QVariantList args, MailLauncher launcher);

} // namespace vl
