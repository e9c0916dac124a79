// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers are told of the picture controls, and names for any control.
#pragma once
#include <QString>

class QWidget;

namespace velmora {

// Makes the picture controls known to the accessibility tree: a control that takes focus is a
// button with a press action, others are graphics. Called once by the first picture control.
void InstallPictureAccessibility();

// Gives a control its accessible name (its caption) and description (its hint; the tool tip
// when empty).
void Describe(QWidget* control, const QString& name, const QString& description = QString());

// Gives every field of the window without a name of its own (line edits, spin boxes, combo
// boxes, time edits) the caption of the label or check box just left of it, which screen readers
// then read as the field's name.
void LinkLabels(QWidget* window);

} // namespace velmora
