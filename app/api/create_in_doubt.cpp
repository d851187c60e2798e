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

bool rowIsEmpty(const ViewerRowDto& row) {
    return std::all_of(row.cells.begin(), row.cells.end(), [](const QString& v) { return v.isEmpty(); });
}

QList<ViewerRowDto> rowsAddedSince(const QSet<std::int64_t>& before, const QList<ViewerRowDto>& now,
                                   const std::function<bool(const ViewerRowDto&)>& ours) {
    QList<ViewerRowDto> added;
    for (const ViewerRowDto& row : now)
        if (!before.contains(row.rowNum) && (!ours || ours(row)))
            added.append(row);
    std::stable_sort(added.begin(), added.end(),
                     [](const ViewerRowDto& a, const ViewerRowDto& b) { return a.rowNum > b.rowNum; });
    return added;
}

} // namespace vl
