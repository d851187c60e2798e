/*
 * Keeps the member's starred and recently opened pages as JSON text inside the user preferences.
 * The providers decode that text and join it with the loaded page list, so a stored id without a
 * listed page is not shown. Writes wait for the preferences and then hand updateKey two functions:
 * one computes the new text from the current one, the other tells whether a given text already
 * shows the wanted result. Readers and writers share the same decoding helpers, so what counts as
 * unreadable must stay in step between them.
 */
#include "app/page_list/favorite_pages.h"

#include "app/page_list/page_controller.h"
#include "app/state/user_preference_controller.h"
#include "kit/json/json_reader.h"
#include "kit/json/json_writer.h"

#include <boost/json.hpp>

#include <QHash>

namespace vl {

namespace {

// An error takes precedence over a value that may still be held beside it, so a failed load counts
// as not loaded. Callers keep the async value in a local variable for as long as they use the
// pointer.
const UserPreferences* loadedPreferences(const kit::AsyncValue<UserPreferences>& value) {
    if (value.hasError())
        return nullptr;
    return value.valueOrNull();
}

std::optional<boost::json::value> parsed(const std::optional<QString>& stored) {
    if (!stored || stored->isEmpty())
        return std::nullopt;
    // The string_view passed to the parser does not own its characters, so the UTF-8 bytes need a
    // named variable that outlives the call.
    const QByteArray bytes = stored->toUtf8();
    try {
        return kit::parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
}

// get_string() does not convert other kinds of value, so callers must have checked is_string()
// first.
QString textOf(const boost::json::value& value) { return kit::toQString(value.get_string()); }

std::optional<QString> preference(const UserPreferences& map, const char* key) {
    const auto found = map.constFind(QString::fromLatin1(key));
    if (found == map.constEnd())
        return std::nullopt;
    return *found;
}

// The fraction of a stored time may have up to six digits; the reader takes milliseconds.
std::optional<QDateTime> readViewedAt(const boost::json::object& entry) {
    const auto* at = entry.if_contains("viewedAt");
    if (!at || !at->is_string())
        return std::nullopt;
    QString text = textOf(*at);
    const int dot = text.indexOf(QLatin1Char('.'));
    // Keeps the dot and three digits. In "09:30:00.123456" the dot is at index 8 and six digits
    // follow, so the text is cut to 12 characters, "09:30:00.123".
    if (dot >= 0 && text.size() - dot - 1 > 3)
        text.truncate(dot + 4);
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString timeText(const QDateTime& at) {
    // Local time without a zone; QDateTime carries milliseconds only, so the microseconds are always zero.
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Whether a stored "recentPages" value lists this visit.
bool holdsVisit(const std::optional<QString>& stored, const QString& pageId, const QString& viewedAt) {
    const auto value = parsed(stored);
    if (!value || !value->is_array())
        return false;
    // A malformed element is passed over here, and the search goes on behind it. Both id and time
    // must match, since an earlier visit of the same page is not the one being looked for.
    for (const auto& element : value->get_array()) {
        const auto* object = element.if_object();
        const auto* id = object ? object->if_contains("pageId") : nullptr;
        const auto* viewed = object ? object->if_contains("viewedAt") : nullptr;
        if (id && id->is_string() && viewed && viewed->is_string() && textOf(*id) == pageId &&
            textOf(*viewed) == viewedAt)
            return true;
    }
    return false;
}

} // namespace

// One element that is not text makes the whole list unreadable: ["a", 1] gives an empty list, not
// "a". Duplicates keep their first place, so ["a", "b", "a"] gives a, b.
QStringList decodeFavoritePageIds(const std::optional<QString>& stored) {
    const auto value = parsed(stored);
    if (!value || !value->is_array())
        return {};
    QStringList ids;
    for (const auto& element : value->get_array()) {
        if (!element.is_string())
            return {};
        const QString id = textOf(element);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QString nextRecentPages(const std::optional<QString>& current, const QString& pageId, const QDateTime& at) {
    struct Entry {
        QString pageId;
        QString viewedAt;
    };
    QList<Entry> entries;
    // An absent value, invalid JSON or a value that is not an array leaves the entries empty, so
    // the new history starts with this visit alone.
    if (const auto value = parsed(current); value && value->is_array()) {
        for (const auto& element : value->get_array()) {
            const auto* object = element.if_object();
            const auto* id = object ? object->if_contains("pageId") : nullptr;
            const auto* viewed = object ? object->if_contains("viewedAt") : nullptr;
            if (!id || !id->is_string() || !viewed || !viewed->is_string()) {
                entries.clear(); // an unreadable history is replaced
                break;
            }
            entries.append({textOf(*id), textOf(*viewed)});
        }
    }
    // Dropping the page's earlier visit first keeps it listed once: visiting b with a, b, c stored
    // gives b, a, c.
    entries.removeIf([&](const Entry& entry) { return entry.pageId == pageId; });
    entries.prepend({pageId, timeText(at)});
    // The newest entry is at the front, so the cut takes the oldest. With 15 stored pages a new
    // one makes 16 and the last goes; a revisit of one listed once stays at 15.
    if (entries.size() > kMaxRecentPages)
        entries.resize(kMaxRecentPages);
    boost::json::array out;
    for (const Entry& entry : entries) {
        boost::json::object object;
        object["pageId"] = kit::toJson(entry.pageId);
        object["viewedAt"] = kit::toJson(entry.viewedAt);
        out.push_back(std::move(object));
    }
    return QString::fromUtf8(kit::serializeJson(out));
}

const kit::Provider<QStringList> favoritePageIdsProvider = kit::makeProvider<QStringList>(
    [](kit::Ref ref) {
        const auto preferences = ref.watch(userPreferenceControllerProvider);
        const UserPreferences* map = loadedPreferences(preferences);
        return map ? decodeFavoritePageIds(preference(*map, kFavoritePagesKey)) : QStringList{};
    },
    {QStringLiteral("favoritePageIdsProvider")});

const kit::Provider<bool> favoritesEditableProvider = kit::makeProvider<bool>(
    [](kit::Ref ref) {
        const auto preferences = ref.watch(userPreferenceControllerProvider);
        // A reload in progress also switches editing off, even if the previous map is still held.
        return !preferences.isLoading() && loadedPreferences(preferences) != nullptr;
    },
    {QStringLiteral("favoritesEditableProvider")});

const kit::Provider<bool> favoritesUnavailableProvider = kit::makeProvider<bool>(
    [](kit::Ref ref) {
        const auto preferences = ref.watch(userPreferenceControllerProvider);
        return !preferences.isLoading() && preferences.hasError();
    },
    {QStringLiteral("favoritesUnavailableProvider")});

void retryFailedPreferences(kit::ProviderContainer& container) {
    const auto preferences = container.read(userPreferenceControllerProvider);
    // Only a load that has ended in an error is thrown away; a good map or a load still running is
    // left alone.
    if (!preferences.isLoading() && preferences.hasError())
        container.invalidate(userPreferenceControllerProvider);
}

const kit::Provider<QList<PageDto>> favoritePagesProvider = kit::makeProvider<QList<PageDto>>(
    [](kit::Ref ref) {
        const QStringList ids = ref.watch(favoritePageIdsProvider);
        const auto pages = ref.watch(pageControllerProvider);
        QList<PageDto> out;
        const QList<PageDto>* list = pages.valueOrNull();
        if (!list || pages.hasError() || ids.isEmpty())
            return out;
        // Walking the page list rather than the ids gives the result its page-list order and
        // leaves out ids of pages that are no longer listed.
        for (const PageDto& page : *list)
            if (ids.contains(page.id))
                out.append(page);
        return out;
    },
    {QStringLiteral("favoritePagesProvider")});

const kit::Provider<QList<RecentPage>> recentPagesProvider = kit::makeProvider<QList<RecentPage>>(
    [](kit::Ref ref) {
        const auto preferences = ref.watch(userPreferenceControllerProvider);
        const auto pages = ref.watch(pageControllerProvider);
        QList<RecentPage> out;
        const UserPreferences* map = loadedPreferences(preferences);
        const QList<PageDto>* list = pages.hasError() ? nullptr : pages.valueOrNull();
        if (!map || !list)
            return out;
        const auto value = parsed(preference(*map, kRecentPagesKey));
        if (!value || !value->is_array())
            return out;
        // The whole array is checked before any entry is used: one element that is not an object,
        // or one pageId that is not text, gives an empty result instead of a partial one. An
        // object without a pageId passes and is skipped later.
        for (const auto& element : value->get_array()) {
            const auto* object = element.if_object();
            if (!object)
                return out;
            const auto* id = object->if_contains("pageId");
            if (id && !id->is_string())
                return out;
        }
        // The hash points into the page list held by the local `pages`, which outlives it; the
        // results copy the page. The lookup table also lets the second loop keep the stored order
        // of visits.
        QHash<QString, const PageDto*> byId;
        for (const PageDto& page : *list)
            byId.insert(page.id, &page);
        for (const auto& element : value->get_array()) {
            // get_object() and textOf() need no checks here because the first loop has already
            // ruled out other kinds of value.
            const auto& object = element.get_object();
            const auto* id = object.if_contains("pageId");
            const PageDto* page = id ? byId.value(textOf(*id)) : nullptr;
            // An unreadable time does not drop the visit; the page is listed with no viewedAt.
            if (page)
                out.append({*page, readViewedAt(object)});
        }
        return out;
    },
    {QStringLiteral("recentPagesProvider")});

namespace {

// The loaded preference map, waited for; none when it cannot be loaded.
QCoro::Task<std::optional<UserPreferences>> loadedMap(kit::ProviderContainer& container) {
    try {
        // A failed load surfaces as an exception from this wait and is turned into "none", so
        // callers have a single case to handle.
        auto waiting = container.future(userPreferenceControllerProvider);
        co_await std::move(waiting);
    } catch (...) {
        co_return std::nullopt;
    }
    // The state is read again after the wait, and it may hold an error by then, so it gets the
    // same check as in the providers.
    const auto state = container.read(userPreferenceControllerProvider);
    const UserPreferences* map = loadedPreferences(state);
    if (!map)
        co_return std::nullopt;
    // Returns a copy, because the pointer refers to the local state, which ends with this
    // coroutine.
    co_return *map;
}

} // namespace

QCoro::Task<void> toggleFavorite(kit::ProviderContainer& container, QString pageId) {
    auto waiting = loadedMap(container);
    const std::optional<UserPreferences> map = co_await std::move(waiting);
    if (!map)
        co_return;
    // What the member asked for, as the star showed it: applied to the list the service holds when the
    // write goes out, so that it never undoes a change the member does not see.
    const bool star = !decodeFavoritePageIds(preference(*map, kFavoritePagesKey)).contains(pageId);
    // The direction is fixed in `star` and not worked out again from `current`, so running this
    // twice gives the same list. Removing before appending avoids duplicates and puts a new star
    // last: starring b in a, b, c gives a, c, b.
    UserPreferenceController::Next next = [pageId, star](const std::optional<QString>& current) {
        QStringList ids = decodeFavoritePageIds(current);
        ids.removeAll(pageId);
        if (star)
            ids.append(pageId);
        return QString::fromUtf8(kit::serializeJson(kit::toJson(ids)));
    };
    // Looks only at whether this page is in the list, so other favourites and their order do not
    // affect the answer.
    std::function<bool(const std::optional<QString>&)> holds = [pageId, star](const std::optional<QString>& held) {
        return decodeFavoritePageIds(held).contains(pageId) == star;
    };
    auto& controller = container.notifier(userPreferenceControllerProvider);
    auto writing = controller.updateKey(QString::fromLatin1(kFavoritePagesKey), std::move(next), std::move(holds));
    co_await std::move(writing);
}

QCoro::Task<void> recordRecentPage(kit::ProviderContainer& container, QString pageId) {
    auto waiting = loadedMap(container);
    const std::optional<UserPreferences> map = co_await std::move(waiting);
    if (!map)
        co_return;
    // Taken after the wait for the preferences, and once only: both lambdas must format the same
    // instant, or holdsVisit would not recognise the entry that nextRecentPages wrote.
    const QDateTime at = QDateTime::currentDateTime();
    UserPreferenceController::Next next = [pageId, at](const std::optional<QString>& current) {
        return nextRecentPages(current, pageId, at);
    };
    std::function<bool(const std::optional<QString>&)> holds = [pageId, at](const std::optional<QString>& held) {
        return holdsVisit(held, pageId, timeText(at));
    };
    auto& controller = container.notifier(userPreferenceControllerProvider);
    auto writing = controller.updateKey(QString::fromLatin1(kRecentPagesKey), std::move(next), std::move(holds));
    co_await std::move(writing);
}

} // namespace vl
