// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: its two pages, Apply, the update check, Add, Remove and Clear All.
#include "scheduling/UOptionFrm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTreeWidget>

#include "common/PublicFunctionUnit.h"
#include "common/UUpdateSettings.h"
#include "platform/UInstallation.h"
#include "scheduling/ScheduleManagerUnit.h"
#include "scheduling/ScheduleTaskUnit.h"
#include "scheduling/UAutostartEntry.h"
#include "update/UDM.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UDialogs.h"
#include "widgets/UKeyboard.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {

namespace {

// Builds the two-page options dialog and carries out its buttons. A show started by the program
// goes through FormShow to the first page, and each switch to a page reads its contents afresh
// from the settings and autostart entry or from the schedules. The check boxes take effect only in
// ApplyBtnClick, which saves them and closes the dialog, while adding and removing schedules acts
// at once and then refills the list. The two runner functions hold replaceable process-wide
// callbacks that, when set, take the place of exec().
std::function<void(TScheduleManagerForm&)>& EditorRunner() {
    static std::function<void(TScheduleManagerForm&)> runner;
    return runner;
}

const QString kCaption = QStringLiteral("Velmora");

} // namespace

// Returns a reference to one process-wide function, built on first use, so SetRunnerForTesting and
// ShowOptionsDialog work on the same object. An empty function means the normal modal showing.
static std::function<void(TOptionFrm&)>& DialogRunner() {
    static std::function<void(TOptionFrm&)> runner;
    return runner;
}

// The runner stays in force for each later ShowOptionsDialog call until another one, or an empty
// function, is set.
void TOptionFrm::SetRunnerForTesting(std::function<void(TOptionFrm&)> runner) {
    DialogRunner() = std::move(runner);
}

void TOptionFrm::SetScheduleEditorRunnerForTesting(std::function<void(TScheduleManagerForm&)> runner) {
    EditorRunner() = std::move(runner);
}

