// A rows answer read straight from its bytes against the same bytes read as a document: when the direct
// reading gives a page, the document must parse and give the same page, cell kinds included.
#include "fuzz_support.h"

#include "app/api/dto/viewer_row_dto.h"
#include "app/api/dto/viewer_rows_body.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_reader.h"

#include <optional>
#include <string_view>

namespace {

std::optional<vl::ViewerRowsDto> readRowsDocument(std::string_view bytes) {
    try {
        const boost::json::value body = vl::kit::parseJson(bytes);
        return vl::ViewerRowsDto::fromJson(vl::kit::JsonReader::of(vl::kit::answerData(body)));
    } catch (const vl::kit::JsonDecodeError&) {
        return std::nullopt;
    }
}

bool sameKinds(const vl::ViewerCells& a, const vl::ViewerCells& b) {
    auto x = a.constBegin();
    auto y = b.constBegin();
    for (; x != a.constEnd() && y != b.constEnd(); ++x, ++y)
        if (x.cell().kind() != y.cell().kind())
            return false;
    return x == a.constEnd() && y == b.constEnd();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<vl::ViewerRowsDto> direct = vl::readViewerRowsBody(bytes);
    const std::optional<vl::ViewerRowsDto> document = readRowsDocument(bytes);
    if (!direct)
        return 0;
    VL_FUZZ_CHECK(document);
    VL_FUZZ_CHECK(direct->totalRows == document->totalRows);
    VL_FUZZ_CHECK(direct->rows.size() == document->rows.size());
    for (qsizetype i = 0; i < direct->rows.size(); ++i) {
        VL_FUZZ_CHECK(direct->rows[i] == document->rows[i]);
        VL_FUZZ_CHECK(sameKinds(direct->rows[i].cells, document->rows[i].cells));
    }
    return 0;
}
