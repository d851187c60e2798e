/*
 * Keeps one channel's to-do suggestions in step with the messenger service and with a list of
 * unsent "added" marks in local preferences. Loading fetches the stored suggestions, hides those
 * with a waiting mark, then sends the waiting marks again. Analysing appends what the service
 * newly found, and dismissing removes an item once the service has answered. Marking one as added
 * works the other way round: it is hidden first, then persisted, then sent with retries.
 * Coroutines copy what they need before suspending and check a life token before touching the
 * notifier again.
 */
#include "app/chat/todo/chat_todo_state.h"

#include "app/chat/chat_channels.h"
#include "app/chat/chat_errors.h"
#include "app/l10n/app_localizations.h"
#include "app/storage/local_prefs.h"
#include "kit/async/clock.h"
#include "kit/http/http_error.h"

#include <QDebug>

namespace vl {

namespace {

// With either status, repeating the request would gain nothing, so marking and dismissing both
// count it as done.
bool isGoneOrDone(const kit::http::HttpError& error) { return error.statusCode() == 404 || error.statusCode() == 409; }

// Every attempt at once, then after each delay; the id leaves the pending list once the service has it.
QCoro::Task<void> markAddedWithRetries(std::shared_ptr<ChatTodoApi> api, ChatTodoPendingList pending, QString id,
                                       QList<qint64> delays) {
    // With delays {1000, 3000} this tries at once, after 1 s and after 3 s more, then gives up at
    // attempt 2. An empty list means a single attempt.
    for (qsizetype attempt = 0;; ++attempt) {
        auto tried = tryMarkTodoAdded(api, id);
        const bool done = co_await std::move(tried);
        if (done) {
            pending.remove({id});
            co_return;
        }
        if (attempt >= delays.size())
            co_return; // stays pending; the next load of any room retries it
        const qint64 wait = delays[attempt];
        co_await kit::delay(wait);
    }
}

} // namespace

QCoro::Task<QList<TodoSuggestionDto>> MessengerChatTodoApi::listTodos(QString channelId) {
    auto call = api_->listTodos(channelId);
    co_return co_await std::move(call);
}

QCoro::Task<TodoAnalysisDto> MessengerChatTodoApi::analyzeTodos(QString channelId) {
    auto call = api_->analyzeTodos(channelId);
    co_return co_await std::move(call);
}

QCoro::Task<void> MessengerChatTodoApi::setTodoStatus(QString suggestionId, QString status) {
    auto call = api_->setTodoStatus(suggestionId, status);
    co_await std::move(call);
}

// The static starts empty, and chatTodoApiProvider builds the real API as long as it stays so. The
// returned reference is what lets a test assign to it.
std::function<std::shared_ptr<ChatTodoApi>()>& chatTodoApiFactoryForTesting() {
    static std::function<std::shared_ptr<ChatTodoApi>()> factory;
    return factory;
}

QString chatTodoPendingKey(const std::optional<QString>& userId) { return chatTodoPendingPref.of(userId).key(); }

QString chatTodoConsentKey(const std::optional<QString>& userId) { return chatTodoConsentPref.of(userId).key(); }

bool chatTodoConsentGiven(const std::optional<QString>& userId) {
    try {
        return chatTodoConsentPref.of(userId).readStrict(*kit::prefs::PrefsStore::shared());
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_todo] consent read failed: " + QString::fromUtf8(error.what());
        return false;
    }
}

void rememberChatTodoConsent(const std::optional<QString>& userId) {
    try {
        chatTodoConsentPref.of(userId).write(*kit::prefs::PrefsStore::shared(), true);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_todo] consent write failed: " + QString::fromUtf8(error.what());
    }
}

ChatTodoPendingList::ChatTodoPendingList(std::shared_ptr<kit::prefs::PrefsStore> store,
                                         const std::optional<QString>& userId)
    : store_(std::move(store)), pref_(chatTodoPendingPref.of(userId)) {}

// A failed read gives an empty set, so a load then hides nothing and resends nothing.
QSet<QString> ChatTodoPendingList::read() const {
    QSet<QString> ids;
    try {
        // Thrown into the handler below, so a null store is logged like a failing one.
        if (!store_)
            throw kit::prefs::PrefsError("no preferences store");
        for (const QString& id : pref_.readStrict(*store_))
            ids.insert(id);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_todo] pending read failed: " + QString::fromUtf8(error.what());
        return {};
    }
    return ids;
}

