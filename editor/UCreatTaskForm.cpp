// SPDX-License-Identifier: GPL-3.0-or-later
// The job editor's three pages: General, Filter, Scheduling.
#include "editor/UCreatTaskForm.h"

#include <algorithm>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include "base/UTrim.h"
#include "editor/UChooseRoForm.h"
#include "editor/UFolderField.h"
#include "editor/UJobFieldText.h"
#include "editor/URemoteFolders.h"
#include "editor/USecretStore.h"
#include "editor/USshSideForm.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UDialogs.h"
#include "widgets/UKeyboard.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {
namespace {

// This colour fills the window behind the background picture. SelectPage picks its caption colours
// to stay readable on tab pictures in the same shades.
const QColor kDialogColour(38, 87, 136);
const QString kTitle = QStringLiteral("Velmora");

// What an analysis reads of a job: when any of it changes, an earlier plan no longer holds.
struct TPlanFields {
    TFolderSource left;
    TFolderSource right;
    std::int32_t direction = 0;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    TFilterBounds includeBounds;
    TFilterBounds excludeBounds;
    std::int32_t emptyFolders = 0;
    std::int32_t hidden = 0;
    std::int32_t system = 0;
    bool operator==(const TPlanFields&) const = default;
};

// The braces fill TPlanFields strictly in declaration order. Include comes before exclude there,
// and hidden before system, and neighbouring members share a type, so a swapped pair would still
// compile. A member added to the struct needs its value here at the same position, or it keeps its
// default on both sides of the comparison and never shows a change.
TPlanFields PlanFieldsOf(const TSyncTask& job) {
    return {job.LFolder,           job.RFolder,          job.SyncDirection, job.IncludeFilterr,
            job.ExcludeFilterr,    job.IncludeFilter,    job.ExcludeFilter, job.ExcludeEmtpyFolder,
            job.ExcludeHiddenFile, job.ExcludeSystemFile};
}
const QString kSizeHint =
    QStringLiteral("Specify the range of the file size.  B: Byte,KB: kilobyte,MB: megabyte. ");
const QString kTimeHint =
    QStringLiteral("Select file modification time range. Time format: MM-DD-YYYY hh:mm.");
// Start text of the time fields. It fills every position of kTimeMask, so a bound that is ticked
// and left alone holds a complete date rather than blanks.
const QString kFirstTime = QStringLiteral("01-01-1980 00:00");
// Two digits, "-", two digits, "-", four required digits, blank, two digits, ":", two digits.
const QString kTimeMask = QStringLiteral("00-00-9999 00:00;_");

// Holds the replaceable chooser in a function-local static, built on first use. It returns a
// reference so that SetFolderChooserForTesting can assign through it; while it is empty,
// ChooseFolder opens the real dialog.
TCreatTaskForm::TFolderChooser& FolderChooser() {
    static TCreatTaskForm::TFolderChooser chooser;
    return chooser;
}

// Returns true only when a folder was picked, in which case side holds it. Callers that must be
// able to back out pass a copy, as Browse does. The replacement chooser, when set, takes over
// entirely and no dialog is built.
bool ChooseFolder(QWidget* parent, TFolderSource& side) {
    if (FolderChooser())
        return FolderChooser()(parent, side);
    TChooseRoForm chooser(side, parent);
    chooser.exec();
    return chooser.Accepted();
}

// Sets the object name and hands the same pointer back, typed as it came, so a control can be
// created, named and stored in one expression.
template <typename T> T* Named(T* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& caption, int x, int y, int width) {
    auto* box = Named(new QCheckBox(caption, parent), name);
    box->setGeometry(x, y, width, 22);
    return box;
}

// Returns the label so that a caller can chain a tooltip or adjust it further. The height is fixed
// at one line of 22; a caller with wrapped text has to set the geometry again, as the two job
// descriptions on the General page do.
QLabel* Label(QWidget* parent, const char* name, const QString& caption, int x, int y, int width) {
    auto* label = Named(new QLabel(caption, parent), name);
    label->setGeometry(x, y, width, 22);
    return label;
}

// Counterpart of SetFlag. A ticked box is written as exactly 1, so a field that held some other
// value IsOn accepts comes back from the dialog as 1.
std::int32_t Flag(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

void SetFlag(QCheckBox* box, std::int32_t field) {
    box->setChecked(IsOn(field));
}

// The rows of a pattern grid: the first keyed "0", further ones with an empty key.
void SetPatternRows(QTableWidget* grid, const std::vector<std::string>& patterns) {
    grid->setRowCount(0);
    const int rows = std::max<int>(1, static_cast<int>(patterns.size()));
    for (int row = 0; row < rows; ++row) {
        grid->insertRow(row);
        auto* key = new QTableWidgetItem(row == 0 ? QStringLiteral("0") : QString());
        // The key column only marks the first row, so it is not editable; the pattern in column 1
        // is.
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        grid->setItem(row, 0, key);
        const QString value =
            row < static_cast<int>(patterns.size()) ? QString::fromStdString(patterns[row]) : QString();
        grid->setItem(row, 1, new QTableWidgetItem(value));
    }
}

// A pattern still being typed (not yet confirmed with Enter) counts as written.
void CommitTypedPattern(QTableWidget* grid) {
    const QModelIndex index = grid->currentIndex();
    if (QWidget* editor = grid->indexWidget(index))
        grid->itemDelegateForIndex(index)->setModelData(editor, grid->model(), index);
}

std::vector<std::string> PatternRows(const QTableWidget* grid) {
    std::vector<std::string> patterns;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* item = grid->item(row, 1);
        // Blank rows are dropped, such as the one an empty list is shown with, so an untouched
        // grid gives an empty list again. Trimming serves only this test: a pattern with blanks
        // around it is stored exactly as typed. The order of the rows is kept.
        if (item && !item->text().trimmed().isEmpty())
            patterns.push_back(item->text().toStdString());
    }
    return patterns;
}

// Every value the dialog writes into a job, read and checked before any of it is written.
struct TJobEdits {
    std::string SyncName;
    TFolderSource LFolder;
    TFolderSource RFolder;
    // 0 is the two-way job of rb_sync; 1 and 2 are the one-way kinds, both shown as rb_backup.
    std::int32_t SyncDirection = 0;
    std::int32_t EstimateDiskSpace = 0, SaveOldFile = 0, IsDeleteFile = 0, UseTempFile = 0;
    // The row of cb_coflicts, from 0 for "Don't move" to 4 for "Keep both".
    std::int32_t Conflicts = 0;
    std::vector<std::string> ExcludeFilterr, IncludeFilterr;
    // In each of the four bounds of a group, -1 means that the bound is off, which is how an
    // unticked box is stored.
    TFilterBounds ExcludeFilter, IncludeFilter;
    std::int32_t ExcludeEmtpyFolder = 0, ExcludeSystemFile = 0, ExcludeHiddenFile = 0;
    std::int32_t StartSync = 0, StartAnalyze = 0, ConnectSync = 0, ConnectAnalyze = 0;
    std::int32_t LogoffSync = 0, LogoffAnalyze = 0, PeriodSync = 0, PeriodAnalyze = 0;
    // -1 in either one stands for a field left empty, and FillFromJob skips it when it fills the
    // spin boxes.
    std::int32_t Hours = 0, minutes = 0;

