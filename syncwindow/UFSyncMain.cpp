// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window of one job: analysis, synchronisation, triggers, the result tree and the log.
#include "syncwindow/UFSyncMain.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "editor/UChooseRoForm.h"
#include "engine/UFileAnalyze.h"
#include "engine/UFileSync.h"
#include "engine/UFolderCheck.h"
#include "engine/ULogLines.h"
#include "engine/URowBuilder.h"
#include "engine/URowCopy.h"
#include "engine/UThreeWayCompare.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "syncwindow/UFarSides.h"
#include "syncwindow/UItemCommands.h"
#include "syncwindow/UPowerOff.h"
#include "syncwindow/UPowerOffGate.h"
#include "syncwindow/UResultTreeModel.h"
#include "syncwindow/UResultTreeView.h"
#include "syncwindow/URowClicks.h"
#include "syncwindow/UStateImageList.h"
#include "syncwindow/UWindowEvents.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"
#include "widgets/UPictureResources.h"

namespace velmora {

namespace {

const char* const kBrowseHint =
    "Click on the \"Browse\" button to choose a local directory \r\nas your local sync "
    "Folder, where you can synch and \r\nback up your files";
const char* const kAnalyzeHint =
    "When you click on \"Analyze\", it will be connected \r\nto your FTP account, and "
    "all your files from left \r\nfolders and right folders will be displayed.";
const char* const kSyncHint =
    "When you click on \"Sync\", all changes of your files\r\nwill be synched from left "
    "to right, or from right to left.";
const char* const kCancelHint = "When you click on \"Cancel\" , all your works will be canceled";
const char* const kAllHint =
    "When you choose it, it will display all items in the left folders and the right "
    "\r\nfolders, including changed files, conflict files, error files.";
const char* const kChangedHint = "When you choose it, it will only display the changed items";
const char* const kConflictsHint = "When you choose it, it will only display the conflict files.";
const char* const kErrorsHint = "When you choose it, it will only display the error files.";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

TFSyncMain::TFolderChooser& FolderChooser() {
    static TFSyncMain::TFolderChooser chooser;
    return chooser;
}

bool ShowFolderChooser(TFolderSource& side, QWidget* parent) {
    if (FolderChooser())
        return FolderChooser()(side, parent);
    TChooseRoForm chooser(side, parent);
    chooser.exec();
    return chooser.Accepted();
}

// A picture button: its normal picture, a greyed one while disabled, and its hover picture
// while the mouse is over it and it is enabled.
void SetUpPictureButton(TImageExButton* button, const QString& name, const QString& picture,
                        const char* hint) {
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QString::fromLatin1(hint));
    LoadButtonPictures(button, picture, /*greyedWhenDisabled=*/true);
}

// A folder edit shows its path from the start.
void SetFolderText(QLineEdit* edit, const std::string& path) {
    edit->setText(Text(path));
    edit->setCursorPosition(0);
}

// The results filter: its design width, or as wide as its counts need ("All(100000)" never
// clips).
class TFilterBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QSize sizeHint() const override { return QGroupBox::sizeHint().expandedTo(QSize(381, 0)); }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A copied file's row shows the copy: the side written takes the date, size and attributes of
// the side read (the copy keeps its time), and the row reads as the same on both sides.
void ShowCopy(TItemData& row, std::int32_t direction) {
    if (direction == RightToLeft) {
        row.LeftTime = row.RightTime;
        row.LeftSize = row.RightSize;
        row.LeftAttr = row.RightAttr;
    } else if (direction == LeftToRight) {
        row.RightTime = row.LeftTime;
        row.RightSize = row.LeftSize;
        row.RightAttr = row.LeftAttr;
    } else {
        return;
    }
    row.Code = Same;
}

QString ElapsedText(std::int64_t elapsed) {
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(elapsed / 3600) + QLatin1Char(':') + two(elapsed % 3600 / 60) + QLatin1Char(':') +
           two(elapsed % 60);
}

} // namespace

void TFSyncMain::SetFolderChooserForTesting(TFolderChooser chooser) {
    FolderChooser() = std::move(chooser);
}

void TFSyncMain::SetWorkerHookForTesting(std::function<void()> hook) {
    events_->SetWorkerHook(std::move(hook));
}

TFSyncMain::TFSyncMain(TSyncTaskList& jobs, IPowerOff& powerOff, QWidget* parent, std::string runFilesFolder)
    : QWidget(parent), jobs_(jobs), powerOff_(powerOff), images_(std::make_unique<TStateImageList>()),
      events_(
          std::make_unique<TWindowEvents>(*this, [this](TWindowEventBatch& batch) { HandleEvents(batch); })) {
    TRunOptions options;
    // A worker's end comes after its events, and the main window hears of it once it is handled.
    options.Post = [this](std::function<void()> step) {
        events_->PostStep([this, step = std::move(step)] {
            step();
            Q_EMIT RunEnded();
        });
    };
    options.PowerOff = [this] { ShutDownComputer(); };
    // The Changes view's rows first; the All view's are added to them when first shown. The
    // views only filter the rows, so choices survive a switch.
    options.View = ViewChanges;
    options.FileTypeIcon = [this](const std::string& name) { return images_->FileTypeIcon(name); };
    // The job's own IsDeleteFile and Conflicts decide what the record makes of each row.
    options.RunFilesFolder = std::move(runFilesFolder);
    // A side over SSH is connected on the run's own thread, each run anew; its questions come
    // back to this window.
    options.OpenFarSides = WindowFarSides(this);
    IRunObserver& observer = *this;
    run_ = std::make_unique<TRunController>(*events_, observer, std::move(options));
    setObjectName(QStringLiteral("FSyncMain"));
    BuildControls();
    ConnectControls();
    FormCreate();
    TPowerOffGate::Enter(this);
}