// Uses store_ unchecked and lets failures out: add() and remove() test the pointer first and log
// what is thrown.
void ChatTodoPendingList::write(const QSet<QString>& ids) const {
    // An empty set leaves no key behind.
    if (ids.isEmpty())
        pref_.reset(*store_);
    else
        pref_.write(*store_, QStringList(ids.begin(), ids.end()));
}

void ChatTodoPendingList::add(const QString& id) const {
    try {
        if (!store_)
            throw kit::prefs::PrefsError("no preferences store");
        QSet<QString> ids = read();
        if (ids.contains(id))
            return;
        ids.insert(id);
        write(ids);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_todo] pending write failed: " + QString::fromUtf8(error.what());
    }
}

void ChatTodoPendingList::remove(const QSet<QString>& done) const {
    if (done.isEmpty())
        return;
    try {
        if (!store_)
            throw kit::prefs::PrefsError("no preferences store");
        // Reads the stored set afresh instead of trusting the caller's older copy. If a retry
        // began with {a} and b was added meanwhile, removing {a} from {a, b} still keeps b.
        QSet<QString> ids = read();
        if (!ids.intersects(done))
            return;
        ids.subtract(done);
        write(ids);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_todo] pending write failed: " + QString::fromUtf8(error.what());
    }
}

// Failures derived from std::exception become false, so the retry loops need no handler of their
// own and one bad id doesn't stop the rest.
QCoro::Task<bool> tryMarkTodoAdded(std::shared_ptr<ChatTodoApi> api, QString id) {
    try {
        auto call = api->setTodoStatus(id, QStringLiteral("added"));
        co_await std::move(call);
        co_return true;
    } catch (const kit::http::HttpError& error) {
        if (isGoneOrDone(error))
            co_return true;
        qWarning().noquote() << "[chat_todo] mark added failed: " + QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        qWarning().noquote() << "[chat_todo] mark added failed: " + QString::fromUtf8(error.what());
    }
    co_return false;
}

QCoro::Task<void> retryPendingTodoMarks(std::shared_ptr<ChatTodoApi> api, ChatTodoPendingList pending,
                                        QSet<QString> ids) {
    QSet<QString> done;
    for (const QString& id : ids) {
        auto tried = tryMarkTodoAdded(api, id);
        if (co_await std::move(tried))
            done.insert(id);
    }
    // One write after the loop covers the whole batch; ids that failed stay stored for a later
    // load.
    pending.remove(done);
}

ChatTodoState ChatTodoNotifier::build() {
    api_ = ref().watch(chatTodoApiProvider);
    delays_ = ref().watch(chatTodoRetryDelaysProvider);
    userId_ = ref().read(currentChatUserIdProvider);
    return ChatTodoState{};
}

ChatTodoPendingList ChatTodoNotifier::pendingList() const {
    return ChatTodoPendingList(kit::prefs::PrefsStore::shared(), userId_);
}

// Keeps the service's order and applies two filters: ids marked during this notifier's life, and
// those the caller excludes. From a, b, c with b marked here and c excluded, only a is left.
QList<TodoSuggestionDto> ChatTodoNotifier::visible(const QList<TodoSuggestionDto>& suggestions,
                                                   const QSet<QString>& excluded) const {
    QList<TodoSuggestionDto> shown;
    for (const auto& suggestion : suggestions)
        if (!addedLocally_.contains(suggestion.id) && !excluded.contains(suggestion.id))
            shown.append(suggestion);
    return shown;
}