    void WriteTo(TSyncTask& job) const {
        job.SyncName = SyncName;
        // Of each side only the address, the kind and the user name are copied, member by member.
        // Assigning the whole TFolderSource would also overwrite whatever else the job's own side
        // holds with the copy taken when the dialog was shown.
        job.LFolder.FolerAllName = LFolder.FolerAllName;
        job.LFolder.DeviceType = LFolder.DeviceType;
        job.LFolder.UserName = LFolder.UserName;
        job.RFolder.FolerAllName = RFolder.FolerAllName;
        job.RFolder.DeviceType = RFolder.DeviceType;
        job.RFolder.UserName = RFolder.UserName;
        job.SyncDirection = SyncDirection;
        job.EstimateDiskSpace = EstimateDiskSpace;
        job.SaveOldFile = SaveOldFile;
        job.IsDeleteFile = IsDeleteFile;
        job.Conflicts = Conflicts;
        job.UseTempFile = UseTempFile;
        job.ExcludeFilterr = ExcludeFilterr;
        job.IncludeFilterr = IncludeFilterr;
        job.ExcludeFilter = ExcludeFilter;
        job.IncludeFilter = IncludeFilter;
        job.ExcludeEmtpyFolder = ExcludeEmtpyFolder;
        job.ExcludeSystemFile = ExcludeSystemFile;
        job.ExcludeHiddenFile = ExcludeHiddenFile;
        job.StartSync = StartSync;
        job.StartAnalyze = StartAnalyze;
        job.ConnectSync = ConnectSync;
        job.ConnectAnalyze = ConnectAnalyze;
        job.LogoffSync = LogoffSync;
        job.LogoffAnalyze = LogoffAnalyze;
        job.PeriodSync = PeriodSync;
        job.PeriodAnalyze = PeriodAnalyze;
        job.Hours = Hours;
        job.minutes = minutes;
    }
};

} // namespace

// The replacement is shared by all job editors of the process and stays until it is set again; an
// empty function brings the real dialog back.
void TCreatTaskForm::SetFolderChooserForTesting(TFolderChooser chooser) {
    FolderChooser() = std::move(chooser);
}