// The initializers run in the order the members are declared in the class, and Qt stacks a later
// child above an earlier one. So Image1 has to stay first to lie behind everything, the labels
// have to follow their tab pictures, and ApplyBtn has to follow ImageEx1 to cover it. The members
// set to nullptr belong inside group boxes and are created further down, once those boxes exist.
TOptionFrm::TOptionFrm(TDM* dm, QWidget* parent, const TSyncTaskList* jobs)
    : QDialog(parent), dm_(dm), jobs_(jobs), Image1(new TImageEx(this)),
      select1Button(new TImageExButton(this)), select2Button(new TImageExButton(this)),
      Label1(new QLabel(QStringLiteral("General Settings"), this)),
      Label2(new QLabel(QStringLiteral("Scheduling"), this)), SMCLoseBtn(new TImageExButton(this)),
      ImageEx1(new TImageExButton(this)), ApplyBtn(new TImageExButton(this)),
      AddScheduleBtn(new TImageExButton(this)), RemoveScheduleBtn(new TImageExButton(this)),
      ClearAllBtn(new TImageExButton(this)), CheckUpdateBtn(nullptr), Notebook1(new QStackedWidget(this)),
      GroupBox2(nullptr), ChkRun(nullptr), GroupBox4(nullptr), cbCheckUpdate(nullptr), LabelVer(nullptr),
      ScheduleListView(new QTreeWidget()) {
    setObjectName(QStringLiteral("OptionFrm"));
    setWindowTitle(QStringLiteral("Options"));
    MakeFramelessWindow(this);
    // The same size as Image1 below, so the background picture fills the whole window.
    setFixedSize(500, 385);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetStretch(true);
    LoadJpgResource(Image1, QStringLiteral("OptionBack"));
    Image1->setGeometry(0, 0, 500, 385);

    // The page buttons: a tab picture with its caption on top; a click on the caption reaches
    // the picture.
    const struct {
        TImageExButton* button;
        QLabel* label;
        const char* name;
        const char* labelName;
        int left;
    } tabs[] = {{select1Button, Label1, "select1Button", "Label1", 8},
                {select2Button, Label2, "select2Button", "Label2", 136}};
    for (const auto& tab : tabs) {
        tab.button->setObjectName(QString::fromLatin1(tab.name));
        tab.button->setGeometry(tab.left, 34, 126, 28);
        tab.button->setCursor(Qt::PointingHandCursor);
        LoadJpgResource(tab.button, QStringLiteral("ieb1"));
        tab.label->setObjectName(QString::fromLatin1(tab.labelName));
        tab.label->setGeometry(tab.left, 34, 126, 28);
        tab.label->setAlignment(Qt::AlignCenter);
        QPalette white = tab.label->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        tab.label->setPalette(white);
        tab.label->setCursor(Qt::PointingHandCursor);
        // The label covers exactly the rectangle of its tab picture and therefore gets the mouse
        // events first. A QLabel has no click signal, so eventFilter watches it and switches the
        // page.
        tab.label->installEventFilter(this);
    }

    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(12, 74, 476, 262);

    // "GeneralSettings"
    auto* general = new QWidget();
    general->setObjectName(QStringLiteral("GeneralSettings"));
    GroupBox2 = new QGroupBox(QStringLiteral("Schedule Option"), general);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(0, 4, 476, 64);
    ChkRun = new QCheckBox(QStringLiteral("Run at windows startup"), GroupBox2);
    ChkRun->setObjectName(QStringLiteral("ChkRun"));
    ChkRun->setGeometry(16, 28, 300, 24);
    GroupBox4 = new QGroupBox(QStringLiteral("Check Update"), general);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(0, 82, 476, 104);
    cbCheckUpdate = new QCheckBox(QStringLiteral("Check for Velmora update automatically"), GroupBox4);
    cbCheckUpdate->setObjectName(QStringLiteral("cbCheckUpdate"));
    cbCheckUpdate->setGeometry(16, 28, 400, 24);
    CheckUpdateBtn = new TImageExButton(GroupBox4);
    CheckUpdateBtn->setObjectName(QStringLiteral("CheckUpdateBtn"));
    CheckUpdateBtn->setGeometry(16, 64, 127, 25);
    CheckUpdateBtn->setCursor(Qt::PointingHandCursor);
    LoadButtonPictures(CheckUpdateBtn, QStringLiteral("CheckUpdateBtn"));
    LabelVer = new QLabel(QStringLiteral("Ver"), GroupBox4);
    LabelVer->setObjectName(QStringLiteral("LabelVer"));
    LabelVer->setGeometry(160, 64, 300, 25);
    // Pages are chosen by position: this one has to be added first to be index 0, which
    // select1ButtonClick shows. The stacked widget takes ownership of the page.
    Notebook1->addWidget(general);
    // An installed copy is updated by the system's packages: no update items, the version stays.
    const QString executable = ScheduleBackend().Executable;
    // absolutePath() gives the folder without a closing slash, so the slash is added here: for a
    // program /usr/bin/app the check gets "/usr/bin/".
    if (IsInstalledCopy(QFileInfo(executable).absolutePath().toStdString() + "/")) {
        // The hidden box is still filled by select1ButtonClick and written by ApplyBtnClick, so
        // Apply keeps the stored choice here too.
        cbCheckUpdate->hide();
        CheckUpdateBtn->hide();
        GroupBox4->setTitle(QStringLiteral("Version"));
        // Moves the version up to the place of the hidden check box.
        LabelVer->move(16, 28);
    }

    // "Scheduling"
    auto* scheduling = new QWidget();
    scheduling->setObjectName(QStringLiteral("Scheduling"));
    // The list was created without a parent because its page did not exist yet; from here on the
    // page owns it.
    ScheduleListView->setParent(scheduling);
    ScheduleListView->setObjectName(QStringLiteral("ScheduleListView"));
    ScheduleListView->setGeometry(0, 4, 476, 258);
    ScheduleListView->setRootIsDecorated(false);
    ScheduleListView->setColumnCount(3);
    ScheduleListView->setHeaderLabels(
        {QStringLiteral("Schedule"), QStringLiteral("Trigger Type"), QStringLiteral("Start Time")});
    // The columns take 175 + 100 + 180 = 455 of the 476 pixels, which leaves 21 for the frame and
    // a scroll bar.
    ScheduleListView->setColumnWidth(0, 175);
    ScheduleListView->setColumnWidth(1, 100);
    ScheduleListView->setColumnWidth(2, 180);
    ScheduleListView->header()->setSectionsClickable(false);
    ScheduleListView->header()->setSectionsMovable(false);
    // The text in the first column is the name handed to DeleteTask, so a row edited in place
    // would no longer match its schedule.
    ScheduleListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ScheduleListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // RemoveScheduleBtnClick handles one row per click, the current one.
    ScheduleListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ScheduleListView->setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #d4dbe3; border-bottom: 1px solid #d4dbe3; }"
        "QTreeView::item:selected { background: rgb(38, 87, 136); color: white; }"));
    // Without a cron daemon the schedules are kept but never start: say so above the list.
    if (!CronAvailable()) {
        auto* noCron =
            new QLabel(QStringLiteral("No cron is installed: these schedules will not start. Install "
                                      "the package \"cron\" to run them."),
                       scheduling);
        noCron->setObjectName(QStringLiteral("NoCronLabel"));
        noCron->setWordWrap(true);
        noCron->setGeometry(0, 0, 476, 40);
        // The list starts 4 pixels below the 40 pixel note and keeps its lower edge: 44 + 218 =
        // 262, the same as 4 + 258 without the note.
        ScheduleListView->setGeometry(0, 44, 476, 218);
    }
    // Added second, so it is index 1, which select2ButtonClick shows.
    Notebook1->addWidget(scheduling);

    // The buttons of the bottom row; ImageEx1 lies under ApplyBtn and shows through when the
    // Scheduling page hides ApplyBtn.
    const struct {
        TImageExButton* button;
        const char* name;
        const char* picture;
        int left;
    } buttons[] = {{ImageEx1, "ImageEx1", "apply", 420},
                   {ApplyBtn, "ApplyBtn", "apply", 420},
                   {AddScheduleBtn, "AddScheduleBtn", "AddScheduleBtn", 196},
                   {RemoveScheduleBtn, "RemoveScheduleBtn", "RemoveScheduleBtn", 270},
                   {ClearAllBtn, "ClearAllBtn", "ClearAllBtn", 344}};
    // The row starts at 348, below the pages, which end at 74 + 262 = 336. ImageEx1 and ApplyBtn
    // get the same place and picture, so the row looks the same whichever of them is visible.
    for (const auto& b : buttons) {
        b.button->setObjectName(QString::fromLatin1(b.name));
        b.button->setGeometry(b.left, 348, 66, 25);
        b.button->setCursor(Qt::PointingHandCursor);
        LoadButtonPictures(b.button, QString::fromLatin1(b.picture));
    }
    // The picture under ApplyBtn and the close mark stay out of the Tab order, as before.
    ImageEx1->setFocusPolicy(Qt::NoFocus);
    SMCLoseBtn->setFocusPolicy(Qt::NoFocus);
    SMCLoseBtn->setObjectName(QStringLiteral("SMCLoseBtn"));
    // width() is already 500 through setFixedSize above, so the mark runs from 470 to 492.
    SMCLoseBtn->setGeometry(width() - 30, 8, 22, 17);
    LoadButtonPictures(SMCLoseBtn, QStringLiteral("OSMCLoseBtn"));

    connect(select1Button, &TImageEx::OnClick, this, &TOptionFrm::select1ButtonClick);
    connect(select2Button, &TImageEx::OnClick, this, &TOptionFrm::select2ButtonClick);
    connect(ApplyBtn, &TImageEx::OnClick, this, &TOptionFrm::ApplyBtnClick);
    // A click on the picture that shows on the Scheduling page applies as well: it saves the check
    // boxes of the first page as they stand and closes the dialog.
    connect(ImageEx1, &TImageEx::OnClick, this, &TOptionFrm::ApplyBtnClick);
    connect(SMCLoseBtn, &TImageEx::OnClick, this, &TOptionFrm::SMCLoseBtnClick);
    connect(CheckUpdateBtn, &TImageEx::OnClick, this, &TOptionFrm::CheckUpdateBtnClick);
    connect(AddScheduleBtn, &TImageEx::OnClick, this, &TOptionFrm::AddScheduleBtnClick);
    connect(RemoveScheduleBtn, &TImageEx::OnClick, this, &TOptionFrm::RemoveScheduleBtnClick);
    connect(ClearAllBtn, &TImageEx::OnClick, this, &TOptionFrm::ClearAllBtnClick);
    // The window has no title bar, so a press on the background picture is what moves it.
    connect(Image1, &TImageEx::OnMouseDown, this,
            [this](TImageEx*, Qt::MouseButton button, QPoint) { Image1MouseDown(button); });
    SetDialogButtons(this, {ApplyBtn}, SMCLoseBtn);
    // The tab buttons are pictures without text of their own, so their descriptions take the
    // caption of the label on top.
    Describe(select1Button, Label1->text(), QStringLiteral("Shows the page"));
    Describe(select2Button, Label2->text(), QStringLiteral("Shows the page"));
    Describe(ApplyBtn, QStringLiteral("Apply"), QStringLiteral("Keeps the settings (Enter)"));
    Describe(AddScheduleBtn, QStringLiteral("Add schedule"));
    Describe(RemoveScheduleBtn, QStringLiteral("Remove schedule"));
    Describe(ClearAllBtn, QStringLiteral("Clear all schedules"));
    Describe(CheckUpdateBtn, QStringLiteral("Check update"));
    Describe(SMCLoseBtn, QStringLiteral("Close"), QStringLiteral("Escape"));
    Describe(ScheduleListView, QStringLiteral("Schedules"));
    CenterOnScreen(this);
}

