/*
 * Translates between the messages a tool's page posts and the host's own types, and decides which
 * navigations the page may make. Inbound, the listener script forwards a press as JSON text, which
 * is parsed and checked field by field into a ToolFrameMessage or dropped as nullopt. Outbound,
 * the host functions build reply objects, and hostMessageScript turns one into a script statement
 * that posts it to the page. The functions keep no state between calls, apart from one constant
 * pattern.
 */
#include "app/screens/home/tools/tool_bridge.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QRegularExpression>

namespace vl {

namespace {

// The explicit length in UTF-8 bytes keeps embedded null characters, which a plain C string would
// cut off.
boost::json::string jsonText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QString qText(const boost::json::string& text) { return kit::toQString(text); }

// Echoes the press's actionId and key, so the page can tell which press a reply answers.
boost::json::object replyHead(const ToolFrameMessage& message, const char* type) {
    boost::json::object reply;
    reply["source"] = "torvel-tool-host";
    reply["type"] = type;
    reply["actionId"] = jsonText(message.actionId);
    reply["key"] = jsonText(message.key);
    return reply;
}

} // namespace

boost::json::object ToolFrameMessage::inputsJson() const {
    boost::json::object object;
    // A name that occurs twice in the list ends up once in the object, with the later value.
    for (const auto& [key, value] : inputs)
        object[jsonText(key)] = jsonText(value);
    return object;
}

bool isToolPressKey(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{16,64}$"));
    // "$" would also match before a final line break.
    return !key.contains(QLatin1Char('\n')) && pattern.match(key).hasMatch();
}

std::optional<ToolFrameMessage> parseFrameMessage(const boost::json::value& value) {
    const boost::json::object* object = value.if_object();
    if (!object)
        return std::nullopt;
    // A missing member, a non-string and a different text all count as no match.
    const auto isText = [object](const char* key, const char* expected) {
        const boost::json::value* member = object->if_contains(key);
        return member && member->is_string() && member->get_string() == expected;
    };
    if (!isText("source", "torvel-tool") || !isText("type", "action"))
        return std::nullopt;
    const boost::json::value* actionId = object->if_contains("actionId");
    if (!actionId || !actionId->is_string() || actionId->get_string().empty())
        return std::nullopt;
    const boost::json::value* key = object->if_contains("key");
    // The key must be 16 to 64 characters from the permitted set: one of 15 characters rejects the
    // whole message, not just the key.
    if (!key || !key->is_string() || !isToolPressKey(qText(key->get_string())))
        return std::nullopt;
    ToolFrameMessage message;
    message.actionId = qText(actionId->get_string());
    message.key = qText(key->get_string());
    // Inputs are optional: when they are absent or not an object, the message is still accepted
    // with an empty list.
    if (const boost::json::value* inputs = object->if_contains("inputs"); inputs && inputs->is_object()) {
        for (const auto& entry : inputs->get_object()) {
            // The limit counts the entries kept so far, so skipped non-text values don't use it
            // up. Entries past the limit are dropped silently and the message stays valid.
            if (message.inputs.size() >= kToolMaxInputs)
                break;
            if (!entry.value().is_string())
                continue;
            message.inputs.append({kit::toQString(entry.key()), qText(entry.value().get_string())});
        }
    }
    return message;
}

std::optional<ToolFrameMessage> parseFrameMessageText(const QString& json) {
    // The byte array must stay alive through the parse, since the view passed to the parser only
    // points into it.
    const QByteArray utf8 = json.toUtf8();
    boost::json::value value;
    try {
        value = kit::parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
    return parseFrameMessage(value);
}

QString escapedHostJson(const boost::json::object& message) {
    QString json = QString::fromStdString(boost::json::serialize(message));
    // Inside a script element, "</script>" in a text would end the element early. It becomes
    // "<\/script>", which JavaScript reads back as the same text. In serialized JSON the sequence
    // can only occur inside strings, so the structure is untouched.
    json.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    // JSON allows U+2028 and U+2029 raw in strings, but older JavaScript engines treat them as
    // line ends and fail to parse the literal.
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return json;
}

// The JSON is inserted as an object literal, not a quoted string, so the page's message handler
// receives an object. The "*" target delivers it whatever origin the page has.
QString hostMessageScript(const boost::json::object& message) {
    return QStringLiteral("window.postMessage(") + escapedHostJson(message) + QStringLiteral(", \"*\");");
}

boost::json::object hostStatus(const ToolFrameMessage& message, const QString& text) {
    boost::json::object reply = replyHead(message, "status");
    reply["message"] = jsonText(text);
    return reply;
}

boost::json::object hostFailed(const ToolFrameMessage& message, const QString& text) {
    boost::json::object reply = replyHead(message, "failed");
    reply["message"] = jsonText(text);
    return reply;
}

boost::json::object hostRefused(const ToolFrameMessage& message, const QString& reason, const QString& text) {
    boost::json::object reply = replyHead(message, "refused");
    reply["reason"] = jsonText(reason);
    reply["message"] = jsonText(text);
    return reply;
}

boost::json::object hostRecorded(const ToolFrameMessage& message, const QString& recordedAt,
                                 const boost::json::object& place) {
    boost::json::object reply = replyHead(message, "recorded");
    reply["recordedAt"] = jsonText(recordedAt);
    reply["place"] = place;
    return reply;
}

// Carries viewId in place of actionId and key, so it doesn't start from replyHead.
boost::json::object hostViewResult(const QString& viewId, const boost::json::object& result) {
    boost::json::object reply;
    reply["source"] = "torvel-tool-host";
    reply["type"] = "viewResult";
    reply["viewId"] = jsonText(viewId);
    reply["result"] = result;
    reply["append"] = false;
    return reply;
}

QString toolBridgeListenerScript() {
    // Runs in the isolated world of the main frame. A press counts only when the page's own window posted
    // it to itself: a real (trusted) message event whose source is this window and whose origin is this
    // document's. Embedded frames post with their own window as source; script-made events are untrusted.
    // The data goes over as JSON text so that the order of the inputs survives the trip.
    return QStringLiteral(R"JS(
(function () {
  var own = window.origin;
  window.addEventListener('message', function (event) {
    if (!event.isTrusted || event.source !== window || event.origin !== own) return;
    var data = event.data;
    if (!data || typeof data !== 'object' || data.source !== 'torvel-tool' || data.type !== 'action') return;
    var text;
    try { text = JSON.stringify(data); } catch (e) { return; }
    if (typeof text !== 'string' || !window.velmoraBridge || typeof window.velmoraBridge.callHandler !== 'function') return;
    window.velmoraBridge.callHandler('torvelTool', text);
  });
})();
)JS");
}

// The order of checks matters: a new window is refused even for an address that would be allowed
// in place. A data: address passes only until the first load has stopped, and the same address is
// cancelled afterwards. Other schemes, such as https, are cancelled at any time.
ToolNavigation toolNavigationFor(const QUrl& url, bool firstLoadStopped, bool newWindow) {
    if (newWindow)
        return ToolNavigation::Cancel;
    if (url.isEmpty())
        return ToolNavigation::Allow;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("about"))
        return ToolNavigation::Allow;
    if (!firstLoadStopped && scheme == QLatin1String("data"))
        return ToolNavigation::Allow;
    return ToolNavigation::Cancel;
}

} // namespace vl
