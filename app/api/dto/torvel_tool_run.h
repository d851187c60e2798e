#pragma once

#include "kit/json/json_reader.h"

#include <QList>
#include <QString>

namespace vl {

// A button of an opened tool and what a press of it records besides itself.
struct TorvelToolAction {
    QString id;
    QString location = QStringLiteral("none"); // "optional", "required"
    QString photo = QStringLiteral("none");    // "optional"; any other value asks for a photo

    static TorvelToolAction fromJson(const kit::JsonReader& json);
    friend bool operator==(const TorvelToolAction&, const TorvelToolAction&) = default;
};

// A data view of an opened tool.
struct TorvelToolViewRef {
    QString id;

    static TorvelToolViewRef fromJson(const kit::JsonReader& json);
    friend bool operator==(const TorvelToolViewRef&, const TorvelToolViewRef&) = default;
};

// One opened tool: its HTML document, buttons and views.
struct TorvelToolRun {
    QString id;
    QString name;
    QString document;
    QList<TorvelToolAction> actions;
    QString placeMode = QStringLiteral("none"); // or "block"
    QList<TorvelToolViewRef> views;

    static TorvelToolRun fromJson(const kit::JsonReader& json);
    friend bool operator==(const TorvelToolRun&, const TorvelToolRun&) = default;
};

} // namespace vl
