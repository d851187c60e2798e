#pragma once

#include "app/api/dto/todo_suggestion_dto.h"

#include <QList>

namespace vl {

// The outcome of asking the service to analyse a channel for to-dos.
struct TodoAnalysisDto {
    QList<TodoSuggestionDto> suggestions;
    bool noNewMessages = false;
    friend bool operator==(const TodoAnalysisDto&, const TodoAnalysisDto&) = default;
};

} // namespace vl
