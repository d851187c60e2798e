#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace vl {

// The initial value of one cell of a new row.
struct CellValue {
    std::int64_t columnField = 0;
    QString cellValue;

    // "CellValue(<columnField>, <cellValue>)".
    QString toString() const;
    friend bool operator==(const CellValue&, const CellValue&) = default;
};

inline size_t qHash(const CellValue& value, size_t seed = 0) {
    return qHashMulti(seed, qint64(value.columnField), value.cellValue);
}

} // namespace vl
