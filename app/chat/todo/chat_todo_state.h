#pragma once
// AI to-do suggestions of one chat channel: analyse the conversation, load the stored suggestions, dismiss
// one, and mark one as added to a board without ever losing that mark.

#include "app/api/dto/todo_analysis_dto.h"
#include "app/api/dto/todo_suggestion_dto.h"
#include "app/api/messenger_api.h"
#include "kit/prefs/pref.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/notifier.h"
#include "kit/state/provider_container.h"

#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

class AppLocalizations;

struct ChatTodoState {
    QList<TodoSuggestionDto> items;
    bool analyzing = false;

    ChatTodoState copyWith(std::optional<QList<TodoSuggestionDto>> nextItems,
                           std::optional<bool> nextAnalyzing = std::nullopt) const {
        return {nextItems ? std::move(*nextItems) : items, nextAnalyzing.value_or(analyzing)};
    }
    friend bool operator==(const ChatTodoState&, const ChatTodoState&) = default;
};

enum class ChatTodoOutcome { found, none, noNewMessages, busy };

// The to-do calls of the messenger service; tests install their own.
class ChatTodoApi {
public:
    virtual ~ChatTodoApi() = default;
    virtual QCoro::Task<QList<TodoSuggestionDto>> listTodos(QString channelId) = 0;
    virtual QCoro::Task<TodoAnalysisDto> analyzeTodos(QString channelId) = 0;
    virtual QCoro::Task<void> setTodoStatus(QString suggestionId, QString status) = 0;
};

class MessengerChatTodoApi final : public ChatTodoApi {
public:
    explicit MessengerChatTodoApi(std::shared_ptr<MessengerApi> api) : api_(std::move(api)) {}
    QCoro::Task<QList<TodoSuggestionDto>> listTodos(QString channelId) override;
    QCoro::Task<TodoAnalysisDto> analyzeTodos(QString channelId) override;
    QCoro::Task<void> setTodoStatus(QString suggestionId, QString status) override;

private:
    std::shared_ptr<MessengerApi> api_;
};

// A test installs its own API here before the provider is first read.
std::function<std::shared_ptr<ChatTodoApi>()>& chatTodoApiFactoryForTesting();

inline const auto chatTodoApiProvider = kit::makeProvider<std::shared_ptr<ChatTodoApi>>(
    [](kit::Ref ref) -> std::shared_ptr<ChatTodoApi> {
        if (auto& factory = chatTodoApiFactoryForTesting())
            return factory();
        return std::make_shared<MessengerChatTodoApi>(ref.watch(messengerApiProvider));
    },
    {QStringLiteral("chatTodoApiProvider")});

// Waits between the attempts to mark a suggestion added, in milliseconds.
inline const auto chatTodoRetryDelaysProvider = kit::makeProvider<QList<qint64>>(
    [](kit::Ref) {
        return QList<qint64>{1000, 3000};
    },
    {QStringLiteral("chatTodoRetryDelaysProvider")});

// Per-member local keys: members sharing a computer keep their own consent and their own pending marks
// (a mark can only be sent by the member who made it).
QString chatTodoPendingKey(const std::optional<QString>& userId);
QString chatTodoConsentKey(const std::optional<QString>& userId);

// Whether the member accepted the consent on this computer; a store failure is logged and reads as not yet.
bool chatTodoConsentGiven(const std::optional<QString>& userId);
// Failures are logged; the member is asked again next time.
void rememberChatTodoConsent(const std::optional<QString>& userId);

// The persisted set of suggestion ids whose "added" mark has not reached the service yet. Store failures
// are logged and otherwise ignored.
class ChatTodoPendingList {
public:
    ChatTodoPendingList(std::shared_ptr<kit::prefs::PrefsStore> store, const std::optional<QString>& userId);

    QSet<QString> read() const;
    void add(const QString& id) const;
    void remove(const QSet<QString>& ids) const;

private:
    void write(const QSet<QString>& ids) const;

    std::shared_ptr<kit::prefs::PrefsStore> store_;
    kit::prefs::Pref<QStringList> pref_;
};

// True once the service holds the mark: success, or 404/409 (gone or already added).
QCoro::Task<bool> tryMarkTodoAdded(std::shared_ptr<ChatTodoApi> api, QString id);
// Sends each id once, one after another, and drops the ones the service took from the list.
QCoro::Task<void> retryPendingTodoMarks(std::shared_ptr<ChatTodoApi> api, ChatTodoPendingList pending,
                                        QSet<QString> ids);

class ChatTodoNotifier final : public kit::Notifier<ChatTodoState> {
public:
    explicit ChatTodoNotifier(QString channelId) : channelId_(std::move(channelId)) {}

    ChatTodoState build() override;

    const QString& channelId() const { return channelId_; }

    // Failures of the request reach the caller.
    QCoro::Task<ChatTodoOutcome> analyze();
    QCoro::Task<void> load();
    // Hides the suggestion at once; the mark is kept in the pending list until the service has it.
    QCoro::Task<void> markAddedLocally(QString id);
    // Dismisses the suggestion; a failure reaches the caller and keeps it listed.
    QCoro::Task<void> resolve(QString id);

private:
    ChatTodoState current() const { return hasState() ? state() : ChatTodoState(); }
    QList<TodoSuggestionDto> visible(const QList<TodoSuggestionDto>& suggestions,
                                     const QSet<QString>& excluded = {}) const;
    ChatTodoPendingList pendingList() const;

    QString channelId_;
    std::shared_ptr<ChatTodoApi> api_;
    QList<qint64> delays_;
    std::optional<QString> userId_;
    QSet<QString> addedLocally_;
};

// One per channel while a room shows it.
extern const kit::Family<QString, kit::NotifierProvider<ChatTodoNotifier>> chatTodoProvider;

// The member's sentence for a failed analysis.
QString chatTodoErrorMessage(const AppLocalizations& l10n, const std::exception_ptr& error);

} // namespace vl