// The widgets are children of the dialog and go with it. dm_ and jobs_ are only borrowed and have
// to outlive the dialog.
TOptionFrm::~TOptionFrm() = default;

// A spontaneous show comes from the window system, for example when a minimized window is
// restored. Calling FormShow then would jump back to the first page and replace check box changes
// that are not applied yet.
void TOptionFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Acts on the release of the left button only. The event type is tested before the cast, since
// only a mouse event may be read as a QMouseEvent. Returning true ends the handling there, so the
// label does not see the release; everything else goes on to QDialog.
bool TOptionFrm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Label1 || watched == Label2) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label1)
            select1ButtonClick();
        else
            select2ButtonClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TOptionFrm::FormShow() {
    select1ButtonClick();
}

// Picture "ieb2" marks the tab in front and "ieb1" the other one. Besides switching, this loads
// the check boxes from what is stored, so going back to this page drops changes that were not
// applied.
void TOptionFrm::select1ButtonClick() {
    LoadJpgResource(select1Button, QStringLiteral("ieb2"));
    LoadJpgResource(select2Button, QStringLiteral("ieb1"));
    AddScheduleBtn->hide();
    RemoveScheduleBtn->hide();
    ClearAllBtn->hide();
    ApplyBtn->show();
    Notebook1->setCurrentIndex(0);

    // Read from the autostart entry itself, the same one that ApplyBtnClick writes or removes, so
    // no second copy of this choice is kept in the settings.
    ChkRun->setChecked(
        AutostartStartsProgram(AutostartEntryPath(), ScheduleBackend().Executable.toStdString()));
    const auto store = OpenSettingsStore();
    // A value that gives no flag leaves the box unchecked.
    cbCheckUpdate->setChecked(SettingsFlag(store->value(QStringLiteral("CheckUpdate"))).value_or(false));
    QString version = store->value(QStringLiteral("Version")).toString().trimmed();
    // A missing or blank version in the settings falls back to the default one.
    if (version.isEmpty())
        version = DefaultInstalledVersion();
    LabelVer->setText(QStringLiteral("Version: ") + version);
}

