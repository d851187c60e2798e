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

QCoro::Task<RowAdd> beforeRowAdd(NewestRowsRead read, QString area, std::int64_t tableId,
                                 QList<QPair<QString, QString>> values) {
    RowAdd add;
    add.tableId = tableId;
    add.values = std::move(values);
    try {
        auto reading = read(tableId, kRowAddHeldRows, 0);
        const ViewerRowsDto newest = co_await std::move(reading);
        QList<std::int64_t> ids;
        for (const ViewerRowDto& row : newest.rows)
            if (row.dataRowId)
                ids.append(*row.dataRowId);
        // Rows without ids give no bound: a later look could not tell where the new rows end.
        if (newest.rows.isEmpty() || !ids.isEmpty())
            add.heldIds = ids;
    } catch (...) {
        logReadBackFailure(area, std::current_exception());
    }
    co_return add;
}

QCoro::Task<std::optional<QList<std::int64_t>>> rowsAddMayBe(NewestRowsRead read, RowAdd add) {
    constexpr std::int64_t kPage = 30;
    // Past this many rows made since, the look gives up rather than read a whole table on one lost answer.
    constexpr std::int64_t kPages = 10;
    if (!add.heldIds)
        co_return std::nullopt;
    const QList<std::int64_t> held = *add.heldIds;
    const bool sentAValue = std::any_of(add.values.cbegin(), add.values.cend(),
                                        [](const QPair<QString, QString>& cell) { return !cell.second.isEmpty(); });
    QList<std::int64_t> mayBe;
    for (std::int64_t offset = 0; offset < kPage * kPages; offset += kPage) {
        auto reading = read(add.tableId, kPage, offset);
        const ViewerRowsDto page = co_await std::move(reading);
        for (const ViewerRowDto& row : page.rows) {
            // Newest first: from the first row held before on, every row is older than the add. Ids are only
            // compared for being the same row; the service gives them no order.
            if (row.dataRowId && held.contains(*row.dataRowId))
                co_return mayBe;
            // An add that sent nothing made an empty row: one holding values is not it, or was taken up since.
            const bool holds = sentAValue ? std::all_of(add.values.cbegin(), add.values.cend(),
                                                        [&row](const QPair<QString, QString>& cell) {
                                                            return row.cells.value(cell.first) == cell.second;
                                                        })
                                          : std::all_of(row.cells.cbegin(), row.cells.cend(),
                                                        [](const QString& value) { return value.isEmpty(); });
            if (holds)
                mayBe.append(row.dataRowId.value_or(0));
        }
        if (page.rows.size() < kPage)
            break;
    }
    // The table was empty before: every row is new. Otherwise every row held before is gone (deleted since) or
    // lies past the pages read, and nothing bounds the new rows.
    if (held.isEmpty())
        co_return mayBe;
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::int64_t>> findRowAdd(NewestRowsRead read, RowAdd add) {
    auto looking = rowsAddMayBe(std::move(read), std::move(add));
    const std::optional<QList<std::int64_t>> mayBe = co_await std::move(looking);
    if (!mayBe || !mayBe->isEmpty())
        throw CreateNotToldApart(mayBe.value_or(QList<std::int64_t>{}));
    co_return std::nullopt;
}

} // namespace vl
