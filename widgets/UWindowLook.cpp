// SPDX-License-Identifier: GPL-3.0-or-later
// Frameless windows, centring and the system move.
#include "widgets/UWindowLook.h"

#include "widgets/ImageEx.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

namespace velmora {
namespace {

std::function<bool(QWindow*)>& SystemMove() {
    static std::function<bool(QWindow*)> move;
    return move;
}

} // namespace

QPalette LightPalette() {
    // Every role from the two colours of the look, so that no text takes a dark desktop's light
    // colour over the look's white.
    QPalette light(QColor(240, 240, 240), Qt::white);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        light.setColor(group, QPalette::Highlight, QColor(38, 87, 136));
        light.setColor(group, QPalette::HighlightedText, Qt::white);
        light.setColor(group, QPalette::PlaceholderText, QColor(120, 120, 120));
        light.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        light.setColor(group, QPalette::ToolTipText, Qt::black);
        light.setColor(group, QPalette::Link, QColor(38, 87, 136));
    }
    return light;
}

void MakeFramelessWindow(QWidget* window, Qt::WindowFlags kind) {
    window->setWindowFlags(kind | Qt::FramelessWindowHint);
    window->setPalette(LightPalette());
    window->setAutoFillBackground(true);
}

QRect PlaceInArea(const QSize& size, const QRect& area) {
    const QSize fitted = size.boundedTo(area.size());
    return QRect(QPoint(area.x() + (area.width() - fitted.width()) / 2,
                        area.y() + (area.height() - fitted.height()) / 2),
                 fitted);
}

void MakeScrollable(QWidget* window, const QSize& shown) {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("ScrolledContent"));
    content->setFixedSize(window->size());
    // The close picture stays on the window, at its distance from the right edge, in view.
    QWidget* close = window->findChild<QWidget*>(QStringLiteral("SMCLoseBtn"), Qt::FindDirectChildrenOnly);
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child == close)
            continue;
        const QRect place = child->geometry();
        const bool hidden = child->isHidden();
        child->setParent(content);
        child->setGeometry(place);
        child->setVisible(!hidden);
    }
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("ScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    const int fromRight = close ? content->width() - close->x() : 0;
    window->setFixedSize(shown);
    scroll->setGeometry(window->rect());
    if (close) {
        close->move(shown.width() - fromRight - scroll->verticalScrollBar()->sizeHint().width(), close->y());
        close->raise();
    }
}

void CenterOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The desktop's panels stay in view; a window larger than the rest of the screen opens at
    // that size, its title and close button on the screen.
    const QRect area = screen->availableGeometry();
    const QRect place = PlaceInArea(window->size(), area);
    if (place.size() != window->size()) {
        const bool fixed = window->minimumSize() == window->maximumSize();
        if (fixed && !window->layout())
            MakeScrollable(window, place.size());
        else
            window->resize(place.size());
    }
    window->move(PlaceInArea(window->size(), area).topLeft());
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
