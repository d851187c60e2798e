#include "app/api/create_in_doubt.h"

#include <algorithm>

namespace vl {

bool createNotToldApart(const std::exception_ptr& failure) {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const CreateNotToldApart&) {
        return true;
    } catch (...) {}
    return false;
}

QList<std::int64_t> createMayBe(const std::exception_ptr& failure) {
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const CreateNotToldApart& notToldApart) {
        return notToldApart.mayBe();
    } catch (...) {}
    return {};
}

std::optional<CreateNotSent> createNotSent(const std::exception_ptr& failure) {
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const CreateNotSent& notSent) {
        return notSent;
    } catch (...) {}
    return std::nullopt;
}

QString createKey(const QString& kind, const QStringList& parts) {
    // A unit separator cannot be typed into any of the parts.
    return kind + QChar(0x1f) + parts.join(QChar(0x1f));
}

QSet<QString> CreateDoubts::keys() const {
    QSet<QString> keys;
    for (const auto& [key, before] : held_)
        keys.insert(key);
    return keys;
}

void CreateDoubts::hold(const QString& key, std::any before) {
    held_.insert_or_assign(key, std::move(before));
    if (changed_)
        changed_();
}

void CreateDoubts::forget(const QString& key) {
    if (held_.erase(key) && changed_)
        changed_();
}

QCoro::Task<RowAdd> beforeRowAdd(NewestRowsRead read, std::int64_t tableId, QList<QPair<QString, QString>> values) {
    RowAdd add;
    add.tableId = tableId;
    add.values = std::move(values);
    auto reading = read(tableId, 1, 0);
    const ViewerRowsDto newest = co_await std::move(reading);
    // A row without an id gives no bound: every row then counts as new, and a look takes none for ours blindly.
    if (!newest.rows.isEmpty())
        add.highestId = newest.rows.first().dataRowId.value_or(0);
    co_return add;
}

QCoro::Task<std::optional<std::int64_t>> findRowAdd(NewestRowsRead read, RowAdd add) {
    constexpr std::int64_t kPage = 30;
    const bool sentAValue = std::any_of(add.values.cbegin(), add.values.cend(),
                                        [](const QPair<QString, QString>& cell) { return !cell.second.isEmpty(); });
    QList<std::int64_t> mayBe;
    std::optional<std::int64_t> rowNum;
    for (std::int64_t offset = 0;; offset += kPage) {
        auto reading = read(add.tableId, kPage, offset);
        const ViewerRowsDto page = co_await std::move(reading);
        bool reachedOld = false;
        for (const ViewerRowDto& row : page.rows) {
            if (row.dataRowId && *row.dataRowId <= add.highestId) {
                reachedOld = true;
                continue;
            }
            // An add that sent nothing made an empty row: one holding values is not it, or was taken up since.
            const bool holds = sentAValue ? std::all_of(add.values.cbegin(), add.values.cend(),
                                                        [&row](const QPair<QString, QString>& cell) {
                                                            return row.cells.value(cell.first) == cell.second;
                                                        })
                                          : std::all_of(row.cells.cbegin(), row.cells.cend(),
                                                        [](const QString& value) { return value.isEmpty(); });
            if (!holds)
                continue;
            mayBe.append(row.dataRowId.value_or(0));
            rowNum = row.rowNum;
        }
        // Highest first: past a row held before, every row is older than the add.
        if (reachedOld || page.rows.size() < kPage)
            break;
    }
    if (mayBe.isEmpty())
        co_return std::nullopt;
    if (!sentAValue || mayBe.size() > 1)
        throw CreateNotToldApart(mayBe);
    co_return rowNum;
}

} // namespace vl
