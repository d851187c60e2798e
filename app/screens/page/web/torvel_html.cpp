/*
 * Builds the single HTML document an HTML widget runs in and reads what that document posts back.
 * TorvelHtmlProps::parse reads the widget's properties, TorvelHtmlKit::load supplies the shared
 * kit, and torvelHtmlDocument joins the two into one page. Inside the page, messages wait in a
 * queue until the relay script hands over a port; an envelope sent through it is read by
 * TorvelHtmlMessage::fromJson, and postEnvelopeScript writes envelopes for the other direction.
 * The kit result is the one piece of changing state here; it is kept for the process without a
 * lock, so load, loaded and the reset belong on one thread.
 */
#include "app/screens/page/web/torvel_html.h"

#include "app/widgets/screen_assets.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vl {

namespace {

QString text(const boost::json::string& s) { return kit::toQString(s); }

// None both for a missing key and for a value of another kind. An empty text is still a value, so
// "css": "" satisfies the required members below.
std::optional<QString> textOf(const boost::json::object& map, const char* key) {
    const auto* value = map.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return text(value->get_string());
}

// A value written as text: a text as itself, anything else as its JSON.
QString textForm(const boost::json::value& value) {
    if (value.is_string())
        return text(value.get_string());
    // 5 becomes "5" and true becomes "true". A JSON null would become the word "null", so callers
    // for which null means absent test for it first.
    return QString::fromStdString(boost::json::serialize(value));
}

// Returns a copy, and an empty object when the key is missing or of another kind, so the caller
// cannot tell these cases apart.
boost::json::object objectOf(const boost::json::object& map, const char* key) {
    const auto* value = map.if_contains(key);
    return value && value->is_object() ? value->get_object() : boost::json::object{};
}

// The pointer leads into map itself: it holds only while map lives and is not changed.
const boost::json::array* listOf(const boost::json::object& map, const char* key) {
    const auto* value = map.if_contains(key);
    return value && value->is_array() ? &value->get_array() : nullptr;
}

// Boost.JSON keeps numbers in three kinds (3 is parsed as int64, 3.0 as double, values above the
// int64 range as uint64), so each is tested. Null is accepted, which lets callers pass the result
// of if_contains straight in.
std::optional<double> numberOf(const boost::json::value* value) {
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return static_cast<double>(value->get_int64());
    if (value->is_uint64())
        return static_cast<double>(value->get_uint64());
    if (value->is_double())
        return value->get_double();
    return std::nullopt;
}

struct KitCache {
    // Tells "not read yet" from "read and failed"; kit is empty in both cases.
    bool done = false;
    std::optional<TorvelHtmlKit> kit;
};

KitCache& kitCache() {
    static KitCache cache;
    return cache;
}

// Reads in one blocking pass: open, decode, parse, pick the members. Each failing step logs its
// own reason and gives none, which load then keeps as the result.
std::optional<TorvelHtmlKit> readKitAsset() {
    QFile file(screenAssetsFolder() + QStringLiteral("/torvel_html/kit.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("[torvel_html] kit load failure: %s", qPrintable(file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder does its work when its result is converted to QString, so the explicit type
    // matters: hasError below is only meaningful after this conversion.
    const QString decoded = decoder(bytes);
    if (decoder.hasError()) {
        qWarning("[torvel_html] kit load failure: not UTF-8");
        return std::nullopt;
    }
    // With an error code passed in, malformed JSON is reported through it instead of by an
    // exception. The is_object test must still come before get_object, as a bare list or number is
    // valid JSON too.
    boost::system::error_code error;
    const boost::json::value root = boost::json::parse(decoded.toStdString(), error);
    if (error || !root.is_object()) {
        qWarning("[torvel_html] kit load failure: not a JSON object");
        return std::nullopt;
    }
    auto kit = TorvelHtmlKit::fromJson(root.get_object());
    if (!kit)
        qWarning("[torvel_html] kit load failure: a member is missing");
    return kit;
}

} // namespace

std::optional<TorvelHtmlProps> TorvelHtmlProps::parse(const boost::json::object& properties) {
    const auto html = textOf(properties, "html");
    const auto css = textOf(properties, "css");
    const auto js = textOf(properties, "js");
    if (!html || !css || !js)
        return std::nullopt;
    TorvelHtmlProps props{*html, *css, *js, {}, {}, {}};
    if (const auto* list = listOf(properties, "slots")) {
        for (const auto& entry : *list) {
            if (!entry.is_object())
                continue;
            const auto& map = entry.get_object();
            const auto id = textOf(map, "id");
            const auto widgetId = textOf(map, "widgetId");
            // A slot without a "widget" object is kept with an empty one. Ids are taken as
            // written: isTorvelSlotId is not applied here, and duplicates stay in list order.
            if (id && widgetId)
                props.declaredSlots.append({*id, *widgetId, objectOf(map, "widget")});
        }
    }
    if (const auto* dialogs = listOf(properties, "dialogs")) {
        for (const auto& entry : *dialogs) {
            if (!entry.is_object())
                continue;
            const auto& map = entry.get_object();
            const auto id = textOf(map, "id");
            const auto widgetId = textOf(map, "widgetId");
            if (!id || !widgetId)
                continue;
            const auto* title = map.if_contains("title");
            // Null is sorted out before textForm, which would otherwise show the title "null"; a
            // title of 12 becomes "12".
            props.dialogs.append(
                {*id, *widgetId, title && !title->is_null() ? textForm(*title) : QString(), objectOf(map, "widget")});
        }
    }
    if (const auto* access = listOf(properties, "dataAccess")) {
        for (const auto& entry : *access) {
            if (!entry.is_object())
                continue;
            const auto& map = entry.get_object();
            const boost::json::value* id = map.if_contains("tableId");
            // "groupId" stands in only when "tableId" is missing or null. A "tableId" of the wrong
            // kind, such as "7", does not fall back, and the entry is skipped.
            if (!id || id->is_null())
                id = map.if_contains("groupId");
            const auto number = numberOf(id);
            // Whole numbers only within what a table id can hold (also no infinity).
            const double whole = number ? std::trunc(*number) : 0;
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // too. The upper bound is exclusive because 2^63 itself does not fit in an int64 and
            // casting it would be undefined. 12.9 has already been cut to 12 here.
            if (!number || !(whole >= -0x1p63 && whole < 0x1p63))
                continue;
            TorvelHtmlAccess item;
            item.tableId = static_cast<std::int64_t>(whole);
            // Without a "write" list the entry stays, with an empty set of write methods; repeated
            // names fall together in the set.
            if (const auto* write = listOf(map, "write"))
                for (const auto& method : *write)
                    item.write.insert(textForm(method));
            props.dataAccess.append(item);
        }
    }
    return props;
}

bool isTorvelSlotId(const QString& id) {
    // Static, so the pattern is built once. "a" and "chart-1" match; "Chart" and "1-chart" do not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9-]{0,29}$"));
    return pattern.match(id).hasMatch();
}

std::optional<TorvelHtmlKit> TorvelHtmlKit::fromJson(const boost::json::object& json) {
    const auto csp = textOf(json, "csp");
    const auto light = textOf(json, "themeLight");
    const auto dark = textOf(json, "themeDark");
    const auto css = textOf(json, "kitCss");
    const auto js = textOf(json, "kitJs");
    const auto bridge = textOf(json, "bridge");
    if (!csp || !light || !dark || !css || !js || !bridge)
        return std::nullopt;
    // Filled by position: the order must follow the declaration in the struct. All six members are
    // QString, so a swap would still compile.
    return TorvelHtmlKit{*csp, *light, *dark, *css, *js, *bridge};
}

// Nothing is awaited between testing done and setting it, so on one thread two callers cannot both
// read the file.
QCoro::Task<std::optional<TorvelHtmlKit>> TorvelHtmlKit::load() {
    KitCache& cache = kitCache();
    if (!cache.done) {
        cache.kit = readKitAsset();
        // Set after a failure as well, so a missing or broken asset is not read again on the next
        // call.
        cache.done = true;
    }
    auto copy = cache.kit;
    co_return copy;
}

// Two levels of absence: a null pointer means no load has ended, a pointer to an empty optional
// means the load failed. It points into the cache, so a reset changes what is behind it.
const std::optional<TorvelHtmlKit>* TorvelHtmlKit::loaded() { return kitCache().done ? &kitCache().kit : nullptr; }

void TorvelHtmlKit::resetForTesting() { kitCache() = {}; }

QString closeSafe(const QString& text, const QString& tag) {
    // The tag name is escaped so that it is matched literally. The name is captured so the
    // replacement can keep its case.
    const QRegularExpression pattern(QStringLiteral("</(") + QRegularExpression::escape(tag) + QStringLiteral(")"),
                                     QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // The replacement text is <\/\1: for the tag "script", "a</SCRIPT>b" becomes "a<\/SCRIPT>b".
    // In a JavaScript string "\/" still means "/", so the string's value does not change.
    out.replace(pattern, QStringLiteral("<\\/\\1"));
    return out;
}

// The prelude comes first so that __vlSend exists when the kit's bridge runs. Its line breaks are
// turned into spaces, so a "//" comment inside that JavaScript would swallow everything after it,
// and each statement needs its semicolon. The first port that arrives is kept, the queued messages
// are sent through it in order, and later port messages are ignored by this listener.
QString appBridgeScript(const QString& kitBridge) {
    // The document's own window gets one port from the client's isolated world ("vlPort"); messages go
    // through it, and wait in window.__vlQueue until it arrives. A frame inside the document can post to
    // this window, but it is never the window itself, so it cannot pass a port or a message off as ours.
    static const QString prelude = QString(QStringLiteral(R"JS((function () {
  var port = null;
  function deliver(m) {
    if (!port) return false;
    try { port.postMessage(m); return true; } catch (e) { return false; }
  }
  window.__vlSend = function (m) {
    if (!deliver(m)) (window.__vlQueue = window.__vlQueue || []).push(m);
  };
  window.addEventListener('message', function (event) {
    var d = event.data;
    if (port || event.source !== window || !d || d.vlPort !== 1 || !event.ports || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    port = event.ports[0];
    var queued = window.__vlQueue || [];
    window.__vlQueue = [];
    queued.forEach(function (m) { deliver(m); });
  }, true);
})();)JS"))
                                       .replace(QLatin1Char('\n'), QLatin1Char(' '));
    static const QString from = QStringLiteral("window.parent.postMessage(msg, '*');");
    // If __vlSend is not there, the message goes into the same queue that the prelude empties when
    // the port arrives.
    static const QString to = QStringLiteral(
        "(window.__vlSend || function (m) { (window.__vlQueue = window.__vlQueue || []).push(m); })(msg);");
    QString bridge = kitBridge;
    // The match is on the exact text, spaces and quotes included, and only the first occurrence is
    // replaced. If the kit's bridge words this call differently, it is left as it is without a
    // warning, so the two must be changed together.
    const qsizetype at = bridge.indexOf(from);
    if (at >= 0)
        bridge.replace(at, from.size(), to);
    return prelude + bridge;
}

// While the document is still loading, the hand-over waits for DOMContentLoaded; by then the head
// script with the listening prelude has run, and a port posted earlier would find no listener.
// port1 stays here and passes on plain objects only, dropping lists, texts and null; port2 moves
// to the document's window.
QString torvelHtmlRelayScript() {
    return QStringLiteral(R"JS((function () {
  function start() {
    var channel = new MessageChannel();
    channel.port1.onmessage = function (event) {
      var m = event.data;
      if (m && typeof m === 'object' && !Array.isArray(m)) window.velmoraBridge.callHandler('vl', m);
    };
    window.postMessage({ vlPort: 1 }, '*', [channel.port2]);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
)JS");
}

QString torvelHtmlDocument(const TorvelHtmlProps& props, const TorvelHtmlKit& kit, bool isDark,
                           const QString& languageCode) {
    const QString theme = isDark ? QStringLiteral("dark") : QStringLiteral("light");
    // The order matters. A policy in a meta element governs only what follows it, so it precedes
    // the styles and scripts. The widget's CSS comes after the kit's and so wins between rules of
    // equal weight, and its script follows its HTML so that the elements exist when it runs. Apart
    // from the bridge, kit texts go in unchanged: the policy must hold no double quote, and the
    // styles and script no closing tag of their own element.
    const QStringList lines = {
        QStringLiteral("<!doctype html>"),
        QStringLiteral("<html lang=\"%1\" data-vl-theme=\"%2\">").arg(languageCode, theme),
        QStringLiteral("<head>"),
        QStringLiteral("<meta charset=\"utf-8\">"),
        QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
        QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kit.csp + QStringLiteral("\">"),
        QStringLiteral("<style>") + (isDark ? kit.themeDark : kit.themeLight) + QStringLiteral("</style>"),
        QStringLiteral("<style>") + kit.kitCss + QStringLiteral("</style>"),
        QStringLiteral("<script>") + kit.kitJs + QStringLiteral("</script>"),
        QStringLiteral("<script>") + closeSafe(appBridgeScript(kit.bridge), QStringLiteral("script")) +
            QStringLiteral("</script>"),
        QStringLiteral("<style>") + closeSafe(props.css, QStringLiteral("style")) + QStringLiteral("</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        props.html,
        QStringLiteral("<script>") + closeSafe(props.js, QStringLiteral("script")) + QStringLiteral("</script>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    return lines.join(QLatin1Char('\n'));
}

std::optional<SlotRect> SlotRect::fromJson(const boost::json::value& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto& map = value.get_object();
    const auto id = textOf(map, "id");
    // The id is the one member a rectangle cannot do without; missing or non-numeric coordinates
    // read as 0.
    if (!id)
        return std::nullopt;
    SlotRect rect;
    rect.id = *id;
    // A page can report any number; the slot hosts' geometry is in ints.
    const auto coordinate = [&map](const char* key) {
        const double value = numberOf(map.if_contains(key)).value_or(0);
        // NaN needs its own test because std::clamp would hand it back unchanged. 1e300 becomes
        // 1e6, and -2e6 becomes -1e6.
        return std::isnan(value) ? 0.0 : std::clamp(value, -1e6, 1e6);
    };
    rect.x = coordinate("x");
    rect.y = coordinate("y");
    rect.width = coordinate("width");
    rect.height = coordinate("height");
    const auto* visible = map.if_contains("visible");
    // Only a JSON true counts; 1 or "true" leaves the slot hidden.
    rect.visible = visible && visible->is_bool() && visible->get_bool();
    return rect;
}

std::optional<TorvelHtmlMessage> TorvelHtmlMessage::fromJson(const boost::json::object& envelope) {
    const auto version = numberOf(envelope.if_contains("vl"));
    const auto* type = envelope.if_contains("type");
    // An empty optional never equals 1.0, so a missing or non-numeric version is refused by the
    // same comparison. 1 and 1.0 both pass.
    if (version != 1.0 || !type || !type->is_string())
        return std::nullopt;
    TorvelHtmlMessage message;
    if (const auto* id = envelope.if_contains("id"); id && !id->is_null())
        message.id = textForm(*id);
    const auto* payload = envelope.if_contains("payload");
    // Null when the payload is missing or not an object. "hello" is answered before this matters;
    // the other two kinds test it.
    const boost::json::object* map = payload ? payload->if_object() : nullptr;
    const std::string_view kind = type->get_string();
    if (kind == "hello") {
        message.kind = Kind::Hello;
        return message;
    }
    if (kind == "slots" && map) {
        message.kind = Kind::Slots;
        const auto height = numberOf(map->if_contains("documentHeight"));
        // A height that does not qualify is left out, but the message with its rectangles is still
        // accepted.
        if (height && std::isfinite(*height) && *height > 0)
            message.documentHeight = height;
        // Entries that do not read are skipped one by one, so the list can be shorter than the one
        // sent, or empty.
        if (const auto* list = listOf(*map, "slots"))
            for (const auto& entry : *list)
                if (auto rect = SlotRect::fromJson(entry))
                    message.slotRects.append(*rect);
        return message;
    }
    if (kind == "call" && map) {
        message.kind = Kind::Call;
        // A call without a method is still returned as a Call, with an empty method, so whoever
        // handles it must expect that.
        if (const auto* method = map->if_contains("method"); method && !method->is_null())
            message.method = textForm(*method);
        if (const auto* args = listOf(*map, "args"))
            message.args = *args;
        return message;
    }
    return std::nullopt;
}

// Serialised JSON serves directly as the script's argument: quotes and line breaks inside texts
// are escaped, so they cannot end the expression. With id "7", type "reply" and a null payload the
// call is window.postMessage({"vl":1,"id":"7","type":"reply","payload":null}, "*"); the id is
// always written as text, even if it was read from a number.
QString postEnvelopeScript(const QString& id, const QString& type, const boost::json::value& payload) {
    boost::json::object envelope;
    envelope["vl"] = 1;
    envelope["id"] = id.toStdString();
    envelope["type"] = type.toStdString();
    envelope["payload"] = payload;
    return QStringLiteral("window.postMessage(") + QString::fromStdString(boost::json::serialize(envelope)) +
           QStringLiteral(", \"*\");");
}

// Lets ids written in different styles compare equal: "1A2B-3C" and "1a2b3c" both give "1a2b3c".
QString normalizeWidgetId(const QString& id) { return id.toLower().remove(QLatin1Char('-')); }

WidgetConfigDto resolveTorvelWidget(const boost::json::object& declared, const QList<WidgetConfigDto>& pageWidgets,
                                    const QString& ownId, const QString& declaredWidgetId) {
    const QString wanted = normalizeWidgetId(declaredWidgetId);
    // Both tests must hold, the id in normalised form and the parent exactly as written. The first
    // match wins and is returned whole, without looking at the declared map.
    for (const auto& widget : pageWidgets) {
        if (normalizeWidgetId(widget.id) != wanted)
            continue;
        const auto parent = textOf(widget.properties, "__torvelHtmlParent");
        if (parent && *parent == ownId)
            return widget;
    }
    // Only the members set below reach the new configuration; anything else in the declared map is
    // dropped. The id comes from the argument, not from the map.
    boost::json::object config;
    config["id"] = declaredWidgetId.toStdString();
    const auto* type = declared.if_contains("type");
    config["type"] = type ? *type : boost::json::value(boost::json::string());
    // Copied only when present, so that absence stays absence instead of turning into a null.
    if (const auto* table = declared.if_contains("dataTableId"))
        config["dataTableId"] = *table;
    config["properties"] = objectOf(declared, "properties");
    config["style"] = objectOf(declared, "style");
    // The declared map is the page author's: a member of the wrong kind reads as absent, never as a failure
    // halfway through laying the slots out.
    return WidgetConfigDto::fromJson(kit::JsonReader(config, {}, kit::JsonReader::Mode::Tolerant));
}

TorvelNavigation torvelNavigationFor(const QUrl& url, bool isMainFrame, bool isLinkClick, bool userGesture,
                                     bool newWindow) {
    const QString scheme = url.scheme().toLower();
    // Both rules that allow leave out new windows, so a request for one can only end outside or
    // refused, even for a blob address.
    if (!newWindow && (!isMainFrame || !url.isValid()))
        return TorvelNavigation::Allow;
    if (!newWindow &&
        (scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob")))
        return TorvelNavigation::Allow;
    // Both signs of a real click are required: a script that sends the main frame to an https page
    // is refused, while the same address clicked as a link opens outside. A clicked "mailto:" link
    // matches no rule and is refused.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && isLinkClick && userGesture)
        return TorvelNavigation::OpenOutside;
    return TorvelNavigation::Refuse;
}

} // namespace vl
