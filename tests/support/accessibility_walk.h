// Walks a widget's accessibility tree as an assistive tool sees it: every element that takes keyboard focus,
// with its name and role, and the faults a tool meets anywhere in the tree.
#pragma once

#include <QAccessible>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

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

// The role each kind of element must carry, by object name, object name prefix ("homeTile-*") or class
// name ("vl::boards::BoardCard"), in that order.
using ExpectedRoles = QHash<QString, QAccessible::Role>;

namespace detail {

inline QString describe(QAccessibleInterface* node) {
    const QObject* object = node->object();
    return QStringLiteral("%1 '%2' (%3) role %4")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item"),
             object ? object->objectName() : QString(), node->text(QAccessible::Name))
        .arg(int(node->role()));
}

inline bool showing(const QAccessible::State& state) { return !state.invisible && !state.offscreen; }

// Roles of containers: a focusable element announced so tells a tool nothing of what it does.
inline bool containerRole(QAccessible::Role role) {
    return role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Border ||
           role == QAccessible::Grouping || role == QAccessible::Pane;
}

inline void walkFaults(QAccessibleInterface* node, bool parentShowing, const ExpectedRoles& expected,
                       QStringList& faults, QStringList& focused, int depth) {
    if (!node || !node->isValid() || depth > 64)
        return;
    const QAccessible::State state = node->state();
    const bool shown = showing(state);
    if (shown && !parentShowing)
        faults << QStringLiteral("showing inside a hidden element: ") + describe(node);
    if (state.focused) {
        focused << describe(node);
        // A tool reads the focus of a hidden control as a nameless spot at 0,0.
        if (!shown || !parentShowing)
            faults << QStringLiteral("focused while hidden: ") + describe(node);
    }
    const QObject* object = node->object();
    if (object) {
        const QString name = object->objectName();
        std::optional<QAccessible::Role> want;
        if (!name.isEmpty() && expected.contains(name))
            want = expected.value(name);
        for (auto it = expected.constBegin(); !want && !name.isEmpty() && it != expected.constEnd(); ++it)
            if (it.key().endsWith(u'*') && name.startsWith(it.key().chopped(1)))
                want = *it;
        if (!want && expected.contains(QString::fromLatin1(object->metaObject()->className())))
            want = expected.value(QString::fromLatin1(object->metaObject()->className()));
        if (want && node->role() != *want)
            faults << QStringLiteral("role %1 expected: ").arg(int(*want)) + describe(node);
    }
    if (state.focusable && shown) {
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("focusable without a name: ") + describe(node);
        // A scroll area takes the focus to scroll by keyboard, and Qt announces it as its client area.
        if (containerRole(node->role()) && !(object && object->inherits("QAbstractScrollArea")))
            faults << QStringLiteral("focusable with a container's role: ") + describe(node);
        if (object && object->inherits("QAbstractButton") &&
            !QList<QAccessible::Role>{QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton,
                                      QAccessible::PageTab, QAccessible::ButtonMenu, QAccessible::ButtonDropDown}
                 .contains(node->role()))
            faults << QStringLiteral("button without a button's role: ") + describe(node);
    }
    for (int i = 0; i < node->childCount(); ++i)
        walkFaults(node->child(i), shown && parentShowing, expected, faults, focused, depth + 1);
}

} // namespace detail

// Every fault of the whole tree under `root`, one line each: an element showing inside a hidden one (a
// screen that is not current), a hidden element holding the focus, more than one focused element, a
// focusable element without a name or announced as a container, a button not announced as one, and an
// element whose role differs from `expected` for its kind.
inline QStringList treeFaults(QWidget* root, const ExpectedRoles& expected = {}) {
    QStringList faults, focused;
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root);
    detail::walkFaults(top, top && detail::showing(top->state()), expected, faults, focused, 0);
    if (focused.size() > 1)
        faults << QStringLiteral("focused at once: ") + focused.join(QStringLiteral(" | "));
    return faults;
}

} // namespace vl::test
