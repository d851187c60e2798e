#pragma once
// Stand-in for a screen whose area is not built yet: it shows its own title so navigation can be
// followed. An area declares its stand-ins with VL_PLACEHOLDER_SCREEN next to its routes.

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace vl::placeholders {

class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(const QString& name, const QString& detail = {}, QWidget* parent = nullptr);
    QString title() const { return name_; }
    QString detail() const { return detail_; }

private:
    QString name_;
    QString detail_;
};

// Declares the stand-in screen `Name` (object name and title "Name").
#define VL_PLACEHOLDER_SCREEN(Name)                                          \
    class Name : public ::vl::placeholders::PlaceholderScreen {              \
    public:                                                                  \
        explicit Name(const QString& detail = {}, QWidget* parent = nullptr) \
            : PlaceholderScreen(QStringLiteral(#Name), detail, parent) {}    \
    };

} // namespace vl::placeholders
