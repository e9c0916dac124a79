// SPDX-License-Identifier: GPL-3.0-or-later
// The picture controls: pictures, animations, hover and press states.
#include "widgets/ImageEx.h"

#include "widgets/UAccessibility.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmora {
namespace {

// Draws a still picture or an animation as a widget and turns mouse and key input into signals.
// Setting a picture or a movie replaces the other, and Shown gives painting and sizing the current
// image. Mouse releases and key presses both end in Click; TImageExButton changes its state in its
// own Click, MouseEntered and MouseLeft first and then calls the base versions, which emit the
// signals. Its pictures all pass through SetPicState, which also keeps one selected button per
// group.
bool IsClickKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier &&
           (key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
}

} // namespace

QColor FocusMarkColour() {
    return QColor(38, 87, 136);
}

TImageEx::TImageEx(QWidget* parent) : QWidget(parent) {
    InstallPictureAccessibility();
}

TImageEx::~TImageEx() = default;

void TImageEx::SetPicture(const QPixmap& picture) {
    // Shown prefers the movie while there is one, so it must go before a still picture can appear.
    if (movie_) {
        movie_->stop();
        movie_.reset();
    }
    picture_ = picture;
    FitToPicture();
    update();
}

// Takes ownership and deletes the earlier movie; a null movie leaves the control empty. The movie
// is not started here. `ratio` is the number of image pixels per widget unit.
void TImageEx::SetMovie(std::unique_ptr<QMovie> movie, qreal ratio) {
    picture_ = QPixmap();
    movie_ = std::move(movie);
    movieRatio_ = ratio;
    if (movie_) {
        // Frames may differ in size, so the control is fitted again at each one.
        connect(movie_.get(), &QMovie::frameChanged, this, [this] {
            FitToPicture();
            update();
        });
    }
    FitToPicture();
    update();
}

void TImageEx::SetAutoSize(bool on) {
    autoSize_ = on;
    FitToPicture();
}

void TImageEx::SetStretch(bool on) {
    stretch_ = on;
    update();
}

QPixmap TImageEx::Shown() const {
    if (!movie_)
        return picture_;
    QPixmap frame = movie_->currentPixmap();
    // QMovie's frame is given the ratio here: a frame of 64 by 64 pixels at ratio 2 takes 32 by 32
    // units.
    frame.setDevicePixelRatio(movieRatio_);
    return frame;
}

// Size in widget units, not image pixels. Without a picture it is the invalid QSize, which
// sizeHint and FitToPicture test for.
QSize TImageEx::NaturalSize() const {
    const QPixmap shown = Shown();
    return shown.isNull() ? QSize() : shown.deviceIndependentSize().toSize();
}

QSize TImageEx::sizeHint() const {
    const QSize natural = NaturalSize();
    return natural.isValid() ? natural : QWidget::sizeHint();
}

// Without a picture the control keeps its size rather than collapsing.
void TImageEx::FitToPicture() {
    const QSize natural = NaturalSize();
    if (autoSize_ && natural.isValid() && natural != size())
        resize(natural);
}

void TImageEx::MouseEntered() {
    Q_EMIT OnMouseEnter(this);
}

void TImageEx::MouseLeft() {
    Q_EMIT OnMouseLeave(this);
}

void TImageEx::Click() {
    Q_EMIT OnClick(this);
}

void TImageEx::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    MouseEntered();
}

void TImageEx::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    MouseLeft();
}

// QWidget's own handler is not called, since it would ignore the event and pass it on to the
// parent.
void TImageEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
    Q_EMIT OnMouseDown(this, event->button(), event->position().toPoint());
}

void TImageEx::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a left press and release both on the control.
    const bool click =
        leftPressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared for a release outside the control too, so that a later release cannot complete an
    // old press. This happens before Click, whose slots then find the press already over.
    if (event->button() == Qt::LeftButton)
        leftPressed_ = false;
    if (click)
        Click();
}

void TImageEx::paintEvent(QPaintEvent*) {
    const QPixmap shown = Shown();
    QPainter painter(this);
    if (!shown.isNull()) {
        if (stretch_) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect(), shown);
        } else {
            painter.drawPixmap(QPoint(0, 0), shown);
        }
    }
    if (hasFocus() && TakesFocus()) {
        // The look's blue with a light line inside, so that the mark shows on light and dark
        // pictures alike.
        // Around the picture where a layout made the control larger than its picture.
        const QRect area =
            stretch_ || shown.isNull()
                ? rect()
                : QRect(QPoint(0, 0), shown.deviceIndependentSize().toSize()).intersected(rect());
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(FocusMarkColour(), 1, Qt::SolidLine));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
        // -1. For an area 32 wide this line covers columns 0 to 31, and the inner one below
        // columns 1 to 30.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(QColor(234, 241, 248), 1, Qt::DotLine));
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
}

