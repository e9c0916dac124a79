// SPDX-License-Identifier: GPL-3.0-or-later
// The splash window.
#include "app/StartUnit.h"

#include "widgets/ImageEx.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {

// Image1 is a child of the form, so Qt deletes it with the form.
TStartForm::TStartForm(QWidget* parent) : QWidget(parent), Image1(new TImageEx(this)) {
    setObjectName(QStringLiteral("StartForm"));
    MakeFramelessWindow(this, Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    setFixedSize(450, 250);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetAutoSize(true);
    LoadJpgResource(Image1, QStringLiteral("StartForm"));
    // Comes after setFixedSize, so the window already has its final 450 by 250 size when it is
    // placed.
    CenterOnScreen(this);
}

TStartForm::~TStartForm() = default;

} // namespace velmora
