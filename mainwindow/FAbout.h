// SPDX-License-Identifier: GPL-3.0-or-later
// TAboutBox: the About box.
#pragma once
#include <QDialog>

namespace velmora {

class TImageEx;
class TImageExButton;

// The About box: one picture that carries the whole text, a close image and an OK button.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

private:
    void Image1Click();
    void Image1MouseDown(Qt::MouseButton button);
    void SMCLoseBtnClick();
    void OKButtonClick();

    QWidget* Panel1;
    TImageEx* Image1;
    TImageExButton* SMCLoseBtn;
    TImageExButton* OKButton;
};

} // namespace velmora
