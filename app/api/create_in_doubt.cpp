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
        auto reading = read(tableId, 1, 0);
        const ViewerRowsDto newest = co_await std::move(reading);
        // A row without an id gives no bound: every row then counts as new.
        add.highestId = newest.rows.isEmpty() ? 0 : newest.rows.first().dataRowId.value_or(0);
    } catch (...) {
        logReadBackFailure(area, std::current_exception());
    }
    co_return add;
}

QCoro::Task<QList<std::int64_t>> rowsAddMayBe(NewestRowsRead read, RowAdd add) {
    constexpr std::int64_t kPage = 30;
    QList<std::int64_t> mayBe;
    if (!add.highestId)
        co_return mayBe;
    const std::int64_t highestId = *add.highestId;
    const bool sentAValue = std::any_of(add.values.cbegin(), add.values.cend(),
                                        [](const QPair<QString, QString>& cell) { return !cell.second.isEmpty(); });
    for (std::int64_t offset = 0;; offset += kPage) {
        auto reading = read(add.tableId, kPage, offset);
        const ViewerRowsDto page = co_await std::move(reading);
        bool reachedOld = false;
        for (const ViewerRowDto& row : page.rows) {
            if (row.dataRowId && *row.dataRowId <= highestId) {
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
            if (holds)
                mayBe.append(row.dataRowId.value_or(0));
        }
        // Newest first: past a row held before, every row is older than the add.
        if (reachedOld || page.rows.size() < kPage)
            break;
    }
    co_return mayBe;
}

QCoro::Task<std::optional<std::int64_t>> findRowAdd(NewestRowsRead read, RowAdd add) {
    if (!add.highestId)
        throw CreateNotToldApart();
    auto looking = rowsAddMayBe(std::move(read), std::move(add));
    const QList<std::int64_t> mayBe = co_await std::move(looking);
    if (!mayBe.isEmpty())
        throw CreateNotToldApart(mayBe);
    co_return std::nullopt;
}

} // namespace vl