// The counterpart of select1ButtonClick. The list is filled on each switch, so it shows the
// schedules as they are at that moment.
void TOptionFrm::select2ButtonClick() {
    LoadJpgResource(select1Button, QStringLiteral("ieb1"));
    LoadJpgResource(select2Button, QStringLiteral("ieb2"));
    AddScheduleBtn->show();
    RemoveScheduleBtn->show();
    ClearAllBtn->show();
    ApplyBtn->hide();
    Notebook1->setCurrentIndex(1);
    FillScheduleList(ScheduleListView, this);
}

// Saves two independent things, the autostart entry and the update setting. A failure of either is
// reported, but it neither stops the other nor keeps the dialog open.
void TOptionFrm::ApplyBtnClick() {
    const std::string program = ScheduleBackend().Executable.toStdString();
    const std::string entry = AutostartEntryPath();
    const TStatus entryWritten =
        ChkRun->isChecked() ? WriteAutostartEntry(entry, program) : RemoveAutostartEntry(entry);
    if (!entryWritten)
        TMessageBox::Show(this,
                          QStringLiteral("The start at login could not be changed:\n") +
                              QString::fromStdString(entryWritten.Error().Message()),
                          kCaption, QMessageBox::Warning);

    // The shared RegistryInfo takes the new choice before the store is written, so it holds that
    // choice for this run even when the write fails.
    RegistryInfo.CheckUpdate = cbCheckUpdate->isChecked();
    const auto store = OpenSettingsStore();
    store->setValue(QStringLiteral("CheckUpdate"), RegistryInfo.CheckUpdate ? 1 : 0);
    // QSettings may put off writing, so sync() forces it now. Without it, status() could still
    // report no error for a file that cannot be written.
    store->sync();
    if (store->status() != QSettings::NoError)
        TMessageBox::Show(this,
                          QStringLiteral("The settings could not be written to ") + store->fileName() +
                              QStringLiteral("."),
                          kCaption, QMessageBox::Warning);
    accept();
}

