// SPDX-License-Identifier: GPL-3.0-or-later
// Walks a window's accessibility tree as a screen reader does and lists what it could not name.
#pragma once
#include <QAccessible>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace velmora::testing {

// Every visible element a user can act on (buttons, fields, boxes, lists, tabs, anything that
// takes focus) whose accessible name is empty, as "role objectName". The items inside a list or
// tree are the list's own business and are not walked.
inline QStringList UnnamedInteractiveElements(QWidget* window) {
    static const QSet<QAccessible::Role> interactive{
        QAccessible::Button,        QAccessible::PushButton, QAccessible::CheckBox,
        QAccessible::RadioButton,   QAccessible::ComboBox,   QAccessible::EditableText,
        QAccessible::SpinBox,       QAccessible::MenuItem,   QAccessible::PageTab,
        QAccessible::Slider,        QAccessible::ButtonMenu, QAccessible::Link,
        QAccessible::Table,         QAccessible::Tree,       QAccessible::List,
        QAccessible::ButtonDropDown};
    static const QSet<QAccessible::Role> lists{QAccessible::Table, QAccessible::Tree, QAccessible::List};
    QStringList unnamed;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 60)
            return;
        const QAccessible::State state = node->state();
        if (state.invisible)
            return;
        const QAccessible::Role role = node->role();
        if ((interactive.contains(role) || state.focusable) &&
            node->text(QAccessible::Name).trimmed().isEmpty()) {
            QObject* object = node->object();
            unnamed.append(QStringLiteral("%1 %2").arg(int(role)).arg(object ? object->objectName()
                                                                             : QStringLiteral("?")));
        }
        if (lists.contains(role))
            return;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return unnamed;
}

} // namespace velmora::testing
