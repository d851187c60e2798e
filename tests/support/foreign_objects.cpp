// Compiled without type information (see CMakeLists.txt).
#include "tests/support/foreign_objects.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace vl::test {
namespace {

class ForeignWidget final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {}
};

class ForeignFace final : public QAccessibleWidget {
public:
    explicit ForeignFace(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
};

// Holds the object name still waiting for its interface; an empty string means none is waiting.
QString& pendingForeignFace() {
    static QString name;
    return name;
}

QAccessibleInterface* foreignFactory(const QString&, QObject* object) {
    QString& name = pendingForeignFace();
    // The empty-name test keeps an unnamed widget from matching when nothing is pending. Returning
    // null lets Qt try the other factories.
    if (!object || !object->isWidgetType() || name.isEmpty() || object->objectName() != name)
        return nullptr;
    // Cleared on the first match, so a second query for the same widget falls through to the other
    // factories.
    name.clear();
    return new ForeignFace(static_cast<QWidget*>(object));
}

} // namespace

QWidget* makeForeignWidget(QWidget* parent) { return new ForeignWidget(parent); }

void giveForeignFaceOnce(const QString& objectName) {
    // The static's initializer runs once, so later calls only replace the pending name.
    static const bool installed = [] {
        QAccessible::installFactory(foreignFactory);
        return true;
    }();
    (void)installed;
    pendingForeignFace() = objectName;
}

} // namespace vl::test