TFSyncMain::~TFSyncMain() {
    Retire();
    TPowerOffGate::Leave(this);
    // The view and the model read the rows and the images, which go before the children do.
    delete VST1;
    delete model_;
}

void TFSyncMain::BuildControls() {
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    resize(789, 622);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(4);

    // Folder bar: the two folders over their field pictures, the Browse buttons and the
    // direction picture between them.
    FolderBar = new QWidget(this);
    FolderBar->setObjectName(QStringLiteral("FolderBar"));
    FolderBar->setFixedHeight(54);
    auto* bar = new QHBoxLayout(FolderBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    const auto folderField = [this](TImageEx*& back, QLineEdit*& edit, const char* name) {
        back = new TImageEx(FolderBar);
        back->setObjectName(QString::fromLatin1(name).replace(QStringLiteral("Edit_"), QString()) +
                            QStringLiteral("Back"));
        back->SetStretch(true);
        LoadJpgResource(back, QStringLiteral("FolderEditBack"));
        back->setFixedHeight(30);
        back->setMinimumWidth(120);
        back->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        edit = new QLineEdit(back);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setFrame(false);
        QPalette clear = edit->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(clear);
        auto* inner = new QHBoxLayout(back);
        inner->setContentsMargins(8, 3, 8, 3);
        inner->addWidget(edit);
    };
    folderField(LFolderBack, Edit_LFolder, "Edit_LFolder");
    folderField(RFolderBack, Edit_RFolder, "Edit_RFolder");
    bt_LBrowse = new TImageExButton(FolderBar);
    bt_RBrowse = new TImageExButton(FolderBar);
    SetUpPictureButton(bt_LBrowse, QStringLiteral("bt_LBrowse"), QStringLiteral("Browse"), kBrowseHint);
    SetUpPictureButton(bt_RBrowse, QStringLiteral("bt_RBrowse"), QStringLiteral("Browse"), kBrowseHint);
    bt_taskconfig = new TImageEx(FolderBar);
    bt_taskconfig->setObjectName(QStringLiteral("bt_taskconfig"));
    bt_taskconfig->setFixedSize(55, 16);
    bar->addWidget(LFolderBack, 1);
    bar->addWidget(bt_LBrowse);
    bar->addWidget(bt_taskconfig);
    bar->addWidget(bt_RBrowse);
    bar->addWidget(RFolderBack, 1);
    layout->addWidget(FolderBar);

    // The result tree.
    VST1 = new TResultTreeView(*images_, this);
    model_ = new TResultTreeModel(run_->RootRow(), *images_, this);
    model_->SetView(ViewChanges);
    VST1->SetResultModel(model_);
    layout->addWidget(VST1, 1);
    TItemCommands::TWindow commandsWindow;
    commandsWindow.job = [this] { return job_; };
    // The user's own command: its line comes into sight.
    commandsWindow.log = [this](const QString& line) { AddLog(line, false, true); };
    commandsWindow.synchronising = [this] { return IsSynchronising(); };
    commandsWindow.rowChanged = [this](const QModelIndex& row) { ShowChangedRow(row); };
    itemCommands_ = new TItemCommands(*VST1, *model_, std::move(commandsWindow), this);

    // The legend strip: the copy pictures on one line, those of the record of the last run on a
    // second, so that the strip fits a job's page.
    LegendStrip = new QWidget(this);
    LegendStrip->setObjectName(QStringLiteral("LegendStrip"));
    LegendStrip->setFixedHeight(44);
    auto* legendLines = new QVBoxLayout(LegendStrip);
    legendLines->setContentsMargins(2, 0, 2, 0);
    legendLines->setSpacing(0);
    // Small captions, as a legend has: the strip must fit a job's page of the main window.
    QFont legendFont = LegendStrip->font();
    legendFont.setPointSize(8);
    LegendStrip->setFont(legendFont);
    const struct {
        const char* picture;
        const char* caption;
        int line;
    } legends[] = {{"LegendMove", "Move To Left(Right) ", 0},
                   {"LegendCanMove", "Can Move To Left(Right)", 0},
                   {"LegendCannotMove", "Can't Move To Left(Right)", 0},
                   {"LegendDontMove", "Don't Move", 0},
                   {"LegendCanMoveAny", "Can Move", 0},
                   {"LegendSame", "The Same Comtent", 0},
                   {"LegendConflict", "Conflict", 1},
                   {"LegendDeleteHere", "Delete On This Side", 1},
                   {"LegendMoveFile", "Move", 1}};
    QHBoxLayout* lines[2];
    for (QHBoxLayout*& line : lines) {
        line = new QHBoxLayout();
        line->setSpacing(4);
        legendLines->addLayout(line);
    }
    for (const auto& entry : legends) {
        QHBoxLayout* legend = lines[entry.line];
        auto* picture = new QLabel(LegendStrip);
        picture->setObjectName(QString::fromLatin1(entry.picture));
        picture->setPixmap(LoadPictureResource(QStringLiteral("PNG"), QString::fromLatin1(entry.picture),
                                               devicePixelRatioF()));
        auto* caption = new QLabel(QString::fromLatin1(entry.caption), LegendStrip);
        legend->addWidget(picture);
        legend->addWidget(caption);
        legend->addSpacing(8);
    }
    for (QHBoxLayout* line : lines)
        line->addStretch(1);
    layout->addWidget(LegendStrip);

    // Results filter and actions.
    auto* groups = new QHBoxLayout();
    groups->setSpacing(6);
    ResultsFilter = new TFilterBox(QStringLiteral("Results Filter"), this);
    ResultsFilter->setObjectName(QStringLiteral("ResultsFilter"));
    ResultsFilter->setFixedHeight(63);
    ResultsFilter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* filters = new QHBoxLayout(ResultsFilter);
    const auto radio = [this, filters](QRadioButton*& button, const char* name, const char* caption,
                                       const char* hint) {
        button = new QRadioButton(QString::fromLatin1(caption), ResultsFilter);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(QString::fromLatin1(hint));
        filters->addWidget(button);
    };
    radio(rb_all, "rb_all", "All(0)", kAllHint);
    radio(rb_changed, "rb_changed", "Changes(0)", kChangedHint);
    radio(rb_conflicts, "rb_conflicts", "conflicts(0)", kConflictsHint);
    radio(rb_errors, "rb_errors", "Errors(0)", kErrorsHint);
    rb_changed->setChecked(true);
    ResultsFilter->setEnabled(false);

    Actions = new QGroupBox(QStringLiteral("Actions"), this);
    Actions->setObjectName(QStringLiteral("Actions"));
    Actions->setFixedHeight(63);
    Actions->setMinimumWidth(373);
    auto* actions = new QHBoxLayout(Actions);
    actions->setContentsMargins(8, 2, 8, 4);
    actions->addStretch(1);
    BitBtn_cancel = new TImageExButton(Actions);
    BitBtn_Sync = new TImageExButton(Actions);
    BitBtn_Analyze = new TImageExButton(Actions);
    SetUpPictureButton(BitBtn_cancel, QStringLiteral("BitBtn_cancel"), QStringLiteral("BitBtn_cancel"),
                       kCancelHint);
    SetUpPictureButton(BitBtn_Sync, QStringLiteral("BitBtn_Sync"), QStringLiteral("BitBtn_Sync"), kSyncHint);
    SetUpPictureButton(BitBtn_Analyze, QStringLiteral("BitBtn_Analyze"), QStringLiteral("BitBtn_Analyze"),
                       kAnalyzeHint);
    for (TImageExButton* button : {BitBtn_cancel, BitBtn_Sync, BitBtn_Analyze}) {
        button->setFixedSize(95, 35);
        actions->addWidget(button);
    }
    groups->addWidget(ResultsFilter);
    groups->addWidget(Actions, 1);
    layout->addLayout(groups);

    // Progress line: status and elapsed time over the gauge, the busy picture at the right end.
    auto* progress = new QWidget(this);
    progress->setObjectName(QStringLiteral("ProgressLine"));
    progress->setFixedHeight(45);
    auto* grid = new QGridLayout(progress);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setVerticalSpacing(2);
    QFont bold = font();
    bold.setBold(true);
    Label_ActionStatus = new QLabel(QStringLiteral("Click Analyze to start"), progress);
    Label_ActionStatus->setObjectName(QStringLiteral("Label_ActionStatus"));
    Label_ActionStatus->setFont(bold);
    Label_lasttime = new QLabel(QStringLiteral("00:00:00"), progress);
    Label_lasttime->setObjectName(QStringLiteral("Label_lasttime"));
    Label_lasttime->setFont(bold);
    Label_lasttime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pb_action = new QProgressBar(progress);
    pb_action->setObjectName(QStringLiteral("pb_action"));
    pb_action->setRange(0, 100);
    pb_action->setValue(0);
    pb_action->setTextVisible(false);
    pb_action->setFixedHeight(14);
    QPalette gauge = pb_action->palette();
    gauge.setColor(QPalette::Highlight, QColor(0x2E, 0x57, 0x92)); // 9590318, blue in the high byte
    pb_action->setPalette(gauge);
    Panel3 = new QWidget(progress);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedSize(36, 36);
    GIFIMG = new TImageEx(Panel3);
    GIFIMG->setObjectName(QStringLiteral("GIFIMG"));
    GIFIMG->setGeometry(2, 2, 32, 32);
    Panel3->hide();
    grid->addWidget(Label_ActionStatus, 0, 0);
    grid->addWidget(Label_lasttime, 0, 1);
    grid->addWidget(pb_action, 1, 0, 1, 2);
    grid->addWidget(Panel3, 0, 2, 2, 1);
    grid->setColumnStretch(0, 1);
    layout->addWidget(progress);

    // The log.
    memo1 = new QPlainTextEdit(this);
    memo1->setObjectName(QStringLiteral("memo1"));
    memo1->setReadOnly(true);
    memo1->setUndoRedoEnabled(false);
    memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1->setFixedHeight(83);
    QFont logFont(QStringLiteral("Arial"));
    logFont.setPointSize(8);
    memo1->setFont(logFont);
    QPalette black = memo1->palette();
    black.setColor(QPalette::Text, Qt::black);
    memo1->setPalette(black);
    layout->addWidget(memo1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    PeriodTimer = new QTimer(this);
    PeriodTimer->setObjectName(QStringLiteral("PeriodTimer"));
    PeriodTimer->setInterval(60000);

    SetButtons(true, false, false);
}

void TFSyncMain::ConnectControls() {
    connect(BitBtn_Analyze, &TImageEx::OnClick, this, [this] { BitBtn_AnalyzeClick(); });
    connect(BitBtn_Sync, &TImageEx::OnClick, this, [this] { BitBtn_SyncClick(); });
    connect(BitBtn_cancel, &TImageEx::OnClick, this, [this] { BitBtn_cancelClick(); });
    connect(bt_LBrowse, &TImageEx::OnClick, this, [this] { bt_LBrowseClick(); });
    connect(bt_RBrowse, &TImageEx::OnClick, this, [this] { bt_RBrowseClick(); });
    connect(rb_all, &QRadioButton::clicked, this, [this] { rb_allClick(); });
    connect(rb_changed, &QRadioButton::clicked, this, [this] { rb_changedClick(); });
    connect(rb_conflicts, &QRadioButton::clicked, this, [this] { rb_conflictsClick(); });
    connect(rb_errors, &QRadioButton::clicked, this, [this] { rb_errorsClick(); });
    connect(Timer1, &QTimer::timeout, this, &TFSyncMain::Timer1Timer);
    connect(PeriodTimer, &QTimer::timeout, this, &TFSyncMain::PeriodTimerTimer);
    connect(VST1, &TResultTreeView::CellPressed, this, &TFSyncMain::VST1MouseDown);
}

void TFSyncMain::FormCreate() {
    VST1->ForgetHover();
}

QTreeView* TFSyncMain::ResultTree() const {
    return VST1;
}

QString TFSyncMain::LogText() const {
    return memo1->toPlainText();
}

void TFSyncMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFSyncMain::FormShow() {
    SetDirectionPicture();
    // The rows, and the choices made on them, stay until the next analysis; before the first
    // one the tree shows the job's root row.
    if (hasRows_ || IsBusy() || retired_ || !job_)
        return;
    model_->Rebuild([this](TItemNode& root) { velmora::ResetTree(root, *job_); });
}

void TFSyncMain::BindJob(int jobIndex) {
    jobIndex_ = jobIndex;
    job_ = jobs_.GetSyncTask(jobIndex);
    if (job_) {
        SetFolderText(Edit_LFolder, job_->LFolder.FolerAllName);
        SetFolderText(Edit_RFolder, job_->RFolder.FolerAllName);
        SetDirectionPicture();
    } else {
        Edit_LFolder->clear();
        Edit_RFolder->clear();
    }
    run_->BindJob(job_);
    if (run_->PeriodMinutes() > 0 && !retired_)
        PeriodTimer->start();
    else
        PeriodTimer->stop();
}

void TFSyncMain::PlanOutdated() {
    if (!IsBusy() && !retired_)
        run_->FoldersChanged(); // as after Browse: Sync waits for the next analysis
}

void TFSyncMain::SetDirectionPicture() {
    int picture = 0;
    if (job_) {
        switch (job_->SyncDirection) {
        case 0:
            picture = 1;
            break;
        case 2:
            picture = 2;
            break;
        case 1:
            picture = 3;
            break;
        default:
            break;
        }
    }
    bt_taskconfig->SetPicture(LoadPictureResource(
        QStringLiteral("PNG"), QStringLiteral("iml_button_%1").arg(picture), devicePixelRatioF()));
}

void TFSyncMain::SetButtons(bool analyze, bool sync, bool cancel) {
    BitBtn_Analyze->setEnabled(analyze);
    BitBtn_Sync->setEnabled(sync);
    BitBtn_cancel->setEnabled(cancel);
}

void TFSyncMain::ShowBusy(bool busy) {
    if (busy) {
        Panel3->show();
        LoadGifResource(QStringLiteral("Loding"), GIFIMG);
        elapsedSeconds_ = 0;
        Label_lasttime->setText(ElapsedText(0));
        Timer1->start();
        runClock_.start();
    } else {
        GIFIMG->SetPicture(QPixmap());
        Panel3->hide();
        Timer1->stop();
        // The run's measured time, to the millisecond: a run under a second is not "00:00:00".
        if (runClock_.isValid()) {
            const qint64 ms = runClock_.elapsed();
            Label_lasttime->setText(ElapsedText(ms / 1000) +
                                    QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0')));
            runClock_.invalidate();
        }
    }
}

void TFSyncMain::UpdateBrowse() {
    // A side cannot change under a run.
    const bool browse = !IsBusy() && !retired_;
    bt_LBrowse->setEnabled(browse);
    bt_RBrowse->setEnabled(browse);
}

void TFSyncMain::BitBtn_AnalyzeClick() {
    run_->Analyze();
}

void TFSyncMain::BitBtn_SyncClick() {
    if (!CommandsOf(run_->State()).Sync || !MassDeletionConfirmed())
        return;
    // Only this run, which the user confirmed, may carry the mass deletion over; the automatic
    // ones refuse it (and log it).
    run_->SetAllowMassDeletion(true);
    run_->Sync();
    run_->SetAllowMassDeletion(false);
}

bool TFSyncMain::MassDeletionConfirmed() {
    std::int64_t onLeft = 0, onRight = 0;
    ForEachFileRow(std::as_const(run_->RootRow()), [&](const TItemNode& row) {
        if (IsDeletionRow(row.data))
            ++(row.data.Direction == RightToLeft ? onLeft : onRight);
    });
    const TAnalysisResult& roots = run_->LastAnalysis().Roots;
    for (const bool right : {false, true}) {
        const std::int64_t deletions = right ? onRight : onLeft;
        const TFileAttri* side = right ? roots.Right.get() : roots.Left.get();
        if (!IsMassDeletion(deletions, side ? side->FileCount : 0))
            continue;
        const auto answer =
            TMessageBox::Show(this, Text(MassDeletionQuestion(deletions, right)), QStringLiteral("Velmora"),
                              QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            AddLog(Text(MassDeletionRefusedLine(deletions, right)), true, true);
            return false;
        }
    }
    return true;
}

void TFSyncMain::BitBtn_cancelClick() {
    run_->Cancel();
}

void TFSyncMain::bt_LBrowseClick() {
    if (job_)
        Browse(job_->LFolder, Edit_LFolder);
}

void TFSyncMain::bt_RBrowseClick() {
    if (job_)
        Browse(job_->RFolder, Edit_RFolder);
}

void TFSyncMain::Browse(TFolderSource& side, QLineEdit* edit) {
    if (IsBusy() || retired_ || side.DeviceType != 1)
        return;
    TFolderSource chosen = side;
    if (!ShowFolderChooser(chosen, this))
        return;
    const bool changed = !(chosen == side);
    side = chosen;
    SetFolderText(edit, side.FolerAllName);
    if (changed)
        run_->FoldersChanged(); // the rows describe the old folder
}

void TFSyncMain::rb_allClick() {
    if (IsSynchronising() || !hasRows_)
        return;
    // The view first, so that adding the All view's rows indexes them once, for this view.
    if (model_->View() != ViewAll)
        model_->SetView(ViewAll);
    run_->AddAllViewRows();
    ShowView(ViewAll);
}

void TFSyncMain::rb_changedClick() {
    if (!IsSynchronising() && hasRows_)
        ShowView(ViewChanges);
}

void TFSyncMain::rb_conflictsClick() {
    if (!IsSynchronising() && hasRows_)
        ShowView(ViewConflicts);
}

void TFSyncMain::rb_errorsClick() {
    if (!IsSynchronising() && hasRows_)
        ShowView(ViewErrors);
}

void TFSyncMain::ShowView(int view) {
    QRadioButton* button = view == ViewAll         ? rb_all
                           : view == ViewConflicts ? rb_conflicts
                           : view == ViewErrors    ? rb_errors
                                                   : rb_changed;
    button->setChecked(true);
    // The root row counts the planned copies; the bar, the analysis's changes. The record's views
    // show a part of them, loaded in full.
    const TFileAttri* result = run_->LastAnalysis().Roots.Result.get();
    const int changes = result ? result->LeftChanges + result->RightChanges : 0;
    if (model_->View() != view)
        model_->SetView(view);
    const bool part = view == ViewConflicts || view == ViewErrors;
    pb_action->setRange(0, std::max(1, part ? model_->ShownFileRows() : changes));
    VST1->expandAll();
    pb_action->setValue(std::min(model_->ShownFileRows(), pb_action->maximum()));
    Label_ActionStatus->setText(QStringLiteral("Files loading done:"));
}

void TFSyncMain::VST1MouseDown(const QModelIndex& index, Qt::MouseButton button) {
    // The right button selects the row and opens the item menu; only the left one changes actions.
    if (button != Qt::LeftButton || run_->RootRow().children.empty())
        return;
    TItemNode* row = model_->NodeOf(index);
    if (row == nullptr)
        return;
    if (ClickImageCell(*row, index.column()))
        ShowChangedRow(index);
}

void TFSyncMain::ShowChangedRow(const QModelIndex& row) {
    VST1->ForgetHover();
    model_->RowChanged(row);
    VST1->viewport()->update();
}

void TFSyncMain::ApplyToSelectedRows(TRowCommand command) {
    if (run_->RootRow().children.empty() || VST1->selectionModel() == nullptr)
        return;
    const QModelIndexList selected = VST1->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected) {
        TItemNode* row = model_->NodeOf(index);
        if (row == nullptr)
            continue;
        if (ApplyRowCommand(*row, command))
            ShowChangedRow(index);
    }
}

void TFSyncMain::HandleEvents(TWindowEventBatch& batch) {
    if (retired_)
        return;
    ++logBatchDepth_;
    TItemNode* lastRow = nullptr;
    for (TWindowEvent& event : batch.Events) {
        switch (event.Kind) {
        case TWindowEvent::TKind::ProgressInfo:
            WmProgressInfo(event.W, event.L);
            break;
        case TWindowEvent::TKind::FolderUnreachable:
            WmFolderUnreachable(static_cast<int>(event.W));
            break;
        case TWindowEvent::TKind::FileResult:
            if (event.Row != nullptr && event.W == kFileResultFailed) {
                // The row is one of the Errors view's until the next synchronisation.
                const QString reason = pendingProblem_.empty()
                                           ? Text(LogFileReadingError(event.A)).trimmed()
                                           : Text(LogFileProblem(event.A, pendingProblem_));
                model_->SetRowError(event.Row, reason, true);
                lastFailures_[event.A] = reason;
            }
            pendingProblem_.clear();
            if (event.Row != nullptr) {
                // The row's outcome, as a value: the model applies it and tells the view.
                TFileResult outcome;
                outcome.wParam = static_cast<int>(event.W);
                outcome.DestinationPath = event.B;
                outcome.Row = event.Row;
                outcome.Direction = event.Direction;
                if (outcome.wParam == kFileResultCopied)
                    ShowCopy(event.Row->data, event.Direction);
                model_->ApplyFileResult(outcome);
                lastRow = event.Row;
            }
            WmFileResult(static_cast<int>(event.W), event.A, event.B);
            break;
        case TWindowEvent::TKind::FileProblem:
            pendingProblem_ = event.B;
            AddLog(Text(LogFileProblem(event.A, event.B)), false, true);
            break;
        case TWindowEvent::TKind::FolderUnreadable:
            AddLog(Text(LogFolderUnreadable(event.A, event.B)), false, true);
            break;
        case TWindowEvent::TKind::WaitingForRoot:
            AddLog(Text(LogWaitingForRoot(event.A)), false, true);
            break;
        case TWindowEvent::TKind::RootNotLocked:
            AddLog(Text(LogRootNotLocked(event.A, event.B)), false, true);
            break;
        case TWindowEvent::TKind::RunFailed:
            AddLog(Text(LogRunFailed(event.A)), true, true);
            break;
        case TWindowEvent::TKind::Step:
            FlushLog(); // the lines of the run come before those of its end
            event.Step();
            break;
        }
    }
    // The tree follows the synchronisation: the last row reported is in sight.
    if (lastRow != nullptr && !retired_)
        VST1->scrollTo(model_->IndexOf(lastRow));
    --logBatchDepth_;
    FlushLog();
}

void TFSyncMain::WmProgressInfo(std::int64_t wParam, std::int64_t lParam) {
    if (wParam != 0) {
        pb_action->setRange(0, static_cast<int>(std::min<std::int64_t>(wParam, INT32_MAX)));
        pb_action->setValue(0);
        Label_ActionStatus->setText(QStringLiteral("Start to analyze files:"));
        AddLog(Text(LogAnalyzeStarted(wParam)), false, true);
    } else {
        pb_action->setValue(static_cast<int>(std::clamp<std::int64_t>(lParam, 0, pb_action->maximum())));
    }
}

void TFSyncMain::WmFolderUnreachable(int side) {
    AddLog(QString::fromLatin1(UnreachableMessage(side)), false, true);
}

void TFSyncMain::WmFileResult(int wParam, const std::string& source, const std::string& destination) {
    if (wParam == kFileResultFailed)
        AddLog(Text(LogFileReadingError(source)), false, true);
    else if (wParam == kFileResultCopied)
        AddLog(Text(LogFileCopied(source, destination, std::time(nullptr))), false, true);
}

void TFSyncMain::AnalysisDone(TAnalysisOutcome&& outcome) {
    run_->TakeAnalysis(std::move(outcome));
    Q_EMIT RunEnded();
}

void TFSyncMain::StateChanged(TRunState state) {
    const TRunCommands commands = CommandsOf(state);
    SetButtons(commands.Analyze, commands.Sync, commands.Cancel);
    ShowBusy(state == TRunState::Analysing || state == TRunState::Synchronising);
    UpdateBrowse();
    ResultsFilter->setEnabled(hasRows_ && !IsSynchronising() && state != TRunState::Retired);
}

void TFSyncMain::CheckRefused(const TError& why) {
    pb_action->setValue(0);
    AddLog(Text(why.Text), true);
}

void TFSyncMain::AnalysisStarted() {
    // The rows marked go with the rows; the new analysis marks its own.
    model_->ClearErrors();
    pb_action->setValue(0);
    AddLog(Text(LogLoadingFiles()));
    Label_ActionStatus->setText(job_ && HasFarSide(*job_) ? QStringLiteral("Connecting to the far side:")
                                                          : QStringLiteral("Extracting file information:"));
}

void TFSyncMain::ReplaceRows(const std::function<void(TItemNode& rootRow)>& build) {
    model_->Rebuild(build);
}

void TFSyncMain::RowsReady(const TAnalysisOutcome& analysis, bool) {
    hasRows_ = true;
    const TFileAttri& result = *analysis.Roots.Result;
    Label_ActionStatus->setText(QStringLiteral("Loading Files:"));
    pb_action->setRange(0, std::max(1, result.LeftChanges + result.RightChanges));
    MarkErrorRows(analysis);
    // A new analysis shows its Changes view, whatever was shown before.
    if (model_->View() != ViewChanges)
        model_->SetView(ViewChanges);
    rb_changed->setChecked(true);
    VST1->expandAll();
    pb_action->setValue(std::min(model_->ShownFileRows(), pb_action->maximum()));
    ResultsFilter->setEnabled(true);
    rb_all->setText(QStringLiteral("All(%1)").arg(result.FileCount));
    rb_changed->setText(QStringLiteral("Changes(%1)").arg(result.LeftChanges + result.RightChanges));
    Label_ActionStatus->setText(QStringLiteral("Files loading done:"));
    ShowViewCounts();
    AddLog(Text(LogAnalysisDone(result.LeftChanges, result.RightChanges)), false, true);
    // What the record of the last run made of the rows (without a record, only files that differ
    // under the same time are conflicts).
    if (analysis.Record || model_->ConflictCount() > 0) {
        std::int64_t deletions = 0, moves = 0;
        ForEachFileRow(std::as_const(run_->RootRow()), [&](const TItemNode& row) {
            const TItemData& d = row.data;
            if (d.Choice & ChoiceMoveTarget)
                ++moves;
            else if (d.Code >= DeletedOnLeft && d.Code <= DeleteOnRight && !(d.Choice & ChoiceMoveSource))
                ++deletions;
        });
        AddLog(Text(LogRecordCounts(model_->ConflictCount(), deletions, moves)), false, true);
    }
    FlushLog();
}

void TFSyncMain::MarkErrorRows(const TAnalysisOutcome& analysis) {
    model_->ClearErrors();
    if (!job_)
        return;
    TItemNode& root = run_->RootRow();
    // Rows whose copy failed in the last synchronisation, by either side's path.
    if (!lastFailures_.empty()) {
        ForEachFileRow(root, [&](TItemNode& row) {
            for (const std::string* path : {&row.data.LeftPath, &row.data.RightPath})
                if (const auto it = lastFailures_.find(*path); !path->empty() && it != lastFailures_.end())
                    model_->SetRowError(&row, it->second, true);
        });
    }
    // Folders that could not be read: their row and every row below it, or a row of their own
    // where the views have none (nothing below was seen).
    // The scan's own root names: a far side's folders are named by its far path, not its address.
    const TAnalysisResult& scanned = analysis.Roots;
    const std::string roots[2] = {
        scanned.Left ? scanned.Left->Name : TRowCopier::NormalizeRoot(job_->LFolder.FolerAllName) + "/",
        scanned.Right ? scanned.Right->Name : TRowCopier::NormalizeRoot(job_->RFolder.FolerAllName) + "/"};
    std::vector<std::pair<std::string, QString>> missing;
    for (const TUnreadableFolder& folder : analysis.Unreadable) {
        const QString reason = Text(LogFolderUnreadable(folder.Path, folder.Message()));
        std::string relative;
        for (const std::string& r : roots)
            if (folder.Path.compare(0, r.size(), r) == 0)
                relative = folder.Path.substr(r.size());
        if (relative.empty())
            continue;
        TItemNode* row = &root;
        for (std::size_t start = 0; row != nullptr && start <= relative.size();) {
            const std::size_t slash = std::min(relative.find('/', start), relative.size());
            const std::string name = relative.substr(start, slash - start);
            TItemNode* next = nullptr;
            for (auto& child : row->children)
                if (IsFolderRow(child->data) && child->data.Name == name)
                    next = child.get();
            row = next;
            start = slash + 1;
        }
        if (row == nullptr) {
            missing.emplace_back(relative, reason);
            continue;
        }
        std::vector<TItemNode*> below{row};
        while (!below.empty()) {
            TItemNode* node = below.back();
            below.pop_back();
            model_->SetRowError(node, reason, false);
            for (auto& child : node->children)
                below.push_back(child.get());
        }
    }
    if (missing.empty())
        return;
    std::vector<const TItemNode*> added;
    model_->Rebuild([&](TItemNode& rows) {
        for (const auto& [relative, reason] : missing) {
            TItemNode* row = rows.AddChild();
            row->data.Kind = FolderRow;
            row->data.Name = relative;
            row->data.IconIndex = ImgFolder;
            row->data.DirectionImage = ImgCantMove;
            added.push_back(row);
        }
    });
    for (std::size_t k = 0; k < added.size(); ++k)
        model_->SetRowError(added[k], missing[k].second, false);
}

void TFSyncMain::ShowViewCounts() {
    rb_conflicts->setText(QStringLiteral("conflicts(%1)").arg(model_->ConflictCount()));
    rb_errors->setText(QStringLiteral("Errors(%1)").arg(model_->ErrorCount()));
}

void TFSyncMain::AnalysisFailed(const TAnalysisOutcome& analysis) {
    // A connection the user cancelled is no failure: its line is black.
    if (analysis.End == TAnalysisEnd::Failed)
        AddLog(Text(LogRunFailed(analysis.Failure.Message())), analysis.Failure.Errno != ECANCELED, true);
    // Nothing to show and nothing to copy (the log says why): the root row alone.
    hasRows_ = false;
    rb_all->setText(QStringLiteral("All(0)"));
    rb_changed->setText(QStringLiteral("Changes(0)"));
    model_->ClearErrors();
    ShowViewCounts();
    ResultsFilter->setEnabled(false);
    Label_ActionStatus->setText(QStringLiteral("Click Analyze to start"));
    FlushLog();
}

void TFSyncMain::SyncStarted(std::int32_t planned) {
    ResultsFilter->setEnabled(false);
    // The Errors view's copy failures are those of the last synchronisation: this one.
    model_->ForgetCopyFailures();
    lastFailures_.clear();
    pendingProblem_.clear();
    Label_ActionStatus->setText(QStringLiteral("Synchronizing files:"));
    pb_action->setRange(0, std::max(1, planned));
    pb_action->setValue(0);
}

void TFSyncMain::SyncEnded(const TSyncTotals& totals) {
    // A cancelled run's bar shows what was done, and its log says that it was cancelled.
    pb_action->setValue(totals.Cancelled ? std::min(totals.RowsDone, pb_action->maximum())
                                         : pb_action->maximum());
    // The end of a run is what the user looks for: the log shows it.
    AddLog(Text(totals.Cancelled ? LogSyncCancelled(totals.Errors, totals.Copied)
                                 : LogSyncDone(totals.Errors, totals.Copied)),
           false, true);
    ResultsFilter->setEnabled(hasRows_);
    ShowViewCounts();
    if (model_->View() == ViewErrors)
        model_->SetView(ViewErrors); // the rows that failed in this run
    Label_ActionStatus->setText(totals.Cancelled ? QStringLiteral("Synchronization cancelled:")
                                                 : QStringLiteral("Synchronization done:"));
    FlushLog();
    TPowerOffGate::Check(); // a power-off may have waited for this synchronisation
}

void TFSyncMain::ShutDownComputer() {
    TPowerOffGate::Request(this, jobs_, powerOff_);
}

void TFSyncMain::LogPowerOffFailure(const QString& failure) {
    AddLog(QStringLiteral("The computer could not be switched off: ") + failure, false, true);
}

void TFSyncMain::Timer1Timer() {
    ++elapsedSeconds_;
    Label_lasttime->setText(ElapsedText(elapsedSeconds_));
}

void TFSyncMain::PeriodTimerTimer() {
    run_->PeriodTick();
}

void TFSyncMain::Retire() {
    if (retired_)
        return;
    retired_ = true;
    Timer1->stop();
    PeriodTimer->stop();
    // The workers never wait for this window, so they end at their next poll; their last
    // events are dropped.
    run_->Retire();
    events_->Discard();
    SetButtons(false, false, false);
    ShowBusy(false);
    UpdateBrowse();
    TPowerOffGate::Check();
}

void TFSyncMain::AddLog(const QString& line, bool red, bool scroll) {
    logLines_.push_back({line, red});
    logScroll_ = logScroll_ || scroll;
    if (logBatchDepth_ == 0)
        FlushLog();
}

void TFSyncMain::FlushLog() {
    if (logLines_.empty())
        return;
    QTextCharFormat normal;
    normal.setForeground(Qt::black);
    QTextCharFormat redLine;
    redLine.setForeground(Qt::red);
    QTextCursor cursor(memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool first = memo1->document()->isEmpty();
    // Lines of one colour go in as one text.
    for (std::size_t i = 0; i < logLines_.size();) {
        const bool red = logLines_[i].red;
        QString text;
        for (; i < logLines_.size() && logLines_[i].red == red; ++i) {
            if (!first)
                text += QLatin1Char('\n');
            first = false;
            text += logLines_[i].text;
        }
        cursor.insertText(text, red ? redLine : normal);
    }
    cursor.endEditBlock();
    logLines_.clear();
    if (logScroll_) {
        memo1->moveCursor(QTextCursor::End);
        memo1->ensureCursorVisible();
        // A long line (a far host's error) brings a horizontal bar: the newest line stays in
        // sight above it, from its start.
        memo1->horizontalScrollBar()->setValue(0);
        memo1->verticalScrollBar()->setValue(memo1->verticalScrollBar()->maximum());
    }
    logScroll_ = false;
}

} // namespace velmora
