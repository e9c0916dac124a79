// SPDX-License-Identifier: GPL-3.0-or-later
// TChooseRoForm: the folder chooser of one side of a job.
#pragma once
#include <QDialog>
#include <QPersistentModelIndex>

class QLabel;
class QLineEdit;
class QTimer;
class QTreeView;

namespace velmora {

class TFolderSource;
class TFolderRootsModel;
class TImageEx;
class TImageExButton;

// The folder chooser: picks the local folder of one side of a job, and may make a new folder on
// the way. On OK it writes the address line into the side it was given; nothing else changes
// the side.
class TChooseRoForm : public QDialog {
    Q_OBJECT
public:
    TChooseRoForm(TFolderSource& side, QWidget* parent = nullptr);
    ~TChooseRoForm() override;

    // Set by OK; cleared whenever the dialog is shown.
    bool Accepted() const { return accepted_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void strv1Change();
    void OkButtonClick();
    void CancelButtonClick();
    void SMCLoseBtnClick();
    void MakeFolderButtonClick();
    void Image2MouseDown(Qt::MouseButton button);
    // Selects a folder in the tree, opening the tree down to it; false when it is not there.
    bool SelectFolder(const QString& path);
    // Scrolls the folder selected on showing back into sight, unless the user picked another.
    void KeepTargetInSight();

    TFolderSource& side_;
    bool accepted_ = false;
    QPersistentModelIndex scrollTarget_;
    QTimer* rescroll_;

    TImageEx* Image2;
    QLabel* Label_Address;
    QLineEdit* Edit_Address;
    QTreeView* strv1;
    TFolderRootsModel* folders_;
    TImageExButton* MakeFolderButton;
    TImageExButton* OkButton;
    TImageExButton* CancelButton;
    TImageExButton* SMCLoseBtn;
};

} // namespace velmora
