// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog's default and cancel buttons for the picture buttons, which are no QPushButtons.
#include "widgets/UKeyboard.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

#include <vector>

#include "widgets/ImageEx.h"

namespace velmora {
namespace {

// Sees the keys that reach the dialog itself: those its controls left alone.
class TDialogKeys : public QObject {
public:
    // The dialog is the parent, so the filter lives as long as the dialog and dialog_ stays valid
    // for it.
    TDialogKeys(QDialog* dialog, std::initializer_list<TImageEx*> ok, TImageEx* cancel)
        : QObject(dialog), dialog_(dialog), cancel_(cancel) {
        // The list's array ends with the call, so the buttons are copied, as guarded pointers that
        // turn null when a button is deleted.
        for (TImageEx* button : ok)
            ok_.emplace_back(button);
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_ || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier; masking it lets that key count as
        // plain, while Ctrl+Enter is passed on.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier)
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            for (const QPointer<TImageEx>& button : ok_) {
                // A visible but disabled button still ends the search: PerformClick does nothing,
                // yet the key is used up.
                if (button && button->isVisible()) {
                    button->PerformClick();
                    return true;
                }
            }
            return false;
        }
        if (key->key() == Qt::Key_Escape && cancel_) {
            cancel_->PerformClick();
            // Stops QDialog from handling Escape as well and rejecting the dialog a second time.
            return true;
        }
        return false;
    }

private:
    QDialog* dialog_;
    std::vector<QPointer<TImageEx>> ok_;
    QPointer<TImageEx> cancel_;
};

} // namespace

void SetDialogButtons(QDialog* dialog, std::initializer_list<TImageEx*> ok, TImageEx* cancel) {
    // Owned by the dialog through its parent. A second call adds another filter, which Qt asks
    // first, rather than replacing this one.
    new TDialogKeys(dialog, ok, cancel);
}

} // namespace velmora
