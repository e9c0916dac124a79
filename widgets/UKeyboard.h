// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard use of the picture windows: a dialog's default and cancel buttons.
#pragma once
#include <initializer_list>

class QDialog;

namespace velmora {

class TImageEx;

// Enter and Return that no control of the dialog took (a focused picture button, a list's editor
// take their own) click the first visible button of `ok`; Escape clicks `cancel`, so that a key
// does what the window's own button does. Without a cancel button Escape rejects the dialog.
void SetDialogButtons(QDialog* dialog, std::initializer_list<TImageEx*> ok, TImageEx* cancel);

} // namespace velmora
