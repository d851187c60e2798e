// Walks a widget's accessibility tree as an assistive tool sees it: every element that takes keyboard focus,
// with its name and role.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vl::test {

struct FocusableElement {
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    QString objectName;
    QString className;
    bool selected = false;
    const QObject* object = nullptr;
};

inline void collectFocusable(QAccessibleInterface* node, QList<FocusableElement>& out, int depth = 0) {
    if (!node || !node->isValid() || depth > 64)
        return;
    const QAccessible::State state = node->state();
    if (state.invisible || state.offscreen)
        return;
    if (state.focusable) {
        QObject* object = node->object();
        out.append({node->text(QAccessible::Name), node->role(), object ? object->objectName() : QString(),
                    object ? QString::fromLatin1(object->metaObject()->className()) : QString(), state.selected != 0,
                    object});
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectFocusable(node->child(i), out, depth + 1);
}

inline QList<FocusableElement> focusableElements(QWidget* root) {
    QList<FocusableElement> out;
    collectFocusable(QAccessible::queryAccessibleInterface(root), out);
    return out;
}

// One line per focusable element without a name, to print when a check fails.
inline QStringList unnamed(const QList<FocusableElement>& elements) {
    QStringList out;
    for (const FocusableElement& e : elements)
        if (e.name.trimmed().isEmpty())
            out << QStringLiteral("%1 '%2' role %3").arg(e.className, e.objectName).arg(int(e.role));
    return out;
}

// One line per focusable element whose role misleads: a button not announced as a button, check box, radio
// button or tab, or an element with no role at all.
inline QStringList misroled(const QList<FocusableElement>& elements) {
    static const QList<QAccessible::Role> buttonRoles{QAccessible::Button,      QAccessible::CheckBox,
                                                      QAccessible::RadioButton, QAccessible::PageTab,
                                                      QAccessible::ButtonMenu,  QAccessible::ButtonDropDown};
    QStringList out;
    for (const FocusableElement& e : elements) {
        const bool button = e.object && e.object->inherits("QAbstractButton");
        if ((button && !buttonRoles.contains(e.role)) || e.role == QAccessible::NoRole)
            out << QStringLiteral("%1 '%2' (%3) role %4").arg(e.className, e.objectName, e.name).arg(int(e.role));
    }
    return out;
}

} // namespace vl::test
