/*
 * Reads the entry of a stored file and tells from its name whether it is an image.
 */
#include "app/api/dto/file_item_dto.h"

#include "app/api/dto/board_reading.h"

#include <QStringList>

namespace vl {

FileItemDto FileItemDto::fromJson(const kit::JsonReader& json) {
    FileItemDto file;
    file.id = json.integer("id");
    file.uri = json.text("uri");
    file.name = json.text("name");
    file.size = json.optInteger("size");
    // The creation time is looked up but not kept.
    dto::pickTextForm(json, {"createTime", "create_time"});
    return file;
}

bool FileItemDto::isImage() const {
    static const QStringList kImageTypes{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                         QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                         QStringLiteral("heic"), QStringLiteral("svg")};
    // Just the part after the last dot counts, in any letter case: "a.b.PNG" gives "png". Without
    // a dot the index is -1, so mid(0) compares the whole name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return kImageTypes.contains(name.mid(dot + 1).toLower());
}

} // namespace vl
