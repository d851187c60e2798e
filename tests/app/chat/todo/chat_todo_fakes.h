#pragma once
// A to-do service that records its calls and answers what the test queues.

#include "app/chat/todo/chat_todo_state.h"
#include "kit/http/http_error.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace vl::test {

// Without a code the response data stays unset, which lets a test tell a bare status from one that
// names a service code.
inline kit::http::HttpError httpStatus(int status, const char* code = nullptr) {
    kit::http::Response response;
    response.statusCode = status;
    if (code)
        response.data = boost::json::object{{"error", code}};
    return kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("refused"));
}

inline kit::http::HttpError receiveTimeout() {
    return kit::http::HttpError(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QStringLiteral("timeout"));
}

inline TodoSuggestionDto suggestion(const QString& id, const QString& title = {}) {
    TodoSuggestionDto s;
    s.id = id;
    s.title = title.isEmpty() ? QStringLiteral("To-do ") + id : title;
    return s;
}

class FakeTodoApi final : public ChatTodoApi {
public:
    QCoro::Task<QList<TodoSuggestionDto>> listTodos(QString channelId) override {
        calls << QStringLiteral("list ") + channelId;
        if (listError)
            std::rethrow_exception(listError);
        auto copy = list; // QCoro moves from a returned member
        co_return copy;
    }
    QCoro::Task<TodoAnalysisDto> analyzeTodos(QString channelId) override {
        calls << QStringLiteral("analyze ") + channelId;
        if (analyzeGate) {
            // Holds the answer until the test releases it.
            auto gate = analyzeGate;
            // The local copy lives in this coroutine's frame, so the captures of a lambda gate
            // stay alive while it is suspended, even if the field is reassigned.
            co_await gate();
        }
        if (analyzeError)
            std::rethrow_exception(analyzeError);
        auto copy = analysis;
        co_return copy;
    }
    QCoro::Task<void> setTodoStatus(QString id, QString status) override {
        calls << status + QLatin1Char(' ') + id;
        // A null entry uses up its turn as a success and does not fall back to statusAlways.
        if (!statusErrors.empty()) {
            auto error = statusErrors.front();
            statusErrors.pop_front();
            if (error)
                std::rethrow_exception(error);
        } else if (statusAlways) {
            std::rethrow_exception(statusAlways);
        }
        co_return;
    }
    // Empties the log too, so the next check sees only calls made since this one.
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    QList<TodoSuggestionDto> list;
    std::exception_ptr listError;
    TodoAnalysisDto analysis;
    std::exception_ptr analyzeError;
    std::function<QCoro::Task<void>()> analyzeGate;
    std::deque<std::exception_ptr> statusErrors; // one per call, then statusAlways
    std::exception_ptr statusAlways;
};

} // namespace vl::test
