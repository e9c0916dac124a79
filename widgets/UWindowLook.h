// SPDX-License-Identifier: GPL-3.0-or-later
// The look of the program's windows: frameless, centred, moved by their pictures.
#pragma once
#include <QPalette>
#include <QRect>
#include <Qt>

#include <functional>

class QWidget;
class QWindow;

namespace velmora {

// The look's colours: white windows and fields, black text, the look's blue for selections.
QPalette LightPalette();

// Makes a window of the program's own look: no system frame, white, every colour its own.
void MakeFramelessWindow(QWidget* window, Qt::WindowFlags kind = Qt::Dialog);

// Where a window of that size opens in the area: in its middle, never outside it, no larger.
QRect PlaceInArea(const QSize& size, const QRect& area);

// Places a window in the middle of its screen's available area. A window larger than that area
// opens at the area's size: a fixed-size window shows its content in a scroll area.
void CenterOnScreen(QWidget* window);

// The move of a frameless window: a press of the left button on one of its pictures lets the
// system move the window with the mouse, as if its caption were dragged. Other buttons do
// nothing. True when the system took the move.
bool MoveWindowOnPress(QWidget* picture, Qt::MouseButton button);

// Test seam: what asks the system for the move (QWindow::startSystemMove by default; an empty
// function restores that).
void SetSystemMoveForTesting(std::function<bool(QWindow*)> move);

} // namespace velmora
