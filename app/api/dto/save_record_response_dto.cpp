/*
 * Checks the answers to saving and deleting a record member by member and returns an empty value,
 * so the outcome lies in whether the reading fails.
 */
#include "app/api/dto/save_record_response_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

SaveRecordResponseDto SaveRecordResponseDto::fromJson(const kit::JsonReader& json) {
    // The table id is read only for the check; its value is dropped.
    dto::optTableId(json);
    dto::checkInteger(json, "rowNum");
    dto::checkText(json, "cycleKey");
    dto::checkInteger(json, "savedFields");
    dto::checkFlag(json, "isNewRecord");
    return {};
}

DeleteRecordResponseDto DeleteRecordResponseDto::fromJson(const kit::JsonReader& json) {
    dto::checkInteger(json, "deletedRowNum");
    dto::checkInteger(json, "deletedFields");
    return {};
}

} // namespace vl
