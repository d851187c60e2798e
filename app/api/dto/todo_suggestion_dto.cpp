/*
 * Reads one proposed to-do from JSON. The id, title, channel and status are required, while the
 * date, time, assignee and reason may be absent. The channel and status are checked and then
 * dropped.
 */
#include "app/api/dto/todo_suggestion_dto.h"

#include "app/api/dto/dto_reading.h"
#include "app/api/dto/messenger_reading.h"

namespace vl {

TodoSuggestionDto TodoSuggestionDto::fromJson(const kit::JsonReader& json) {
    TodoSuggestionDto todo;
    todo.id = dto::requiredMessageId(json);
    todo.title = dto::requiredText(json, "title");
    todo.dueDate = json.optText("dueDate");
    todo.dueTime = json.optText("dueTime");
    todo.assigneeUserId = json.optText("assigneeUserId");
    todo.sourceMessageIds = dto::textFormList(json, "sourceMessageIds");
    todo.reason = json.optText("reason");
    (void)dto::requiredText(json, "channelId");
    (void)dto::requiredText(json, "status");
    return todo;
}

} // namespace vl