// Builds the window and its controls but reads no job: FormShow does that on each showing, from
// jobIndex_. A negative index means a new job, any other the job at that place in the list. The
// list is kept by reference and has to outlive the dialog.
TCreatTaskForm::TCreatTaskForm(TSyncTaskList& jobs, int jobIndex, QWidget* parent)
    : QDialog(parent), jobs_(jobs), jobIndex_(jobIndex), Image1(new TImageEx(this)),
      SMCLoseBtn(new TImageExButton(this)), Notebook1(new QStackedWidget(this)),
      OkButton(new TImageExButton(this)), applyButton(new TImageExButton(this)),
      CancelButton(new TImageExButton(this)) {
    remote_ = DefaultRemoteFolders();
    secrets_ = DefaultSecretStore();
    setObjectName(QStringLiteral("CreatTaskForm"));
    setWindowTitle(QStringLiteral("Job Settings"));
    MakeFramelessWindow(this);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kDialogColour);
    setPalette(colours);
    // The size has to be set before the picture and the close mark are placed, since both are
    // measured from it: rect() is then 570 by 550, and the mark lands at x = 570 - 30 = 540.
    setFixedSize(570, 550);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());
    Image1->SetStretch(true);
    LoadJpgResource(Image1, QStringLiteral("CreatTaskBack"));
    connect(Image1, &TImageEx::OnMouseDown, this,
            [this](TImageEx*, Qt::MouseButton button, QPoint) { MoveWindowOnPress(Image1, button); });

    SMCLoseBtn->setObjectName(QStringLiteral("SMCLoseBtn"));
    SMCLoseBtn->setGeometry(width() - 30, 8, 22, 17);
    // The close mark stays out of the Tab order: Escape does its work.
    SMCLoseBtn->setFocusPolicy(Qt::NoFocus);
    LoadButtonPictures(SMCLoseBtn, QStringLiteral("SMCLoseBtn"));
    connect(SMCLoseBtn, &TImageEx::OnClick, this, &TCreatTaskForm::SMCLoseBtnClick);

    const char* buttonNames[3] = {"select1Button", "select2Button", "select3Button"};
    const char* labelNames[3] = {"select1Label", "select2Label", "select3Label"};
    const QString captions[3] = {QStringLiteral("General"), QStringLiteral("Filter"),
                                 QStringLiteral("Scheduling")};
    // The three tabs stand side by side at x = 8, 134 and 260. Each turn also adds the matching
    // page, so tab i and page i share one index: 0 General, 1 Filter, 2 Scheduling. SelectPage(0)
    // and SelectPage(1) elsewhere count on this order.
    for (int i = 0; i < 3; ++i) {
        selectButtons_[i] = Named(new TImageExButton(this), buttonNames[i]);
        selectButtons_[i]->setGeometry(8 + 126 * i, 34, 126, 28);
        LoadJpgResource(selectButtons_[i], QStringLiteral("ieb1"));
        selectLabels_[i] = Named(new QLabel(captions[i], selectButtons_[i]), labelNames[i]);
        selectLabels_[i]->setAlignment(Qt::AlignCenter);
        selectLabels_[i]->setGeometry(0, 0, 126, 28);
        selectLabels_[i]->setAttribute(
            Qt::WA_TransparentForMouseEvents); // a click on it is one on the button
        // The index is captured by value, because the loop variable is gone by the time the tab is
        // clicked.
        connect(selectButtons_[i], &TImageEx::OnClick, this, [this, i] { SelectPage(i); });
        auto* page = new QWidget(Notebook1);
        page->setObjectName(captions[i]);
        Notebook1->addWidget(page);
    }
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(10, 68, 550, 434);
    // The pages lie on the white of the picture: white, with the look's text colours, under any
    // desktop palette.
    Notebook1->setPalette(LightPalette());
    Notebook1->setAutoFillBackground(true);
    BuildGeneralPage(Notebook1->widget(0));
    BuildFilterPage(Notebook1->widget(1));
    BuildSchedulingPage(Notebook1->widget(2));

    OkButton->setObjectName(QStringLiteral("OkButton"));
    applyButton->setObjectName(QStringLiteral("applyButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OkButton->setGeometry(404, 512, 66, 25);
    // OK and Apply lie on the same spot. FormShow shows one and hides the other: OK for a new job,
    // Apply for a stored one.
    applyButton->setGeometry(404, 512, 66, 25);
    CancelButton->setGeometry(484, 512, 66, 25);
    LoadButtonPictures(OkButton, QStringLiteral("Ok"));
    LoadButtonPictures(applyButton, QStringLiteral("apply"));
    LoadButtonPictures(CancelButton, QStringLiteral("Cancel"));
    connect(OkButton, &TImageEx::OnClick, this, &TCreatTaskForm::OkButtonClick);
    connect(applyButton, &TImageEx::OnClick, this, &TCreatTaskForm::applyButtonClick);
    connect(CancelButton, &TImageEx::OnClick, this, &TCreatTaskForm::CancelButtonClick);

    for (TImageExButton* button :
         {OkButton, applyButton, CancelButton, lbrowseButton, RFolderImage, SMCLoseBtn})
        button->setCursor(Qt::PointingHandCursor);
    CenterOnScreen(this);
    // Comes last because it touches controls of all three pages and the buttons, which all have to
    // exist by now.
    DescribeControls();
}

// Names the controls for assistive tools, sets the buttons for Enter and Escape, ties the folder
// fields to the two sides and fixes the Tab order. Both OK and Apply are given for Enter, since
// only one of them is visible at a time.
void TCreatTaskForm::DescribeControls() {
    SetDialogButtons(this, {OkButton, applyButton}, CancelButton);
    Describe(OkButton, QStringLiteral("OK"), QStringLiteral("Adds the job (Enter)"));
    Describe(applyButton, QStringLiteral("Apply"), QStringLiteral("Keeps the changes (Enter)"));
    Describe(CancelButton, QStringLiteral("Cancel"), QStringLiteral("Leaves the job as it was (Escape)"));
    Describe(SMCLoseBtn, QStringLiteral("Close"));
    Describe(lbrowseButton, QStringLiteral("Browse left folder"));
    Describe(RFolderImage, QStringLiteral("Browse right folder"));
    Describe(cb_lkind, QStringLiteral("Kind of the left side"));
    Describe(cb_rkind, QStringLiteral("Kind of the right side"));
    for (int i = 0; i < 3; ++i)
        Describe(selectButtons_[i], selectLabels_[i]->text(), QStringLiteral("Shows the page"));
    for (const TFilterGroupControls* g : {&exclude_, &include_}) {
        const QString side = g == &exclude_ ? QStringLiteral("excluded") : QStringLiteral("included");
        Describe(g->sizeMinUnit, QStringLiteral("Unit of the least size, ") + side);
        Describe(g->sizeMaxUnit, QStringLiteral("Unit of the largest size, ") + side);
        Describe(g->patterns, QStringLiteral("File name patterns, ") + side);
        Describe(g->addButton, QStringLiteral("Add a pattern, ") + side);
        Describe(g->delButton, QStringLiteral("Remove the pattern, ") + side);
    }
    for (bool left : {true, false}) {
        // A drop or a typed path makes the side a local folder, as Browse does.
        new TFolderField(
            left ? edit_lfolder : edit_rfolder,
            [this, left] { return QString::fromStdString((left ? left_ : right_).FolerAllName); },
            [this, left](const QString& folder) {
                TFolderSource& side = left ? left_ : right_;
                if (side.DeviceType == TSshSideForm::kSshDeviceType) {
                    // An SSH side that turns local has no use for its user name or password. The
                    // stored password is only marked here: KeepPasswords deletes it once the job
                    // is saved, so Cancel leaves it in place. A password typed in this session is
                    // dropped at once. Index 0 is the left side, 1 the right.
                    side.UserName.clear();
                    forgetPassword_[left ? 0 : 1] = true;
                    typedPassword_[left ? 0 : 1].clear();
                }
                side.FolerAllName = folder.toStdString();
                // Kind 1 is a local folder. The kind box is brought into line afterwards, because
                // ShowSideKind reads the kind from the side.
                side.DeviceType = 1;
                ShowSideKind(left);
            });
    }
    LinkLabels(this);
    // Focus as the eye reads: the page tabs, the page, then the buttons at the bottom.
    setTabOrder(selectButtons_[2], Notebook1);
    setTabOrder(OkButton, applyButton);
    setTabOrder(applyButton, CancelButton);
    // Typing starts in the name.
    edit_taskname->setFocus();
}

TCreatTaskForm::~TCreatTaskForm() = default;

// Creates the controls of the first page and leaves them empty; the job's values arrive later
// through FillFromJob. The handlers for the kind boxes and the Browse buttons are told by a flag
// which side they serve, so both sides share the same code.
void TCreatTaskForm::BuildGeneralPage(QWidget* page) {
    Label(page, "lb_taskname", QStringLiteral("Task Name"), 10, 10, 100);
    edit_taskname = Named(new QLineEdit(page), "edit_taskname");
    edit_taskname->setGeometry(120, 10, 300, 24);
    edit_taskname->setMaxLength(50);

    Label(page, "lb_lfolder", QStringLiteral("Left Folder"), 10, 46, 100);
    // Each side: its kind, its folder or address, and Browse.
    const auto kindBox = [this, page](const char* name, int y, bool left) {
        auto* box = Named(new QComboBox(page), name);
        // The row numbers carry meaning: SideKindChosen takes 1 as SSH, and ShowSideKind sets 0 or
        // 1.
        box->addItems({QStringLiteral("Local folder"), QStringLiteral("Folder over SSH")});
        box->setGeometry(120, y, 126, 24);
        // The activated signal comes only from a choice by the user, not from setCurrentIndex.
        // ShowSideKind can therefore correct the box without clearing a side or opening the SSH
        // dialog again. It also comes when the user picks the row already shown, which lets a
        // second choice of SSH reopen the address for editing.
        connect(box, &QComboBox::activated, this, [this, left](int kind) { SideKindChosen(left, kind); });
        return box;
    };
    cb_lkind = kindBox("cb_lkind", 46, true);
    cb_rkind = kindBox("cb_rkind", 80, false);
    edit_lfolder = Named(new QLineEdit(page), "edit_lfolder");
    edit_lfolder->setGeometry(252, 46, 198, 24);
    edit_lfolder->setReadOnly(true);
    lbrowseButton = Named(new TImageExButton(page), "lbrowseButton");
    lbrowseButton->setGeometry(460, 45, 66, 25);
    LoadButtonPictures(lbrowseButton, QStringLiteral("Browse"));
    connect(lbrowseButton, &TImageEx::OnClick, this, [this] { Browse(true); });

    Label(page, "lb_rfolder", QStringLiteral("Right Folder"), 10, 80, 100);
    edit_rfolder = Named(new QLineEdit(page), "edit_rfolder");
    edit_rfolder->setGeometry(252, 80, 198, 24);
    edit_rfolder->setReadOnly(true);
    RFolderImage = Named(new TImageExButton(page), "RFolderImage");
    RFolderImage->setGeometry(460, 79, 66, 25);
    LoadButtonPictures(RFolderImage, QStringLiteral("Browse"));
    connect(RFolderImage, &TImageEx::OnClick, this, [this] { Browse(false); });

    Label(page, "lb_syncdirect", QStringLiteral("Sync Direct"), 10, 120, 100);
    rb_sync = Named(new QRadioButton(QStringLiteral("Synchronize"), page), "rb_sync");
    rb_sync->setGeometry(120, 120, 200, 22);
    QPalette grey = page->palette();
    grey.setColor(QPalette::WindowText, QColor(110, 110, 110));
    auto* label1 =
        Label(page, "Label1",
              QStringLiteral("2-way job: use when files are changed on both sides and Quillfen will "
                             "propagate changes both ways, ensuring that files are copied in both "
                             "directions and keeping the two or more locations during "
                             "synchronization with each other."),
              140, 144, 390);
    label1->setWordWrap(true);
    label1->setGeometry(140, 144, 390, 64);
    label1->setPalette(grey);
    rb_backup = Named(new QRadioButton(QStringLiteral("Backup"), page), "rb_backup");
    rb_backup->setGeometry(120, 214, 80, 22);
    cb_syncdirect = Named(new QComboBox(page), "cb_syncdirect");
    cb_syncdirect->setGeometry(204, 213, 150, 24);
    auto* labelSync =
        Label(page, "Label_sync",
              QStringLiteral("1-way job: use to copy changed files from the Left side to Backup "
                             "folder on the Right side; it is mostly used for backup purpose."),
              140, 240, 390);
    labelSync->setWordWrap(true);
    labelSync->setGeometry(140, 240, 390, 48);
    labelSync->setPalette(grey);

    // These carry no job field: shown, but not as boxes that seem to do something.
    rb_forcedcopy = CheckBox(page, "rb_forcedcopy", QStringLiteral("Forced Copy"), 120, 296, 130);
    rb_Verified = CheckBox(page, "rb_Verified", QStringLiteral("Verified"), 260, 296, 130);
    cb_usetasktags = CheckBox(page, "cb_usetasktags", QStringLiteral("Source Read Only"), 390, 296, 150);
    for (QCheckBox* box : {rb_forcedcopy, rb_Verified, cb_usetasktags})
        box->setEnabled(false);
    cb_savepv = CheckBox(page, "cb_savepv", QStringLiteral("Save Previous Version of replace/deleted files"),
                         120, 326, 420);
    cb_savepv->setToolTip(
        QStringLiteral("The previous versions of replaced or deleted files are saved after the "
                       "synchronization."));
    cb_userTemp =
        CheckBox(page, "cb_userTemp", QStringLiteral("Safe Copy using temporary files"), 120, 352, 420);
    // Hidden, but still filled from the job and read back, so a stored UseTempFile setting
    // survives an edit. cb_estimatedisk takes the same place on the page.
    cb_userTemp->hide();
    // What the record of the last run does with deletions and with files changed on both sides.
    cb_prodelete = CheckBox(page, "cb_prodelete", QStringLiteral("Propagete Deletions"), 120, 378, 420);
    cb_prodelete->setToolTip(
        QStringLiteral("A file deleted on one side since the last run is moved into \"__Save__\" on the "
                       "other side,\r\ninstead of being copied back."));
    cb_resolveconflicts =
        Label(page, "cb_resolveconflicts", QStringLiteral("Automatically resolve conflicts"), 120, 408, 200);
    cb_coflicts = Named(new QComboBox(page), "cb_coflicts");
    cb_coflicts->setGeometry(330, 405, 150, 24);
    // The row number is what the job stores in Conflicts, so the order is part of the saved data:
    // "Left wins" is 2, for example. Further choices belong at the end, or stored jobs would
    // change their meaning.
    cb_coflicts->addItems({QStringLiteral("Don't move"), QStringLiteral("Newer wins"),
                           QStringLiteral("Left wins"), QStringLiteral("Right wins"),
                           QStringLiteral("Keep both")});
    cb_coflicts->setToolTip(
        QStringLiteral("What happens to a file changed on both sides since the last run; the version that "
                       "loses is kept in \"__Save__\"."));
    cb_estimatedisk =
        CheckBox(page, "cb_estimatedisk",
                 QStringLiteral("Do not create __Quillfen__ folder in the both sync folder"), 120, 352, 420);
    cb_estimatedisk->setToolTip(
        QStringLiteral("The tag folder is then not created in the synchronized folders."));
}

// Builds one of the two alike groups, with bounds for size and time and a grid of patterns, and
// returns the pointers to its controls. The widgets belong to the group box, and the struct only
// refers to them. The flag picks the captions, the object names and the hints.
TFilterGroupControls TCreatTaskForm::BuildFilterGroup(QWidget* page, bool exclude, int top) {
    TFilterGroupControls g;
    g.box = Named(new QGroupBox(exclude ? QStringLiteral(" Excluded") : QStringLiteral("Included"), page),
                  exclude ? "lb_exclude" : "lb_include");
    g.box->setGeometry(0, top, 550, 188);
    QWidget* b = g.box;
    // Picks the object name for the group being built, first the excluded one, then the included
    // one.
    const auto name = [exclude](const char* ex, const char* in) { return exclude ? ex : in; };

    Label(b, name("lb_exsize", "lb_insize"), QStringLiteral("File Size"), 10, 20, 125)->setToolTip(kSizeHint);
    // The three references at the end are outputs: they store the new controls in the members of g
    // named by the caller. Field and unit stay disabled until the box is ticked.
    const auto sizeRow = [&](int y, const char* boxName, const char* editName, const char* unitName,
                             const QString& caption, QCheckBox*& check, QLineEdit*& edit, QComboBox*& unit) {
        check = CheckBox(b, boxName, caption, 140, y, 170);
        check->setToolTip(kSizeHint);
        edit = Named(new QLineEdit(b), editName);
        edit->setGeometry(314, y, 50, 22);
        // With four digits at most and the validator letting only digits through, a number typed
        // here lies between 0 and 9999. The conversion in CopyControlsToJob then has just the
        // empty field to treat apart.
        edit->setMaxLength(4);
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setEnabled(false);
        unit = Named(new QComboBox(b), unitName);
        // The row is cast to TSizeUnit on saving and set from it on showing, so the rows have to
        // keep the order of that enumeration.
        unit->addItems({QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB")});
        unit->setGeometry(368, y, 60, 22);
        unit->setEnabled(false);
        // The pointers are captured by value. They are reached here through references into g,
        // which is a local and gone once the group is returned.
        connect(check, &QCheckBox::toggled, this, [edit, unit](bool on) {
            edit->setEnabled(on);
            unit->setEnabled(on);
        });
    };
    sizeRow(20, name("cb_exfilesizemin", "cb_infilesizemin"),
            name("Edit_exfilesizemin", "Edit_infilesizemin"),
            name("Edit_exfilesizemin_b", "Edit_infilesizemin_b"), QStringLiteral("Size is at least"),
            g.sizeMinBox, g.sizeMinEdit, g.sizeMinUnit);
    sizeRow(46, name("cb_filesizemax", "cb_infilesizemax"), name("Edit_exfilesizemax", "Edit_infilesizemax"),
            name("Edit_exfilesizemax_b", "Edit_infilesizemax_b"), QStringLiteral("Size is not more than"),
            g.sizeMaxBox, g.sizeMaxEdit, g.sizeMaxUnit);

    Label(b, name("lb_extime", "lb_intime"), QStringLiteral("File modification time"), 10, 74, 130)
        ->setToolTip(kTimeHint);
    const auto timeRow = [&](int y, const char* boxName, const char* editName, const QString& caption,
                             QCheckBox*& check, QLineEdit*& edit) {
        check = CheckBox(b, boxName, caption, 140, y, 170);
        check->setToolTip(kTimeHint);
        edit = Named(new QLineEdit(b), editName);
        edit->setGeometry(314, y, 130, 22);
        // The mask goes in before the text, so that the start date is laid into its positions.
        // Positions left empty show as "_" in displayText, which is the form CopyControlsToJob
        // reads and compares.
        edit->setInputMask(kTimeMask);
        edit->setText(kFirstTime);
        edit->setEnabled(false);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    };
    timeRow(74, name("cb_exfiletimemin", "cb_infiletimemin"),
            name("edit_exfiletimemin", "edit_infiletimemin"), QStringLiteral("modified after "), g.timeMinBox,
            g.timeMinEdit);
    timeRow(100, name("cb_exfiletimemax", "cb_infiletimemax"),
            name("edit_exfiletimemax", "edit_infiletimemax"), QStringLiteral("modified before"), g.timeMaxBox,
            g.timeMaxEdit);

    auto* filterLabel =
        Label(b, name("lb_exfilter", "lb_infilter"), QStringLiteral("File Name Filter"), 10, 126, 125);
    g.patterns = Named(new QTableWidget(0, 2, b), name("vedit_exclude", "vedit_include"));
    g.patterns->setGeometry(140, 128, 372, 52);
    g.patterns->horizontalHeader()->hide();
    g.patterns->verticalHeader()->hide();
    // Rows of 22 in a grid 52 high leave two patterns in view; the rest are reached with the
    // scroll bar, which is kept visible.
    g.patterns->verticalHeader()->setDefaultSectionSize(22);
    g.patterns->setColumnWidth(0, 20);
    g.patterns->setColumnWidth(1, 485);
    g.patterns->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.patterns->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g.patterns->setSelectionBehavior(QAbstractItemView::SelectRows);
    g.patterns->setSelectionMode(QAbstractItemView::SingleSelection);
    g.patterns->horizontalHeader()->setStretchLastSection(true);
    SetPatternRows(g.patterns, {});
    if (exclude) {
        const QString patternHint =
            QStringLiteral("One pattern per row, for example:\n"
                           ".tmp  every file whose name contains .tmp\n"
                           "*.txt  every file whose name ends in .txt\n"
                           "cache/*  the files directly in the folder cache of the synchronized folder");
        g.patterns->setToolTip(patternHint);
        filterLabel->setToolTip(patternHint);
    } else {
        filterLabel->setToolTip(QStringLiteral(
            "If the list has been done, the files will be synced meeting the two requirements as follows: "
            "matching the included list; mismatching the Excluded list."));
    }

    g.addButton = Named(new QToolButton(b), name("bt_addexclude", "bt_addinclude"));
    g.addButton->setText(QStringLiteral("+"));
    g.addButton->setAutoRaise(true);
    g.addButton->setGeometry(516, 128, 24, 24);
    g.delButton = Named(new QToolButton(b), name("bt_delexclude", "bt_delinclude"));
    g.delButton->setText(QStringLiteral("\u2212"));
    g.delButton->setAutoRaise(true);
    g.delButton->setGeometry(516, 154, 24, 24);
    QTableWidget* grid = g.patterns;
    // Adds an empty row at the end and moves to its pattern cell, ready for typing. The key stays
    // empty, since only the first row carries "0". Rows left blank do no harm, as PatternRows
    // skips them.
    connect(g.addButton, &QToolButton::clicked, this, [grid] {
        const int row = grid->rowCount();
        grid->insertRow(row);
        auto* key = new QTableWidgetItem(QString());
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        grid->setItem(row, 0, key);
        grid->setItem(row, 1, new QTableWidgetItem(QString()));
        grid->setCurrentCell(row, 1);
    });
    connect(g.delButton, &QToolButton::clicked, this, [grid] {
        // A grid with no current cell gives -1, and then nothing is removed.
        const int row = grid->currentRow();
        if (row < 0)
            return;
        // The grid keeps its first row, keyed "0": removing it only empties it.
        if (grid->rowCount() == 1)
            grid->item(0, 1)->setText(QString());
        else
            grid->removeRow(row);
        // When the first of several rows is removed, the next one moves up with an empty key, so
        // the mark "0" is written again. With the rows a, b, c, removing a leaves b keyed "0" and
        // then c.
        if (grid->item(0, 0))
            grid->item(0, 0)->setText(QStringLiteral("0"));
    });
    return g;
}

// The groups are 188 high, so the second one, at 192, starts 4 below the end of the first.
void TCreatTaskForm::BuildFilterPage(QWidget* page) {
    exclude_ = BuildFilterGroup(page, true, 0);
    include_ = BuildFilterGroup(page, false, 192);
    cb_excludeempty =
        CheckBox(page, "cb_excludeempty", QStringLiteral("Exclude empty folders"), 10, 386, 300);
    cb_excludeempty->setToolTip(
        QStringLiteral("The empty folders will be excluded if you have clicked this option."));
    // Hidden at the place where cb_excludesystem now stands. Its value still travels from the job
    // and back, so editing a job does not lose the setting.
    cb_excludeempty->hide();
    cb_excludesystem =
        CheckBox(page, "cb_excludesystem", QStringLiteral("Exclude System files and folders"), 10, 386, 300);
    cb_excludehidden =
        CheckBox(page, "cb_excludehidden", QStringLiteral("Exclude Hidden files and folders"), 10, 410, 300);
    cb_excludehidden->setToolTip(QStringLiteral("All Hidden files and folders will be excluded."));
}

// Each automatic action comes as a pair, synchronize on the left and analyze on the right. One
// period in hours and minutes serves both periodic boxes.
void TCreatTaskForm::BuildSchedulingPage(QWidget* page) {
    auto* group = Named(new QGroupBox(QStringLiteral("Auto condiction"), page), "gb_atuocondition");
    group->setGeometry(0, 0, 550, 220);
    cb_syncitstart = CheckBox(group, "cb_syncitstart", QStringLiteral("Sync On Quillfen start"), 20, 26, 250);
    cb_anaitstart =
        CheckBox(group, "cb_anaitstart", QStringLiteral("Analyze On Quillfen start"), 280, 26, 250);
    cb_syncconn = CheckBox(group, "cb_syncconn", QStringLiteral("Sync On Floders Connect"), 20, 56, 250);
    cb_anaconn = CheckBox(group, "cb_anaconn", QStringLiteral("Analyze On  Floders Connect"), 280, 56, 250);
    cb_synclogoff =
        CheckBox(group, "cb_synclogoff", QStringLiteral("PC Shut Down After Synching"), 20, 86, 250);
    cb_anslogoff =
        CheckBox(group, "cb_anslogoff", QStringLiteral("PC Shut Down After Analyzing"), 280, 86, 250);
    cb_syncperiod = CheckBox(group, "cb_syncperiod", QStringLiteral("Sync On Periodically"), 20, 116, 250);
    cb_anaperiod =
        CheckBox(group, "cb_anaperiod", QStringLiteral("Analyze On   Periodically"), 280, 116, 250);

    Label(group, "lb_every", QStringLiteral("Every"), 40, 152, 50);
    edit_hours = Named(new QSpinBox(group), "edit_hours");
    edit_hours->setGeometry(92, 150, 64, 26);
    edit_hours->setRange(0, 999); // three digits
    // A period of 2 hours and 0 minutes is offered until the job's own numbers replace it.
    edit_hours->setValue(2);
    Label(group, "lb_hours", QStringLiteral("Hours"), 162, 152, 50);
    edit_minutes = Named(new QSpinBox(group), "edit_minutes");
    edit_minutes->setGeometry(216, 150, 56, 26);
    edit_minutes->setRange(0, 59);
    edit_minutes->setValue(0);
    Label(group, "lb_Minutes", QStringLiteral("Minutes"), 278, 152, 70);

    cb_synctaskscheduler =
        CheckBox(group, "cb_synctaskscheduler", QStringLiteral("Sync On Task Scheduler"), 20, 186, 250);
    cb_anataskschedule = CheckBox(group, "cb_anataskschedule",
                                  QStringLiteral(" Analyze by using Task Scheduler"), 280, 186, 250);
    bt_taskconfig = Named(new QToolButton(group), "bt_taskconfig");
    bt_taskconfig->setText(QStringLiteral("Config..."));
    bt_taskconfig->setEnabled(false);
    for (QWidget* hidden : {static_cast<QWidget*>(cb_synctaskscheduler),
                            static_cast<QWidget*>(cb_anataskschedule), static_cast<QWidget*>(bt_taskconfig)})
        hidden->hide();

    // The toggled signal also comes when code changes a box, so ticking one box from a handler
    // runs the handler of the other. Connecting at the end means that every control those handlers
    // touch already exists.
    connect(cb_anaperiod, &QCheckBox::toggled, this, &TCreatTaskForm::cb_anaperiodClick);
    connect(cb_syncperiod, &QCheckBox::toggled, this, &TCreatTaskForm::cb_syncperiodClick);
    connect(cb_synctaskscheduler, &QCheckBox::toggled, this, &TCreatTaskForm::cb_synctaskschedulerClick);
    connect(cb_anataskschedule, &QCheckBox::toggled, this, &TCreatTaskForm::cb_anataskscheduleClick);
}

// A spontaneous show event comes from the window system, for example when a minimized window is
// restored. Filling the form then would throw away what the user has typed, so only a show made by
// the program itself resets it.
void TCreatTaskForm::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

// Prepares the dialog for a new or a stored job, according to jobIndex_, and opens it on the
// General page. Clearing accepted_ and planOutdated_ first keeps the outcome of an earlier showing
// from being taken for that of this one.
void TCreatTaskForm::FormShow() {
    accepted_ = false;
    planOutdated_ = false;
    if (jobIndex_ < 0) {
        // The new job is made once only. If the dialog is shown again, the same job and the values
        // in the controls are still there.
        if (!job_) {
            job_ = std::make_shared<TSyncTask>();
            job_->LFolder.DeviceType = 1;
            job_->RFolder.DeviceType = 1;
            job_->ListState = 2;
            // The sides are edited in left_ and right_, not in the job, so that Cancel has nothing
            // to undo. Both start out as local folders without an address.
            left_ = job_->LFolder;
            right_ = job_->RFolder;
            rb_sync->setChecked(true);
        }
        OkButton->show();
        applyButton->hide();
    } else {
        // A stored job is fetched and shown afresh each time, which drops edits that were
        // cancelled before. If the list gives none, the form stays unfilled and applyButtonClick
        // does nothing.
        job_ = jobs_.GetSyncTask(jobIndex_);
        OkButton->hide();
        applyButton->show();
        // The name of a stored job is fixed here. The keys of its passwords are built from that
        // name, as SecretKey shows in OpenSshSide and KeepPasswords.
        edit_taskname->setEnabled(false);
        if (job_)
            FillFromJob(*job_);
    }
    SelectPage(0);
}

// Brings every value of the job into the controls; CopyControlsToJob is the way back. What a
// control cannot show exactly is kept beside it, in shownDirection_ and shown_, so that saving
// without a change does not alter the job.
void TCreatTaskForm::FillFromJob(const TSyncTask& job) {
    left_ = job.LFolder;
    right_ = job.RFolder;
    edit_taskname->setText(QString::fromStdString(job.SyncName));
    edit_lfolder->setText(QString::fromStdString(job.LFolder.FolerAllName));
    edit_rfolder->setText(QString::fromStdString(job.RFolder.FolerAllName));
    // Setting the text leaves the cursor at the end, which would scroll a long address; position 0
    // brings its beginning into view.
    edit_lfolder->setCursorPosition(0);
    edit_rfolder->setCursorPosition(0);
    // A long address does not fit: the whole of it shows under the mouse.
    edit_lfolder->setToolTip(edit_lfolder->text());
    edit_rfolder->setToolTip(edit_rfolder->text());
    // ShowSideKind reads left_ and right_, so it can only run after they have been set above.
    ShowSideKind(true);
    ShowSideKind(false);
    // The page has a single radio button for both one-way kinds, so the exact number is remembered
    // for saving.
    shownDirection_ = job.SyncDirection;
    (job.SyncDirection != 0 ? rb_backup : rb_sync)->setChecked(true);
    SetFlag(cb_estimatedisk, job.EstimateDiskSpace);
    SetFlag(cb_savepv, job.SaveOldFile);
    SetFlag(cb_prodelete, job.IsDeleteFile);
    // An unknown choice counts as "Don't move", as the analysis reads it.
    cb_coflicts->setCurrentIndex(job.Conflicts >= 0 && job.Conflicts < cb_coflicts->count() ? job.Conflicts
                                                                                            : 0);
    SetFlag(cb_userTemp, job.UseTempFile);
    // The last argument is the first of four places in shown_: the excluded group uses 0 to 3, the
    // included one 4 to 7. CopyControlsToJob passes the same starts.
    FillFilterGroup(exclude_, job.ExcludeFilterr, job.ExcludeFilter.FileSizeMin,
                    job.ExcludeFilter.FileSizeMax, job.ExcludeFilter.FileTimeMin,
                    job.ExcludeFilter.FileTimeMax, 0);
    FillFilterGroup(include_, job.IncludeFilterr, job.IncludeFilter.FileSizeMin,
                    job.IncludeFilter.FileSizeMax, job.IncludeFilter.FileTimeMin,
                    job.IncludeFilter.FileTimeMax, 4);
    SetFlag(cb_excludeempty, job.ExcludeEmtpyFolder);
    SetFlag(cb_excludesystem, job.ExcludeSystemFile);
    SetFlag(cb_excludehidden, job.ExcludeHiddenFile);
    SetFlag(cb_syncitstart, job.StartSync);
    SetFlag(cb_anaitstart, job.StartAnalyze);
    SetFlag(cb_syncconn, job.ConnectSync);
    SetFlag(cb_anaconn, job.ConnectAnalyze);
    SetFlag(cb_synclogoff, job.LogoffSync);
    SetFlag(cb_anslogoff, job.LogoffAnalyze);
    // The enabling rules run as these change; the numbers come last so that they survive the
    // reset that unchecking the periodic analysis performs.
    SetFlag(cb_syncperiod, job.PeriodSync);
    // The handler is called by hand as well, because toggled does not come when the box already
    // had the state being set. Without the call, cb_anaperiod could be left enabled or disabled
    // wrongly.
    cb_syncperiodClick();
    SetFlag(cb_anaperiod, job.PeriodAnalyze);
    cb_anaperiodClick();
    // -1 means no number, and the spin box then keeps what it shows. Other values are held to the
    // range of the box, so 1200 hours would show as 999.
    if (job.Hours != -1)
        edit_hours->setValue(job.Hours);
    if (job.minutes != -1)
        edit_minutes->setValue(job.minutes);
}

// Shows the patterns and four bounds of a group and notes in shown_ what was shown for each. From
// firstBound on, the places are least size, largest size, earliest time, latest time. For the
// included group, which starts at 4, the latest time is in place 7.
void TCreatTaskForm::FillFilterGroup(TFilterGroupControls& group, const std::vector<std::string>& patterns,
                                     std::int64_t sizeMin, std::int64_t sizeMax, std::int32_t timeMin,
                                     std::int32_t timeMax, int firstBound) {
    SetPatternRows(group.patterns, patterns);
    const auto showSize = [this](int slot, std::int64_t value, QCheckBox* box, QLineEdit* edit,
                                 QComboBox* unit) {
        box->setChecked(value != -1);
        // Noted before the early return, so that an unset bound replaces what an earlier showing
        // left in this place. With the value -1, saving does not take the typed text for an
        // unchanged one.
        shown_[slot] = {value, {}, 0};
        if (value == -1)
            return;
        const TSizeText text = SizeToText(value);
        edit->setText(QString::number(text.number));
        unit->setCurrentIndex(static_cast<int>(text.unit));
        // The text is read back from the field rather than taken from the number, since the field
        // holds four characters at most: 12345 would stand there as 1234. Comparing with what is
        // really shown lets the exact stored value be recognised as untouched.
        shown_[slot] = {value, edit->text(), unit->currentIndex()};
    };
    const auto showTime = [this](int slot, std::int32_t value, QCheckBox* box, QLineEdit* edit) {
        box->setChecked(value != -1);
        shown_[slot] = {value, {}, 0};
        if (value == -1)
            return;
        edit->setText(PackedTimeToText(value));
        // displayText is noted because saving compares the same form. text() would leave out the
        // blank marks of the mask.
        shown_[slot] = {value, edit->displayText(), 0};
    };
    showSize(firstBound, sizeMin, group.sizeMinBox, group.sizeMinEdit, group.sizeMinUnit);
    showSize(firstBound + 1, sizeMax, group.sizeMaxBox, group.sizeMaxEdit, group.sizeMaxUnit);
    showTime(firstBound + 2, timeMin, group.timeMinBox, group.timeMinEdit);
    showTime(firstBound + 3, timeMax, group.timeMaxBox, group.timeMaxEdit);
}

// Reads all controls into a TJobEdits, checks the bounds and writes the job only if they hold. On
// false the job is untouched, the user has been told, and the Filter page is open with the faulty
// field in focus.
bool TCreatTaskForm::CopyControlsToJob(TSyncTask& job) {
    TJobEdits e;
    e.SyncName = edit_taskname->text().toStdString();
    e.LFolder = left_;
    e.RFolder = right_;
    // A one-way job keeps the kind it had unless the user picks the direction anew.
    if (rb_sync->isChecked())
        e.SyncDirection = 0;
    else
        e.SyncDirection = shownDirection_ == 1 ? 1 : 2;
    e.EstimateDiskSpace = Flag(cb_estimatedisk);
    e.SaveOldFile = Flag(cb_savepv);
    e.IsDeleteFile = Flag(cb_prodelete);
    e.Conflicts = cb_coflicts->currentIndex();
    e.UseTempFile = Flag(cb_userTemp);

    // Shared by the lambdas below. The first bad bound clears it, and the ones after it return at
    // once, so the user gets one message and the focus stays on the first bad field.
    bool boundsValid = true;
    // Gives the bound in bytes, or -1 when its box is unticked. A ticked box with an empty field
    // keeps the job's present bound. The -1 returned after a refusal is never stored, because the
    // whole set of edits is then discarded.
    const auto size = [this, &boundsValid](int slot, std::int64_t current, const QCheckBox* box,
                                           QLineEdit* edit, const QComboBox* unit) -> std::int64_t {
        if (!box->isChecked() || !boundsValid)
            return -1;
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            return current;
        const TShownBound& shown = shown_[slot];
        // An untouched bound returns the stored number of bytes and not a conversion of the text,
        // which may be shortened or rounded. The unit has to match too: 5 KB changed to 5 MB has
        // the same text but is a new bound.
        if (shown.value != -1 && text == shown.text && unit->currentIndex() == shown.unit)
            return shown.value;
        // The product is worked out in 64 bits, so even the largest entry, 9999 MB, does not
        // overflow before it is compared. With units in steps of 1024, 2048 MB is 2147483648, one
        // more than the limit, while 2047 MB still fits.
        const std::int64_t bytes =
            SizeFromText(text.toLongLong(), static_cast<TSizeUnit>(unit->currentIndex()));
        // The job list keeps a size bound as a 32-bit number.
        if (bytes <= std::numeric_limits<std::int32_t>::max())
            return bytes;
        boundsValid = false;
        // The page is switched first, since a field on a page that is not showing cannot take the
        // focus visibly.
        SelectPage(1);
        edit->setFocus();
        TMessageBox::Show(this,
                          QStringLiteral("\"%1 %2\" is too large. A size bound can be at most 2047 MB.")
                              .arg(text, unit->currentText()),
                          kTitle, QMessageBox::Warning);
        return -1;
    };
    const auto time = [this, &boundsValid](int slot, const QCheckBox* box, QLineEdit* edit) -> std::int32_t {
        if (!box->isChecked() || !boundsValid)
            return -1;
        const TShownBound& shown = shown_[slot];
        // The text goes no finer than minutes. Returning the stored value for an untouched field
        // keeps any finer part it may have, which a conversion from the text could not restore.
        if (shown.value != -1 && edit->displayText() == shown.text)
            return static_cast<std::int32_t>(shown.value);
        // An incomplete entry still has "_" in its displayText, so the conversion sees the gap. No
        // result means the text is not a valid time, and the user is told below.
        if (const auto packed = PackedTimeFromText(edit->displayText()))
            return *packed;
        boundsValid = false;
        SelectPage(1);
        edit->setFocus();
        TMessageBox::Show(
            this,
            QStringLiteral("\"%1\" is not a valid date and time. Time format: MM-DD-YYYY hh:mm.")
                .arg(edit->displayText()),
            kTitle, QMessageBox::Warning);
        return -1;
    };
    const auto group = [&](int first, const TFilterGroupControls& g, const TFilterBounds& current,
                           TFilterBounds& bounds, std::vector<std::string>& patterns) {
        // Typed text has to reach the table before the rows are read, or the pattern being edited
        // would be missing from the saved list.
        CommitTypedPattern(g.patterns);
        patterns = PatternRows(g.patterns);
        bounds.FileSizeMin = size(first, current.FileSizeMin, g.sizeMinBox, g.sizeMinEdit, g.sizeMinUnit);
        bounds.FileSizeMax = size(first + 1, current.FileSizeMax, g.sizeMaxBox, g.sizeMaxEdit, g.sizeMaxUnit);
        bounds.FileTimeMin = time(first + 2, g.timeMinBox, g.timeMinEdit);
        bounds.FileTimeMax = time(first + 3, g.timeMaxBox, g.timeMaxEdit);
    };
    group(0, exclude_, job.ExcludeFilter, e.ExcludeFilter, e.ExcludeFilterr);
    group(4, include_, job.IncludeFilter, e.IncludeFilter, e.IncludeFilterr);
    // Nothing has been written to the job up to here, so leaving now undoes nothing.
    if (!boundsValid)
        return false;

    e.ExcludeEmtpyFolder = Flag(cb_excludeempty);
    e.ExcludeSystemFile = Flag(cb_excludesystem);
    e.ExcludeHiddenFile = Flag(cb_excludehidden);
    e.StartSync = Flag(cb_syncitstart);
    e.StartAnalyze = Flag(cb_anaitstart);
    e.ConnectSync = Flag(cb_syncconn);
    e.ConnectAnalyze = Flag(cb_anaconn);
    e.LogoffSync = Flag(cb_synclogoff);
    e.LogoffAnalyze = Flag(cb_anslogoff);
    e.PeriodSync = Flag(cb_syncperiod);
    e.PeriodAnalyze = Flag(cb_anaperiod);
    // An emptied field is told apart by its text, because value() still returns a number then; it
    // is stored as -1, which is not the same as 0.
    e.Hours = edit_hours->cleanText().isEmpty() ? -1 : edit_hours->value();
    e.minutes = edit_minutes->cleanText().isEmpty() ? -1 : edit_minutes->value();
    e.WriteTo(job);
    return true;
}

// Adds a new job; for a stored one it does nothing. The checks run in order: name, folders,
// bounds. The first that fails shows its message and leaves the dialog open, with the list
// unchanged. The job joins the list only after all its values are in it, and the passwords follow,
// since their keys need the final name.
void TCreatTaskForm::OkButtonClick() {
    if (!job_ || jobIndex_ >= 0)
        return;
    const QString name = edit_taskname->text();
    QString refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("Please enter a name for the new job!");
    else if (TrimBlanks(name.toStdString()).empty())
        refusal = QStringLiteral("The Job name is only blanks, please enter a name for the new job!");
    else if (jobs_.SyncTaskNameExists(name.toStdString()))
        refusal = QStringLiteral("The Job name exists, please rename the new job!");
    if (!refusal.isEmpty()) {
        TMessageBox::Show(this, refusal, kTitle, QMessageBox::NoIcon);
        SelectPage(0);
        edit_taskname->setFocus();
        return;
    }
    if (!FoldersChosen())
        return;
    if (!CopyControlsToJob(*job_))
        return;
    job_->AddToTaskList(jobs_);
    KeepPasswords(QString::fromStdString(job_->SyncName));
    accepted_ = true;
    accept();
}

// Writes the changes into the stored job, which is the object fetched from the list, so nothing
// has to be added again. A running job is refused before anything is touched.
void TCreatTaskForm::applyButtonClick() {
    if (!job_ || jobIndex_ < 0)
        return;
    // The run's worker reads the job while it runs; a periodic run may have begun since opening.
    if (busy_ && busy_()) {
        TMessageBox::Show(
            this,
            QStringLiteral("The job \"%1\" is running. Wait for it to end, or cancel it, before "
                           "applying your changes.")
                .arg(QString::fromStdString(job_->SyncName)),
            kTitle, QMessageBox::Information);
        return;
    }
    // Taken before the controls are copied, since the job is overwritten in place. Comparing
    // afterwards shows whether an earlier plan still holds: a changed period leaves planOutdated_
    // false, while a new exclude pattern or another folder sets it.
    const TPlanFields before = PlanFieldsOf(*job_);
    if (!CopyControlsToJob(*job_))
        return;
    planOutdated_ = !(PlanFieldsOf(*job_) == before);
    KeepPasswords(QString::fromStdString(job_->SyncName));
    accepted_ = true;
    accept();
}

// Blanks alone do not count as a folder. The message names the side that is missing, or both, and
// the General page is opened, where the folders are chosen.
bool TCreatTaskForm::FoldersChosen() {
    // A new job without both folders could never be analysed.
    const bool left = !TrimBlanks(left_.FolerAllName).empty();
    const bool right = !TrimBlanks(right_.FolerAllName).empty();
    if (left && right)
        return true;
    TMessageBox::Show(this,
                      !left && !right ? QStringLiteral("Please choose the left and right folders of the job!")
                      : !left         ? QStringLiteral("Please choose the left folder of the job!")
                                      : QStringLiteral("Please choose the right folder of the job!"),
                      kTitle, QMessageBox::NoIcon);
    SelectPage(0);
    return false;
}

// Nothing needs restoring: the edits live in the controls, left_, right_ and the password arrays,
// while job, list and secret store are written only by OK and Apply. accepted_ is still false from
// FormShow.
void TCreatTaskForm::CancelButtonClick() {
    reject();
}

void TCreatTaskForm::SMCLoseBtnClick() {
    reject();
}

// Shows a page and redraws all three tabs, the chosen one with the picture "ieb2" and a white
// caption. It expects 0 to 2 and may be called for the page already showing.
void TCreatTaskForm::SelectPage(int page) {
    Notebook1->setCurrentIndex(page);
    for (int i = 0; i < 3; ++i) {
        LoadJpgResource(selectButtons_[i], i == page ? QStringLiteral("ieb2") : QStringLiteral("ieb1"));
        QPalette colours = selectLabels_[i]->palette();
        // Both tab pictures are drawn in shades of the dialog colour: light captions on both.
        colours.setColor(QPalette::WindowText, i == page ? QColor(Qt::white) : QColor(234, 241, 248));
        selectLabels_[i]->setPalette(colours);
    }
}

// Opens the chooser that suits the kind of the side: the SSH form for a remote one, the folder
// dialog for kind 1. A side of some other kind is left alone, as neither of the two can edit it.
void TCreatTaskForm::Browse(bool left) {
    TFolderSource& side = left ? left_ : right_;
    if (side.DeviceType == TSshSideForm::kSshDeviceType) {
        OpenSshSide(left);
        return;
    }
    if (side.DeviceType != 1)
        return;
    // The chooser works on a copy, so that the dialog's Cancel still leaves the job as it was.
    TFolderSource picked = side;
    if (!ChooseFolder(this, picked))
        return;
    side = picked;
    (left ? edit_lfolder : edit_rfolder)->setText(QString::fromStdString(side.FolerAllName));
}

// Sets the kind box from the side, never the reverse. Every kind but SSH shows as "Local folder".
void TCreatTaskForm::ShowSideKind(bool left) {
    const TFolderSource& side = left ? left_ : right_;
    (left ? cb_lkind : cb_rkind)->setCurrentIndex(side.DeviceType == TSshSideForm::kSshDeviceType ? 1 : 0);
}

// Choosing SSH changes nothing yet: the side becomes remote only when the SSH form is accepted,
// and until then the present folder is kept. Choosing local on a side that is already local also
// leaves its folder alone.
void TCreatTaskForm::SideKindChosen(bool left, int kind) {
    TFolderSource& side = left ? left_ : right_;
    const bool ssh = side.DeviceType == TSshSideForm::kSshDeviceType;
    if (kind == 1) {
        OpenSshSide(left);
        return;
    }
    if (!ssh)
        return;
    // An address is no local folder: the user picks one anew.
    side.DeviceType = 1;
    side.FolerAllName.clear();
    side.UserName.clear();
    // The deletion is only requested here and carried out by KeepPasswords on saving, so
    // cancelling the editor keeps the stored password.
    forgetPassword_[left ? 0 : 1] = true;
    typedPassword_[left ? 0 : 1].clear();
    (left ? edit_lfolder : edit_rfolder)->clear();
}

// Opens the SSH form for a side and returns at once; the result arrives in the handler of
// finished. Only an accepted form changes the side, its field and its password.
void TCreatTaskForm::OpenSshSide(bool left) {
    const TFolderSource& side = left ? left_ : right_;
    // A stored job may have a password kept for the side; a new one has none yet.
    const QString key =
        jobIndex_ >= 0 && job_ ? SecretKey(QString::fromStdString(job_->SyncName), left) : QString();
    auto* form = new TSshSideForm(side, remote_, secrets_, key, this);
    // The form frees itself after closing. That deletion waits for the event loop, so the handler
    // of finished can still read Side and TypedPassword.
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &QDialog::finished, this, [this, form, left](int result) {
        if (result == QDialog::Accepted) {
            TFolderSource& chosen = left ? left_ : right_;
            chosen = form->Side();
            const int i = left ? 0 : 1;
            // An empty password means that none was typed, so an earlier one stays as it is. A
            // typed one withdraws a pending deletion, because it will replace what is stored.
            if (!form->TypedPassword().isEmpty()) {
                typedPassword_[i] = form->TypedPassword();
                forgetPassword_[i] = false;
            }
            QLineEdit* edit = left ? edit_lfolder : edit_rfolder;
            edit->setText(QString::fromStdString(chosen.FolerAllName));
            edit->setCursorPosition(0);
            edit->setToolTip(edit->text());
        }
        // Runs after a cancelled form too: the user's choice has already put the box on SSH, and
        // this sets it back to the kind the side really has.
        ShowSideKind(left);
    });
    form->open();
}

// Carries out the password changes gathered while editing, once the job is saved under jobName.
// For each side it writes a newly typed password if the side is still SSH, or else deletes the
// stored one if that was asked for; otherwise the store is not touched. Switching from SSH to
// local, for example, ends in a deletion.
void TCreatTaskForm::KeepPasswords(const QString& jobName) {
    if (!secrets_)
        return;
    // The editor has closed when the store answers: a failure gets a box of its own.
    const auto reportFailure = [](QString error) {
        if (!error.isEmpty())
            TMessageBox::Show(
                nullptr,
                QStringLiteral("The password could not be kept in the desktop's secret store: %1").arg(error),
                kTitle, QMessageBox::Warning);
    };
    for (bool left : {true, false}) {
        const int i = left ? 0 : 1;
        const TFolderSource& side = left ? left_ : right_;
        const QString key = SecretKey(jobName, left);
        if (side.DeviceType == TSshSideForm::kSshDeviceType && !typedPassword_[i].isEmpty())
            secrets_->WritePassword(key, typedPassword_[i], reportFailure);
        else if (forgetPassword_[i])
            secrets_->DeletePassword(key, reportFailure);
        // Typed passwords are not held longer than needed, and with the marks cleared a later save
        // does not repeat the same change.
        typedPassword_[i].clear();
        forgetPassword_[i] = false;
    }
}

// Periodic synchronizing includes periodic analysis, so ticking it ticks the other box and locks
// it. Unticking it only unlocks the other box, which stays ticked until the user clears it.
void TCreatTaskForm::cb_syncperiodClick() {
    if (cb_syncperiod->isChecked())
        cb_anaperiod->setChecked(true);
    cb_anaperiod->setEnabled(!cb_syncperiod->isChecked());
}

void TCreatTaskForm::cb_anaperiodClick() {
    const bool on = cb_anaperiod->isChecked();
    edit_hours->setEnabled(on);
    // Unticked, the numbers stay as they were: ticking again brings the same period back.
    edit_minutes->setEnabled(on);
}

// Follows the same rule as the periodic pair: synchronizing ticks and locks the analysis box, and
// the handler of that box in turn enables the configuration button.
void TCreatTaskForm::cb_synctaskschedulerClick() {
    if (cb_synctaskscheduler->isChecked())
        cb_anataskschedule->setChecked(true);
    cb_anataskschedule->setEnabled(!cb_synctaskscheduler->isChecked());
}

void TCreatTaskForm::cb_anataskscheduleClick() {
    bt_taskconfig->setEnabled(cb_anataskschedule->isChecked());
}

} // namespace velmora
