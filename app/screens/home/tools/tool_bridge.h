#pragma once
// The message protocol between a work tool's page and the client: the page posts one message per button
// press; the client answers with status, result and failure messages and hands the page its views.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace vl {

// One validated button press of a tool page. Inputs keep the order the page sent them in.
struct ToolFrameMessage {
    QString actionId;
    QString key;
    QList<QPair<QString, QString>> inputs;

    boost::json::object inputsJson() const;
    friend bool operator==(const ToolFrameMessage&, const ToolFrameMessage&) = default;
};

inline constexpr int kToolMaxInputs = 50;

// 16 to 64 letters, digits, "_" or "-".
bool isToolPressKey(const QString& key);
// The press the page posted, or nothing for anything malformed or foreign.
std::optional<ToolFrameMessage> parseFrameMessage(const boost::json::value& value);
// The same for the JSON text the page's listener hands over (member order survives only in the text).
std::optional<ToolFrameMessage> parseFrameMessageText(const QString& json);

// The script that posts one host message into the page, safe to splice into a script or a document.
QString hostMessageScript(const boost::json::object& message);
// The JSON text of a message with "</", U+2028 and U+2029 escaped.
QString escapedHostJson(const boost::json::object& message);

boost::json::object hostStatus(const ToolFrameMessage& message, const QString& text);
boost::json::object hostFailed(const ToolFrameMessage& message, const QString& text);
boost::json::object hostRefused(const ToolFrameMessage& message, const QString& reason, const QString& text);
boost::json::object hostRecorded(const ToolFrameMessage& message, const QString& recordedAt,
                                 const boost::json::object& place);
boost::json::object hostViewResult(const QString& viewId, const boost::json::object& result);

// The isolated-world listener: it passes on only presses that the page's own main frame posted to itself.
QString toolBridgeListenerScript();
inline constexpr const char* kToolBridgeHandler = "torvelTool";

enum class ToolNavigation { Allow, Cancel };
// Every navigation of the tool page, in any frame: it may not leave its document or open windows.
ToolNavigation toolNavigationFor(const QUrl& url, bool firstLoadStopped, bool newWindow);

} // namespace vl
