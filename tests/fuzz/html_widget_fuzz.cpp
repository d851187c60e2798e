// The HTML widget's messages as the client reads them (a JSON object its document posted), and the
// widget's properties as a page's configuration gives them. Slot rectangles must come out finite and in
// range, every declared slot must resolve to a widget configuration, and an answer posted back must carry
// the payload as it was.
#include "fuzz_support.h"

#include "app/screens/page/web/torvel_html.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

void checkRects(const QList<vl::SlotRect>& rects) {
    for (const vl::SlotRect& rect : rects)
        for (const double value : {rect.x, rect.y, rect.width, rect.height})
            VL_FUZZ_CHECK(std::isfinite(value) && std::abs(value) <= 1e6);
}

// JSON has no infinity; the posted script is JavaScript, where it reads as Infinity.
bool allFinite(const boost::json::value& value) {
    if (value.is_double())
        return std::isfinite(value.get_double());
    if (const auto* array = value.if_array())
        return std::all_of(array->begin(), array->end(), [](const auto& item) { return allFinite(item); });
    if (const auto* object = value.if_object())
        return std::all_of(object->begin(), object->end(),
                           [](const auto& member) { return allFinite(member.value()); });
    return true;
}

void checkPosted(const vl::TorvelHtmlMessage& message, const boost::json::value& payload) {
    const QString script = vl::postEnvelopeScript(message.id, QStringLiteral("result"), payload);
    const QString prefix = QStringLiteral("window.postMessage(");
    const QString suffix = QStringLiteral(", \"*\");");
    VL_FUZZ_CHECK(script.startsWith(prefix) && script.endsWith(suffix));
    if (!allFinite(payload))
        return;
    const QByteArray json = script.mid(prefix.size(), script.size() - prefix.size() - suffix.size()).toUtf8();
    // The kit's reader: Boost's own reads some doubles one unit off in the last place.
    boost::json::parse_options options;
    options.max_depth = 64; // the payload's own depth and the envelope's
    boost::json::value envelope;
    try {
        envelope = vl::kit::parseJson(std::string_view(json.constData(), std::size_t(json.size())), options);
    } catch (const vl::kit::JsonDecodeError&) {
        VL_FUZZ_CHECK(!"the posted envelope is JSON");
    }
    VL_FUZZ_CHECK(envelope.is_object());
    const auto* posted = envelope.get_object().if_contains("payload");
    VL_FUZZ_CHECK(posted && *posted == payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code error;
    const boost::json::value value =
        boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (error || !value.is_object())
        return 0;
    const boost::json::object& object = value.get_object();

    if (auto message = vl::TorvelHtmlMessage::fromJson(object)) {
        checkRects(message->slotRects);
        if (message->documentHeight)
            VL_FUZZ_CHECK(std::isfinite(*message->documentHeight) && *message->documentHeight > 0);
        const auto* payload = object.if_contains("payload");
        checkPosted(*message, payload ? *payload : boost::json::value());
    }

    if (auto props = vl::TorvelHtmlProps::parse(object)) {
        for (const vl::TorvelHtmlSlot& slot : props->declaredSlots)
            (void)vl::resolveTorvelWidget(slot.widget, {}, QStringLiteral("own"), slot.widgetId);
        for (const vl::TorvelHtmlDialog& dialog : props->dialogs)
            (void)vl::resolveTorvelWidget(dialog.widget, {}, QStringLiteral("own"), dialog.widgetId);
        (void)vl::torvelHtmlDocument(*props, vl::TorvelHtmlKit{}, false, QStringLiteral("en"));
    }
    return 0;
}
