// SPDX-License-Identifier: GPL-3.0-or-later
// The folder chooser's window, its folder tree and its new-folder command.
#include "editor/UChooseRoForm.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>

#include "common/PublicFunctionUnit.h"
#include "editor/UFolderRootsModel.h"
#include "jobs/UTFolderSource.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UDialogs.h"
#include "widgets/UKeyboard.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {

// Lets the user pick, type or create a folder for one side of a job. On showing, FormShow takes
// the side's folder and SelectFolder finds it in the tree; from then on each change of the tree's
// current row is copied into the address box. The box, not the tree, is what OK writes to side_.
// The tree fills in the background, so a timer and scrollTarget_ keep the chosen row in view.
TChooseRoForm::TChooseRoForm(TFolderSource& side, QWidget* parent)
    : QDialog(parent), side_(side), Image2(new TImageEx(this)), Label_Address(new QLabel(this)),
      Edit_Address(new QLineEdit(this)), strv1(new QTreeView(this)),
      folders_(new TFolderRootsModel({QDir::rootPath(), QDir::homePath()}, this)),
      MakeFolderButton(new TImageExButton(this)), OkButton(new TImageExButton(this)),
      CancelButton(new TImageExButton(this)), SMCLoseBtn(new TImageExButton(this)) {
    setObjectName(QStringLiteral("ChooseRoForm"));
    setWindowTitle(QStringLiteral("Choose a Folder"));
    MakeFramelessWindow(this);

    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->SetAutoSize(true);
    LoadJpgResource(Image2, QStringLiteral("ChooseRoBack"));
    // The window takes its size from the picture, so this must follow the loading, and the close
    // button placed by width() further down must follow this.
    setFixedSize(Image2->size());

    Label_Address->setObjectName(QStringLiteral("Label_Address"));
    Label_Address->setText(QStringLiteral("Address"));
    QFont bold = Label_Address->font();
    bold.setBold(true);
    Label_Address->setFont(bold);
    Label_Address->setGeometry(20, 46, 66, 28);

    Edit_Address->setObjectName(QStringLiteral("Edit_Address"));
    Edit_Address->setFrame(false);
    Edit_Address->setGeometry(96, 48, 518, 24);

    strv1->setObjectName(QStringLiteral("strv1"));
    strv1->setFrameShape(QFrame::NoFrame);
    strv1->setGeometry(21, 87, 598, 294);
    strv1->setModel(folders_);
    strv1->setHeaderHidden(true);
    strv1->setIndentation(19);
    strv1->setUniformRowHeights(true);
    strv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    strv1->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette treeColours = strv1->palette();
    treeColours.setColor(QPalette::Highlight, QColor(38, 87, 136));
    treeColours.setColor(QPalette::HighlightedText, Qt::white);
    strv1->setPalette(treeColours);
    folders_->sort(0);
    // The selection model comes into being with setModel, so this connection cannot be made
    // earlier.
    connect(strv1->selectionModel(), &QItemSelectionModel::currentChanged, this, &TChooseRoForm::strv1Change);
    rescroll_ = new QTimer(this);
    rescroll_->setSingleShot(true);
    // With an interval of 0 the timer fires once control is back in the event loop, and starting
    // it again while it waits does not add a second shot. A burst of arriving rows thus costs one
    // scroll, made after the tree has handled them.
    rescroll_->setInterval(0);
    connect(rescroll_, &QTimer::timeout, this, &TChooseRoForm::KeepTargetInSight);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(folders_, signal, rescroll_, qOverload<>(&QTimer::start));
    // This signal has other parameters than the two in the loop, so its pointer cannot share their
    // list.
    connect(folders_, &QAbstractItemModel::layoutChanged, rescroll_, qOverload<>(&QTimer::start));
    connect(folders_, &TFolderRootsModel::directoryLoaded, rescroll_, qOverload<>(&QTimer::start));

    struct ButtonPlace {
        TImageExButton* button;
        const char* name;
        const char* picture;
        QRect place;
    };
    for (const ButtonPlace& b :
         {ButtonPlace{MakeFolderButton, "MakeFolderButton", "MakeFolderButton", QRect(20, 404, 138, 25)},
          ButtonPlace{OkButton, "OkButton", "Ok", QRect(472, 404, 66, 25)},
          ButtonPlace{CancelButton, "CancelButton", "Cancel", QRect(554, 404, 66, 25)}}) {
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setGeometry(b.place);
        b.button->setCursor(Qt::PointingHandCursor);
        LoadButtonPictures(b.button, QString::fromLatin1(b.picture));
    }
    SMCLoseBtn->setObjectName(QStringLiteral("SMCLoseBtn"));
    SMCLoseBtn->setGeometry(width() - 30, 8, 22, 17);
    // The close mark stays out of the Tab order: Escape does its work.
    SMCLoseBtn->setFocusPolicy(Qt::NoFocus);
    LoadButtonPictures(SMCLoseBtn, QStringLiteral("SMCLoseBtn"));

    connect(OkButton, &TImageEx::OnClick, this, &TChooseRoForm::OkButtonClick);
    connect(CancelButton, &TImageEx::OnClick, this, &TChooseRoForm::CancelButtonClick);
    connect(SMCLoseBtn, &TImageEx::OnClick, this, &TChooseRoForm::SMCLoseBtnClick);
    connect(MakeFolderButton, &TImageEx::OnClick, this, &TChooseRoForm::MakeFolderButtonClick);
    connect(Image2, &TImageEx::OnMouseDown, this,
            [this](TImageEx*, Qt::MouseButton button, QPoint) { Image2MouseDown(button); });
    SetDialogButtons(this, {OkButton}, CancelButton);
    Describe(OkButton, QStringLiteral("OK"), QStringLiteral("Takes the chosen folder (Enter)"));
    Describe(CancelButton, QStringLiteral("Cancel"), QStringLiteral("Escape"));
    Describe(MakeFolderButton, QStringLiteral("Make new folder"));
    Describe(SMCLoseBtn, QStringLiteral("Close"));
    Describe(strv1, QStringLiteral("Folders"));
    LinkLabels(this);
    setTabOrder(Edit_Address, strv1);
    setTabOrder(strv1, MakeFolderButton);
    setTabOrder(MakeFolderButton, OkButton);
    setTabOrder(OkButton, CancelButton);
    CenterOnScreen(this);
}

