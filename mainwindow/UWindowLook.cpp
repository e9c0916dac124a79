// SPDX-License-Identifier: GPL-3.0-or-later
// Frameless windows, centring and the system move.
#include "mainwindow/UWindowLook.h"

#include "mainwindow/ImageEx.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace velmora {
namespace {

std::function<bool(QWindow*)>& SystemMove() {
    static std::function<bool(QWindow*)> move;
    return move;
}

} // namespace

void MakeFramelessWindow(QWidget* window, Qt::WindowFlags kind) {
    window->setWindowFlags(kind | Qt::FramelessWindowHint);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void CenterOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.x() + (area.width() - window->width()) / 2,
                 area.y() + (area.height() - window->height()) / 2);
}

bool MoveWindowOnPress(QWidget* picture, Qt::MouseButton button) {
    if (!picture || button != Qt::LeftButton)
        return false;
    QWindow* handle = picture->window()->windowHandle();
    if (!handle)
        return false;
    // The system takes the mouse for the move; nobody may hold it meanwhile.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    const bool started = SystemMove() ? SystemMove()(handle) : handle->startSystemMove();
    // The release that ends the move is no click on the picture.
    if (started) {
        if (auto* image = qobject_cast<TImageEx*>(picture))
            image->ForgetPress();
    }
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return started;
}

void SetSystemMoveForTesting(std::function<bool(QWindow*)> move) {
    SystemMove() = std::move(move);
}

} // namespace velmora