QCoro::Task<ChatTodoOutcome> ChatTodoNotifier::analyze() {
    // The flag is set before the first suspension, so a second call made meanwhile ends here
    // without a request.
    if (current().analyzing)
        co_return ChatTodoOutcome::busy;
    setState(current().copyWith(std::nullopt, true));
    const kit::LifeToken token = alive();
    std::shared_ptr<ChatTodoApi> api = api_;
    const QString channelId = channelId_;
    TodoAnalysisDto answer;
    // C++ forbids co_await inside a handler, so the failure is kept and the reload runs after the
    // try block.
    std::exception_ptr failure;
    bool timedOut = false;
    try {
        auto call = api->analyzeTodos(channelId);
        answer = co_await std::move(call);
    } catch (const kit::http::HttpError& error) {
        failure = std::current_exception();
        timedOut = error.kind() == kit::http::ErrorKind::receiveTimeout;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The service may have finished after the client gave up waiting.
        if (timedOut && token) {
            // A failure of the reload is swallowed, so the caller gets the original timeout.
            try {
                auto reload = load();
                co_await std::move(reload);
            } catch (...) {}
        }
        // Checked again because the reload suspended. Without clearing the flag, each later
        // analysis would return busy.
        if (token)
            setState(current().copyWith(std::nullopt, false));
        std::rethrow_exception(failure);
    }
    if (!token)
        co_return ChatTodoOutcome::busy;

    QSet<QString> listed;
    // Taken after the wait, since the list may have changed during it. With a, b listed and b, c
    // in the answer, only c is appended.
    QList<TodoSuggestionDto> items = current().items;
    for (const auto& item : items)
        listed.insert(item.id);
    QList<TodoSuggestionDto> fresh;
    for (const auto& suggestion : answer.suggestions)
        if (!listed.contains(suggestion.id))
            fresh.append(suggestion);
    items.append(visible(fresh));
    setState(ChatTodoState{items, false});
    if (answer.noNewMessages)
        co_return ChatTodoOutcome::noNewMessages;
    // Judged by the answer, not by what was appended: suggestions that were all listed already
    // still count as found.
    co_return answer.suggestions.isEmpty() ? ChatTodoOutcome::none : ChatTodoOutcome::found;
}

QCoro::Task<void> ChatTodoNotifier::load() {
    const ChatTodoPendingList pending = pendingList();
    // Taken before the request; an id marked while it runs is still hidden through addedLocally_.
    const QSet<QString> waiting = pending.read();
    const kit::LifeToken token = alive();
    std::shared_ptr<ChatTodoApi> api = api_;
    const QString channelId = channelId_;
    auto call = api->listTodos(channelId);
    const QList<TodoSuggestionDto> answer = co_await std::move(call);
    if (token)
        setState(current().copyWith(visible(answer, waiting)));
    // Runs even if the notifier is gone, as it uses only local copies. A failed list request
    // leaves before this point.
    if (!waiting.isEmpty()) {
        auto retry = retryPendingTodoMarks(api, pending, waiting);
        co_await std::move(retry);
    }
}

QCoro::Task<void> ChatTodoNotifier::markAddedLocally(QString id) {
    // Needed beyond removing the item: a load answered before the service has the mark would
    // otherwise show it again.
    addedLocally_.insert(id);
    QList<TodoSuggestionDto> items = current().items;
    items.removeIf([&](const TodoSuggestionDto& s) { return s.id == id; });
    setState(current().copyWith(items));
    // Persisted before the first attempt, so neither a failure nor a closed client can lose the mark.
    const ChatTodoPendingList pending = pendingList();
    pending.add(id);
    // Holds only values, so it runs to its end even when the room closes meanwhile.
    auto run = markAddedWithRetries(api_, pending, id, delays_);
    co_await std::move(run);
}

QCoro::Task<void> ChatTodoNotifier::resolve(QString id) {
    const kit::LifeToken token = alive();
    std::shared_ptr<ChatTodoApi> api = api_;
    try {
        auto call = api->setTodoStatus(id, QStringLiteral("dismissed"));
        co_await std::move(call);
    } catch (const kit::http::HttpError& error) {
        // Other failures leave here, before the list is touched, so the item stays.
        if (!isGoneOrDone(error))
            throw;
    }
    if (!token)
        co_return;
    QList<TodoSuggestionDto> items = current().items;
    items.removeIf([&](const TodoSuggestionDto& s) { return s.id == id; });
    setState(current().copyWith(items));
}

const kit::Family<QString, kit::NotifierProvider<ChatTodoNotifier>> chatTodoProvider =
    kit::makeNotifierFamily<QString, ChatTodoNotifier>(
        kit::sessionScoped(QStringLiteral("chatTodoProvider"), /*autoDispose=*/true));

// Two known codes get their own sentence; any other failure falls back to the general service one.
QString chatTodoErrorMessage(const AppLocalizations& l10n, const std::exception_ptr& error) {
    const auto code = chatErrorCode(error);
    if (code == QLatin1String("ANALYSIS_IN_PROGRESS"))
        return l10n.chatTodoErrorInProgress();
    if (code == QLatin1String("RATE_LIMITED"))
        return l10n.chatTodoErrorRateLimited();
    return l10n.chatTodoErrorService();
}

} // namespace vl