TChooseRoForm::~TChooseRoForm() = default;

void TChooseRoForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. Running FormShow for them would throw away what the user had chosen or typed.
    if (!event->spontaneous())
        FormShow();
}

void TChooseRoForm::FormShow() {
    accepted_ = false;
    QString path = QString::fromStdString(side_.FolerAllName);
    // A side without a folder yet starts in the user's home, opened: most folders to sync live
    // there.
    const bool home = path.isEmpty();
    if (home)
        path = QDir::homePath();
    if (!QFileInfo(path).isDir())
        return;
    // Whatever goes wrong here, the dialog shows without a selection.
    if (!SelectFolder(path))
        return;
    if (home)
        strv1->expand(strv1->currentIndex());
    // Selecting the row has already filled the box with the model's spelling of the path; this
    // puts back the side's own, for example with a closing slash.
    Edit_Address->setText(path);
    strv1->setFocus();
}

bool TChooseRoForm::SelectFolder(const QString& path) {
    const QModelIndex index = folders_->IndexForPath(path);
    if (!index.isValid())
        return false;
    // Opens the parents from the nearest one up to the root, since a row inside a closed branch
    // cannot be seen or scrolled to.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        strv1->expand(up);
    // Must be set before setCurrentIndex, which calls strv1Change at once: with the old target
    // still in place, that method would take the new row for a user's pick and clear the target.
    scrollTarget_ = index;
    strv1->setCurrentIndex(index);
    strv1->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // The folders around it are read in the background: rows coming in above it would push it
    // out of sight, so it is scrolled to again until the user picks another folder.
    rescroll_->start();
    return true;
}

void TChooseRoForm::KeepTargetInSight() {
    // The persistent index follows its row when others are inserted above it and turns invalid
    // when the row is removed. The second test leaves the view alone once another row is current.
    if (scrollTarget_.isValid() && strv1->currentIndex() == scrollTarget_)
        strv1->scrollTo(scrollTarget_, QAbstractItemView::PositionAtCenter);
}

void TChooseRoForm::strv1Change() {
    // Another row has become current, so the target is dropped and folders still loading no longer
    // pull the view back.
    if (strv1->currentIndex() != scrollTarget_)
        scrollTarget_ = QPersistentModelIndex();
    Edit_Address->setText(folders_->FilePath(strv1->currentIndex()));
}

void TChooseRoForm::OkButtonClick() {
    // Exactly as typed or selected: not trimmed, not tested.
    side_.FolerAllName = Edit_Address->text().toStdString();
    // Set whatever it was before, so a 3 left from a side over SSH does not stay with the newly
    // chosen folder.
    side_.DeviceType = 1;
    accepted_ = true;
    accept();
}

void TChooseRoForm::CancelButtonClick() {
    // Closing leaves side_ untouched and accepted_ false, as FormShow set it.
    close();
}

void TChooseRoForm::SMCLoseBtnClick() {
    close();
}

void TChooseRoForm::MakeFolderButtonClick() {
    const QString base = Edit_Address->text().trimmed();
    // Without a folder to make it in there is nothing to do: an empty base would name a folder
    // at the top of the file system, a relative one a folder wherever the program was started.
    if (base.isEmpty() || QDir::isRelativePath(base))
        return;
    const auto answer = TInputBox::Ask(this, QStringLiteral("Enter New Folder Name"),
                                       QStringLiteral("Create a new folder \n\n") + base);
    if (!answer)
        return;
    // Keeps a slash out of the name, so the answer cannot spell a path of several levels. Blank
    // names pass this check, which is why they are caught separately below, without a message.
    if (!IsValidFolderName(*answer)) {
        TMessageBox::Show(this, QStringLiteral("The name you entered does not meet the requirement!!"),
                          QStringLiteral("Velmora"), QMessageBox::Information);
        return;
    }
    if (answer->trimmed().isEmpty())
        return;
    // Avoids a doubled slash: "/" and "New" give "/New", while "/data" and "New" give "/data/New".
    // The name is joined as typed, outer blanks included.
    const QString path = base.endsWith(QLatin1Char('/')) ? base + *answer : base + QLatin1Char('/') + *answer;
    // Also creates missing parents, and succeeds when the folder already exists, which is then
    // simply selected. The result is not read here: a folder that could not be made shows up as a
    // failed SelectFolder.
    QDir().mkpath(path);
    // Asking the tree for the new folder makes it read the folder in and show it.
    if (!SelectFolder(path)) {
        ReportApplicationError(this, QStringLiteral("Cannot create the folder \"%1\".").arg(path));
        return;
    }
    Edit_Address->setText(path);
}

void TChooseRoForm::Image2MouseDown(Qt::MouseButton button) {
    MoveWindowOnPress(Image2, button);
}

} // namespace velmora
