#pragma once
// The HTML widget's configuration, the kit its document is built on, the document itself and the small
// readers of the message protocol.

#include "app/api/dto/widget_config_dto.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace vl {

struct TorvelHtmlSlot {
    QString id;
    QString widgetId;
    boost::json::object widget;
};

struct TorvelHtmlDialog {
    QString id;
    QString widgetId;
    QString title;
    boost::json::object widget;
};

// One table the widget's script may use, and the write methods it may call on it.
struct TorvelHtmlAccess {
    std::int64_t tableId = 0;
    QSet<QString> write;
};

struct TorvelHtmlProps {
    QString html;
    QString css;
    QString js;
    QList<TorvelHtmlSlot> declaredSlots; // "slots"
    QList<TorvelHtmlDialog> dialogs;
    QList<TorvelHtmlAccess> dataAccess;

    // None when "html", "css" or "js" is missing or not text; malformed list entries are skipped.
    static std::optional<TorvelHtmlProps> parse(const boost::json::object& properties);
};

// A lower-case letter, then up to 29 lower-case letters, digits or hyphens.
bool isTorvelSlotId(const QString& id);

struct TorvelHtmlKit {
    QString csp;
    QString themeLight;
    QString themeDark;
    QString kitCss;
    QString kitJs;
    QString bridge;

    // None when a member is missing or not text.
    static std::optional<TorvelHtmlKit> fromJson(const boost::json::object& json);
    // Reads "torvel_html/kit.json" of the assets folder once per process; every caller shares that one
    // result, also a failure (none).
    static QCoro::Task<std::optional<TorvelHtmlKit>> load();
    // The finished result, when a load has ended.
    static const std::optional<TorvelHtmlKit>* loaded();
    static void resetForTesting();
};

// Every closing tag of that name, in any case, written as "<\/name" so it cannot end the element early.
QString closeSafe(const QString& text, const QString& tag);
// The kit's bridge script with its first hand-over to the parent replaced by the client's sender.
QString appBridgeScript(const QString& kitBridge);
// The widget's whole document.
QString torvelHtmlDocument(const TorvelHtmlProps& props, const TorvelHtmlKit& kit, bool isDark,
                           const QString& languageCode);

// Runs in the view's isolated world: hands the document's own window a private port to the client.
QString torvelHtmlRelayScript();

// One slot rectangle the page reported. Coordinates are finite and within +-1e6 pixels (further ones are
// clamped, a NaN reads as 0), so a host widget's integer geometry can always hold them.
struct SlotRect {
    QString id;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool visible = false;

    static std::optional<SlotRect> fromJson(const boost::json::value& value);
};

// One message the widget's document posted: {"vl": 1, "type", "id", "payload"}.
struct TorvelHtmlMessage {
    enum class Kind { Hello, Slots, Call };
    Kind kind = Kind::Hello;
    // A text as it stands, any other value as its JSON; "" when missing or null.
    QString id;
    // Slots: the document's height when it is a number above 0; the rectangles that read.
    std::optional<double> documentHeight;
    QList<SlotRect> slotRects;
    // Call: a text as it stands, any other value as its JSON; the arguments when they are a list.
    QString method;
    boost::json::array args;

    // None for another version, a missing or unknown type, or slots and calls without an object payload.
    static std::optional<TorvelHtmlMessage> fromJson(const boost::json::object& envelope);
};

// "window.postMessage(<envelope>, "*");"
QString postEnvelopeScript(const QString& id, const QString& type, const boost::json::value& payload);

// Lower-cased with every "-" removed.
QString normalizeWidgetId(const QString& id);
// The page widget that is this widget's child under that id, else a configuration from the declared map (its
// members of the wrong kind read as absent).
WidgetConfigDto resolveTorvelWidget(const boost::json::object& declared, const QList<WidgetConfigDto>& pageWidgets,
                                    const QString& ownId, const QString& declaredWidgetId);

// What a navigation of the widget's frame does.
enum class TorvelNavigation { Allow, OpenOutside, Refuse };
// about, data and blob stay in the frame; sub-frames keep their own navigations; an http(s) link the member
// clicked (or asked to open in a new window) opens outside; everything else is refused.
TorvelNavigation torvelNavigationFor(const QUrl& url, bool isMainFrame, bool isLinkClick, bool userGesture,
                                     bool newWindow);

} // namespace vl
