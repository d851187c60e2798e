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

QCoro::Task<QSet<std::int64_t>> tableRowNumbers(TableRowReads reads, std::int64_t tableId) {
    auto reading = reads.numbers(tableId);
    const QList<std::int64_t> numbers = co_await std::move(reading);
    co_return QSet<std::int64_t>(numbers.cbegin(), numbers.cend());
}

QCoro::Task<std::optional<std::int64_t>> findAddedRow(TableRowReads reads, std::int64_t tableId,
                                                      QSet<std::int64_t> before, QList<QPair<QString, QString>> wrote) {
    const bool wroteAValue = std::any_of(wrote.cbegin(), wrote.cend(),
                                         [](const QPair<QString, QString>& cell) { return !cell.second.isEmpty(); });
    auto listing = reads.numbers(tableId);
    const QList<std::int64_t> now = co_await std::move(listing);
    QList<std::int64_t> holding;
    for (const std::int64_t rowNum : now) {
        if (before.contains(rowNum))
            continue;
        auto reading = reads.row(tableId, rowNum);
        const std::optional<ViewerRowDto> row = co_await std::move(reading);
        if (!row)
            continue;
        // A create that wrote nothing made an empty row: one holding values is not it, or was taken up since.
        const bool holds = wroteAValue ? std::all_of(wrote.cbegin(), wrote.cend(),
                                                     [&row](const QPair<QString, QString>& cell) {
                                                         return row->cells.value(cell.first) == cell.second;
                                                     })
                                       : std::all_of(row->cells.cbegin(), row->cells.cend(),
                                                     [](const QString& value) { return value.isEmpty(); });
        if (holds)
            holding.append(rowNum);
    }
    if (holding.isEmpty())
        co_return std::nullopt;
    if (!wroteAValue || holding.size() > 1)
        throw CreateNotToldApart();
    co_return holding.first();
}

} // namespace vl
