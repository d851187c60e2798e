#pragma once

#include "app/api/dto/user_list_item_dto.h"
#include "app/api/dto/viewer_meta_dto.h"
#include "app/api/dto/viewer_row_dto.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The figures of a member chart: which rows name a member in a user column, and what each column type
// yields over those rows. Pure functions, recomputed on every rebuild.
namespace vl {

class AppLocalizations;

namespace charts {

using MemberDirectory = QHash<std::int64_t, UserListItemDto>;

struct SlotMetric {
    QString value;
    std::optional<QString> detail;
    // The value, then the detail in parentheses when it adds something: "12 (10 (83.3%))".
    QString display() const;
    friend bool operator==(const SlotMetric&, const SlotMetric&) = default;
};

// The member ids of a person cell ("Alex(12), Sam(7)"), in order; entries without a name or a positive id
// are skipped, repeats stay.
QList<std::int64_t> parseUserIdsFromCell(const QString& text);
bool isUserColumn(const ViewerColumnDto& column);
// The rows whose user columns name the member, each once, in order; none without a user column.
QList<ViewerRowDto> userScopedRows(const QList<ViewerRowDto>& rows, const QList<ViewerColumnDto>& columns,
                                   std::int64_t userId);

// The figure of one column over one member's rows. languageTag picks the number forms; today decides which
// deadlines are overdue.
SlotMetric slotMetric(const ViewerColumnDto& column, const std::optional<QString>& displayMode,
                      const AppLocalizations& l10n, const QString& languageTag, const QList<ViewerRowDto>& rows,
                      std::int64_t userId, const MemberDirectory& directory, const QDate& today = QDate::currentDate());

} // namespace charts
} // namespace vl
