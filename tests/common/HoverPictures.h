// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a window's hover buttons: each shows "<name>1" at rest and "<name>2" under the mouse.
#pragma once
#include <QCoreApplication>
#include <QEnterEvent>
#include <QString>

#include "widgets/ImageEx.h"
#include "widgets/UPictureResources.h"

namespace velmora::test {

struct THoverButton {
    const char* button;   // the control's object name
    const char* pictures; // the pictures' name without "1" or "2"
    bool takesFocus;      // the close marks stay out of the Tab order
};

// What is wrong with the window's hover buttons; empty when nothing is.
inline QString HoverFaults(const QWidget& window, std::initializer_list<THoverButton> buttons) {
    QString faults;
    for (const THoverButton& b : buttons) {
        auto* control = window.findChild<TImageEx*>(QString::fromLatin1(b.button));
        if (!control) {
            faults += QStringLiteral("%1 missing; ").arg(QString::fromLatin1(b.button));
            continue;
        }
        const auto shows = [&](char state) {
            return control->Picture().toImage() ==
                   LoadPictureResource(QStringLiteral("JPG"),
                                       QString::fromLatin1(b.pictures) + QLatin1Char(state),
                                       control->devicePixelRatioF())
                       .toImage();
        };
        const bool atRest = shows('1');
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(control, &enter);
        const bool hovered = shows('2');
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(control, &leave);
        const bool back = shows('1');
        const bool focus = (control->focusPolicy() & Qt::TabFocus) != 0;
        if (!atRest || !hovered || !back || focus != b.takesFocus)
            faults += QStringLiteral("%1 (rest %2, hover %3, back %4, focus %5); ")
                          .arg(QString::fromLatin1(b.button))
                          .arg(atRest)
                          .arg(hovered)
                          .arg(back)
                          .arg(focus);
    }
    return faults;
}

} // namespace velmora::test