void TOptionFrm::SMCLoseBtnClick() {
    reject();
}

void TOptionFrm::CheckUpdateBtnClick() {
    if (dm_)
        dm_->CheckForUpdate(true); // asked for: it always answers
}

// Runs the editor, then creates a schedule from its fields. The editor lives on the stack and its
// fields are read after it has closed, so this has to happen before the method returns.
void TOptionFrm::AddScheduleBtnClick() {
    TScheduleManagerForm editor(this);
    // Without a job list the editor gets an empty list of start jobs.
    editor.SetStartJobs(jobs_ ? StartJobsOf(*jobs_) : std::vector<TStartJob>{});
    if (EditorRunner())
        EditorRunner()(editor);
    else
        editor.exec();
    if (!editor.Accepted())
        return;
    const QTime start = editor.StartTime();
    // The user is not asked for a name: it is derived from the current time.
    const QString name = ScheduleNameFor(ScheduleNow());
    const int type = editor.ScheduleType();
    // CreateScheduleTask has no parameter for the week days, so the shared SelectedWeekDays has to
    // be set before the call. Other schedule types leave it as it was.
    if (type == kScheduleWeekly)
        SelectedWeekDays = editor.WeekDays();
    // A failed creation has said why and changed nothing; the list stays as it is.
    if (CreateScheduleTask(name, type, editor.Interval(), start, this))
        FillScheduleList(ScheduleListView, this);
}

void TOptionFrm::RemoveScheduleBtnClick() {
    QTreeWidgetItem* row = ScheduleListView->currentItem();
    // In Qt a row can be current without being selected, so both are checked; otherwise a row that
    // is not highlighted could be removed.
    if (!row || !row->isSelected()) {
        TMessageBox::Show(this, QStringLiteral("Please select the specific item for this operation!"),
                          kCaption, QMessageBox::Warning);
        return;
    }
    QString error;
    // The first column holds the schedule's name, by which DeleteTask finds it. Any result other
    // than 0 is a failure, with the reason in error.
    if (DeleteTask(row->text(0), &error) != 0)
        TMessageBox::Show(this, QStringLiteral("The schedule could not be removed:\n") + error, kCaption,
                          QMessageBox::Warning);
    // What the crontab holds now, whatever happened.
    FillScheduleList(ScheduleListView, this);
}

// Removes the schedules the list shows, without asking first. A failure does not stop the loop: if
// the second of three fails, the first and third are still removed, and one message at the end
// gives all the reasons. The list is refilled only after the loop, so the row numbers stay valid
// while it runs.
void TOptionFrm::ClearAllBtnClick() {
    QStringList failed;
    for (int i = 0; i < ScheduleListView->topLevelItemCount(); ++i) {
        QString error;
        if (DeleteTask(ScheduleListView->topLevelItem(i)->text(0), &error) != 0)
            failed.append(error);
    }
    if (!failed.isEmpty())
        TMessageBox::Show(
            this, QStringLiteral("Some schedules could not be removed:\n") + failed.join(QLatin1Char('\n')),
            kCaption, QMessageBox::Warning);
    FillScheduleList(ScheduleListView, this);
}

// Connected to the press on the background picture in the constructor.
void TOptionFrm::Image1MouseDown(Qt::MouseButton button) {
    MoveWindowOnPress(Image1, button);
}

// The result of exec() is not passed on, because nothing is left for the caller to save: Apply has
// stored the settings before closing, and schedule changes were made at the click. dm and jobs
// have to stay valid until this returns.
void ShowOptionsDialog(TDM* dm, QWidget* parent, const TSyncTaskList* jobs) {
    TOptionFrm dialog(dm, parent, jobs);
    if (DialogRunner())
        DialogRunner()(dialog);
    else
        dialog.exec();
}

} // namespace velmora
