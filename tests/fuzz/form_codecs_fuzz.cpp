// The settings forms' value codecs on any text. What a reader takes, its writer must give back: a
// multi-select list, a date and a date range read back the same after writing. Three lines make a
// visibility condition (value, operator, expected value).
#include "fuzz_text.h"

#include "app/screens/me/settings/form_codecs.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <QStringList>

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = vl::fuzz::textOf(data, size);

    const QStringList items = vl::parseMultiSelectValue(text);
    VL_FUZZ_CHECK(vl::parseMultiSelectValue(vl::encodeMultiSelectValue(items)) == items);

    if (const auto date = vl::parseFormDate(text)) {
        VL_FUZZ_CHECK(date->isValid() && date->year() >= 1 && date->year() <= 9999);
        VL_FUZZ_CHECK(vl::parseFormDate(vl::formatFormDate(*date)) == date);
    }
    if (const auto range = vl::parseFormDateRange(text))
        VL_FUZZ_CHECK(vl::parseFormDateRange(vl::formatFormDateRange(range->first, range->second)) == range);

    (void)vl::readFormNumber(text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() == 3)
        (void)vl::evaluateFormCondition(lines[0], lines[1], lines[2]);

    try {
        (void)vl::formValueText(vl::kit::parseJson(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const vl::kit::JsonDecodeError&) {}
    return 0;
}
