#pragma once

#include "kit/json/json_reader.h"

#include <QString>
#include <QStringList>

namespace vl {

// One work tool of the tool list.
struct TorvelToolItem {
    QString id;
    QString name;
    bool mine = false;
    QString visibility = QStringLiteral("me");
    bool needsAck = false;
    QStringList collects; // "location", "photo"; others kept and ignored
    QString formFactor = QStringLiteral("phone");

    static TorvelToolItem fromJson(const kit::JsonReader& json);
    friend bool operator==(const TorvelToolItem&, const TorvelToolItem&) = default;
};

} // namespace vl
