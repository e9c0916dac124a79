// SPDX-License-Identifier: GPL-3.0-or-later
// TImageEx and TImageExButton: the picture controls every window of the program is built from.
#pragma once
#include <QColor>
#include <QMovie>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

namespace velmora {

// The colour of the focus mark of a picture control: the look's blue.
QColor FocusMarkColour();

// A picture control: shows one picture at its natural size, sized to it (AutoSize) or stretched
// over the control (Stretch), or an animation. Raises mouse enter and leave besides the usual
// press and click; TImageExButton's hover pictures hang on them. A control that
// takes focus (every TImageExButton, or one given a focus policy) shows a focus mark in the
// look's colours and clicks on Space, Enter and Return.
class TImageEx : public QWidget {
    Q_OBJECT
public:
    explicit TImageEx(QWidget* parent = nullptr);
    ~TImageEx() override;

    // Free number for the program's use; LoadJpgResource leaves a control whose Tag is 1 alone.
    int Tag = 0;

    const QPixmap& Picture() const { return picture_; }
    // Shows a copy of the picture (an empty one clears the control) and stops an animation.
    void SetPicture(const QPixmap& picture);
    // Shows an animation, owned by the control from now on; ratio is that of its frames.
    void SetMovie(std::unique_ptr<QMovie> movie, qreal ratio = 1.0);
    QMovie* Movie() const { return movie_.get(); }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);

    QSize sizeHint() const override;

    // The press under way no longer ends in a click (the system has taken the mouse to move
    // the window).
    void ForgetPress() { leftPressed_ = false; }

    // A click from the keyboard or an assistive tool: what a mouse click does. Nothing while
    // disabled.
    void PerformClick();

Q_SIGNALS:
    void OnMouseEnter(velmora::TImageEx* sender);
    void OnMouseLeave(velmora::TImageEx* sender);
    void OnMouseDown(velmora::TImageEx* sender, Qt::MouseButton button, QPoint pos);
    void OnClick(velmora::TImageEx* sender);

protected:
    // What happens when the mouse enters or leaves and on a click; the signal comes last.
    virtual void MouseEntered();
    virtual void MouseLeft();
    virtual void Click();

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool TakesFocus() const { return (focusPolicy() & Qt::TabFocus) != 0; }
    void FitToPicture();
    QSize NaturalSize() const;
    QPixmap Shown() const;

    QPixmap picture_;
    std::unique_ptr<QMovie> movie_;
    qreal movieRatio_ = 1.0;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool leftPressed_ = false;
};

enum class TImageState { isNormal, isMouseMove, isSelect };

// A picture button with four state pictures. The state machine runs only where the automatic
// switches are on; SetPictures (or LoadButtonPictures by name) turns it on for a hover button.
class TImageExButton : public TImageEx {
    Q_OBJECT
public:
    explicit TImageExButton(QWidget* parent = nullptr);
    ~TImageExButton() override;

    QString TagText;

    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index);
    bool AllowAllSelected() const { return allowAllSelected_; }
    void SetAllowAllSelected(bool on);
    TImageState PicState() const { return state_; }
    void SetPicState(TImageState state);

    const QPixmap& PicNormal() const { return picNormal_; }
    void SetPicNormal(const QPixmap& picture);
    const QPixmap& PicMouseMove() const { return picMouseMove_; }
    void SetPicMouseMove(const QPixmap& picture);
    const QPixmap& PicSelect() const { return picSelect_; }
    void SetPicSelect(const QPixmap& picture);
    const QPixmap& PicDisabled() const { return picDisabled_; }
    // Only stores the picture; it shows the next time the state is shown while disabled.
    void SetPicDisabled(const QPixmap& picture);

    // A hover button's pictures, given once: `normal` at rest, `hover` while the mouse is over
    // it, `disabled` (when not empty) while it is disabled; the automatic state changes go on.
    void SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& disabled = QPixmap());

    bool PicAutoChange() const { return picAutoChange_; }
    void SetPicAutoChange(bool on);
    bool ClickAutoChange() const { return clickAutoChange_; }
    void SetClickAutoChange(bool on) { clickAutoChange_ = on; }

protected:
    void MouseEntered() override;
    void MouseLeft() override;
    void Click() override;
    void changeEvent(QEvent* event) override;

private:
    void ReleaseGroup();

    int groupIndex_ = 0;
    bool allowAllSelected_ = false;
    TImageState state_ = TImageState::isNormal;
    QPixmap picNormal_;
    QPixmap picMouseMove_;
    QPixmap picSelect_;
    QPixmap picDisabled_;
    bool picAutoChange_ = false;
    bool clickAutoChange_ = false;
};

} // namespace velmora