// The way in for key presses: unlike Click, it does nothing on a disabled control.
void TImageEx::PerformClick() {
    if (isEnabled())
        Click();
}

bool TImageEx::event(QEvent* event) {
    // A focused picture button takes its keys before any shortcut of the window (a dialog's
    // Enter goes to the focused button, not to the default one).
    if (event->type() == QEvent::ShortcutOverride && TakesFocus()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsClickKey(*key)) {
            // Accepting the override makes Qt deliver the key as an ordinary press to
            // keyPressEvent instead of firing a shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TImageEx::keyPressEvent(QKeyEvent* event) {
    if (TakesFocus() && IsClickKey(*event)) {
        // A key held down clicks once. Its repeats are still accepted, or they would travel on to
        // the parent widget.
        if (!event->isAutoRepeat())
            PerformClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TImageEx::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus mark is drawn in paintEvent, so gaining or losing focus needs a repaint.
    update();
}

void TImageEx::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// ---------------------------------------------------------------- TImageExButton

TImageExButton::TImageExButton(QWidget* parent) : TImageEx(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

TImageExButton::~TImageExButton() = default;

void TImageExButton::SetGroupIndex(int index) {
    groupIndex_ = index;
    // Applying the state again lets a selected button that joins a group release the one selected
    // there.
    SetPicState(state_);
}

void TImageExButton::SetAllowAllSelected(bool on) {
    allowAllSelected_ = on;
    SetPicState(state_);
}

void TImageExButton::SetPicNormal(const QPixmap& picture) {
    picNormal_ = picture;
    SetPicState(state_);
}

void TImageExButton::SetPicMouseMove(const QPixmap& picture) {
    picMouseMove_ = picture;
    SetPicState(state_);
}

void TImageExButton::SetPicSelect(const QPixmap& picture) {
    picSelect_ = picture;
    SetPicState(state_);
}

void TImageExButton::SetPicDisabled(const QPixmap& picture) {
    picDisabled_ = picture;
}

// Leaves picSelect_ alone: without a select picture, a selected button keeps the picture it last
// showed.
void TImageExButton::SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& disabled) {
    picNormal_ = normal;
    picMouseMove_ = hover;
    picDisabled_ = disabled;
    picAutoChange_ = true;
    // A button disabled from the start without a disabled picture shows its normal one.
    SetPicture(normal);
    SetPicState(state_);
}

void TImageExButton::SetPicAutoChange(bool on) {
    picAutoChange_ = on;
    SetPicState(state_);
}

// The state is recorded even while the button is disabled, so that changeEvent can show its
// picture once the button is enabled. A disabled button returns before ReleaseGroup and does not
// release the others.
void TImageExButton::SetPicState(TImageState state) {
    state_ = state;
    if (!isEnabled()) {
        if (!picDisabled_.isNull())
            SetPicture(picDisabled_);
        return;
    }
    const QPixmap& shown = state == TImageState::isNormal      ? picNormal_
                           : state == TImageState::isMouseMove ? picMouseMove_
                                                               : picSelect_;
    // An empty state picture leaves the shown picture as it is.
    if (!shown.isNull())
        SetPicture(shown);
    if (state == TImageState::isSelect)
        ReleaseGroup();
}

// A group is formed by buttons with the same parent and the same index above 0; 0 or less means no
// group. Buttons with allowAllSelected_ keep their selection. The nested SetPicState call passes
// isNormal, so it does not come back here.
void TImageExButton::ReleaseGroup() {
    QWidget* parent = parentWidget();
    if (!parent || groupIndex_ <= 0)
        return;
    const auto siblings = parent->findChildren<TImageExButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (TImageExButton* other : siblings) {
        if (other != this && !other->allowAllSelected_ && other->groupIndex_ == groupIndex_ &&
            other->state_ == TImageState::isSelect)
            other->SetPicState(TImageState::isNormal);
    }
}

void TImageExButton::MouseEntered() {
    // A selected button keeps its state under the pointer; without this test, hovering would undo
    // the selection.
    if (picAutoChange_ && state_ != TImageState::isSelect)
        SetPicState(TImageState::isMouseMove);
    TImageEx::MouseEntered();
}

void TImageExButton::MouseLeft() {
    if (picAutoChange_ && state_ != TImageState::isSelect)
        SetPicState(TImageState::isNormal);
    TImageEx::MouseLeft();
}

void TImageExButton::Click() {
    // A click on a selected button leaves it selected, but the signal below is still emitted. The
    // state changes first, so slots see the new one.
    if (picAutoChange_ && clickAutoChange_ && state_ != TImageState::isSelect)
        SetPicState(TImageState::isSelect);
    TImageEx::Click();
}

void TImageExButton::changeEvent(QEvent* event) {
    TImageEx::changeEvent(event);
    // Swaps in the disabled picture, or brings back the picture of the recorded state when the
    // button is enabled again.
    if (event->type() == QEvent::EnabledChange)
        SetPicState(state_);
}

} // namespace velmora
