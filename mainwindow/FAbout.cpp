// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: its picture, close image and OK button.
#include "mainwindow/FAbout.h"

#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UKeyboard.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {

// Builds a fixed-size box from a picture and two image buttons, all laid out by hand on one panel,
// and wires their signals to small handlers. A click on the picture, the close image or the OK
// button closes the box, while a mouse press on the picture is passed on to MoveWindowOnPress.
TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent), Panel1(new QWidget(this)), Image1(new TImageEx(Panel1)),
      SMCLoseBtn(new TImageExButton(Panel1)), OKButton(new TImageExButton(Panel1)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Velmora"));
    MakeFramelessWindow(this);
    setFixedSize(490, 349);

    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Needs the fixed size set above: rect() is then 490 by 349, and the panel covers the whole
    // box.
    Panel1->setGeometry(rect());
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetAutoSize(true);
    LoadJpgResource(Image1, QStringLiteral("AboutBox"));

    SMCLoseBtn->setObjectName(QStringLiteral("SMCLoseBtn"));
    // The right edge falls at 460 + 22 = 482, which leaves 8 pixels to the border, the same as at
    // the top.
    SMCLoseBtn->setGeometry(460, 8, 22, 17);
    // The close mark stays out of the Tab order: Escape does its work.
    SMCLoseBtn->setFocusPolicy(Qt::NoFocus);
    LoadButtonPictures(SMCLoseBtn, QStringLiteral("SMCLoseBtn"));

    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(359, 252, 66, 25);
    OKButton->setCursor(Qt::PointingHandCursor);
    LoadButtonPictures(OKButton, QStringLiteral("Ok"));

    connect(Image1, &TImageEx::OnClick, this, &TAboutBox::Image1Click);
    // The lambda drops the sender and the position, since the handler needs only the button.
    connect(Image1, &TImageEx::OnMouseDown, this,
            [this](TImageEx*, Qt::MouseButton button, QPoint) { Image1MouseDown(button); });
    connect(SMCLoseBtn, &TImageEx::OnClick, this, &TAboutBox::SMCLoseBtnClick);
    connect(OKButton, &TImageEx::OnClick, this, &TAboutBox::OKButtonClick);
    SetDialogButtons(this, {OKButton}, OKButton);
    Describe(OKButton, QStringLiteral("OK"), QStringLiteral("Closes the box (Enter, Escape)"));
    Describe(SMCLoseBtn, QStringLiteral("Close"));
    Describe(Image1, QStringLiteral("About Velmora"));
    CenterOnScreen(this);
}

// Nothing to delete by hand: Qt's parent chain frees the panel with the dialog, and the picture
// and buttons with the panel.
TAboutBox::~TAboutBox() = default;

void TAboutBox::Image1Click() {
    close();
}

void TAboutBox::Image1MouseDown(Qt::MouseButton button) {
    MoveWindowOnPress(Image1, button);
}

void TAboutBox::SMCLoseBtnClick() {
    close();
}

void TAboutBox::OKButtonClick() {
    close();
}

} // namespace velmora
