// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: header, job tabs and pages, menus, job commands, import and export.
#include "mainwindow/UQuillfenFom.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/PublicFunctionUnit.h"
#include "editor/UCreatTaskForm.h"
#include "editor/USecretStore.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/FAbout.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UDialogs.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {
namespace {

// Runs the main window around records_, which holds a page, a tab, a label and a sync window for
// each job, under the job's index in jobs_. The constructor builds the header and menus, and the
// first show builds the job views. Adding, selecting, deleting and importing then keep records_,
// selected_, tabStripWidth_ and the stacked pages in step. Deleting only marks a record, so the
// indices captured by the signal handlers stay valid. Closing saves the list and cancels the busy
// runs; RunEnded closes the window again once the last of them has ended.
const QString kTitle = QStringLiteral("Velmora");
constexpr int kTabWidth = 126;
constexpr int kDesignWidth = 892; // the header buttons keep their distance to this right edge
const QString kTabHint = QStringLiteral(
    "The Job name you set up. Click on the job name, it will become the current\r\njob you are working. "
    "Click on "
    "the left button like a \"+\", you can add a new\r\njob, or go to the \"Job\" menu to add one.");

// The sizing mode is chosen before the picture is loaded. PictureStrip relies on the width an
// unstretched picture has afterwards, since it fixes the two ends at that width.
TImageEx* Picture(QWidget* parent, const char* name, const char* resource, bool stretch) {
    auto* image = new TImageEx(parent);
    image->setObjectName(QString::fromLatin1(name));
    if (stretch)
        image->SetStretch(true);
    else
        image->SetAutoSize(true);
    LoadJpgResource(image, QString::fromLatin1(resource));
    return image;
}

// A strip of pictures: fixed left and right ends, a stretched middle.
QWidget* PictureStrip(QWidget* parent, const char* name, int height, TImageEx* left, TImageEx* middle,
                      TImageEx* right) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QString::fromLatin1(name));
    strip->setFixedHeight(height);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (TImageEx* part : {left, middle, right}) {
        if (!part)
            continue;
        // The footer pictures are made without a parent, and this hands them to the strip, which
        // then owns them.
        part->setParent(strip);
        if (part != middle)
            part->setFixedWidth(part->width());
        part->setFixedHeight(height);
        // Only the middle has a stretch factor, so it takes up all the width the fixed ends leave.
        layout->addWidget(part, part == middle ? 1 : 0);
    }
    return strip;
}

// The small arrows of the tab strip, drawn here: the program carries no picture for them.
QPixmap Arrow(bool left) {
    QPixmap arrow(5, 10);
    arrow.fill(QColor(234, 241, 248));
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 87, 136));
    // Both triangles fill the 5 by 10 pixmap, the same size LayOutHeader gives the arrow buttons.
    // The left one has its tip at x 0, the right one at x 5.
    const QPolygon shape = left ? QPolygon({QPoint(5, 0), QPoint(0, 5), QPoint(5, 10)})
                                : QPolygon({QPoint(0, 0), QPoint(5, 5), QPoint(0, 10)});
    p.drawPolygon(shape);
    return arrow;
}

} // namespace

// The order matters: BuildMenus connects to buttons that BuildHeader makes, and RestorePlace goes
// last so that a kept place can override the default size and the centring. No job page is made
// here; that waits for the first show.
TQuillfenFom::TQuillfenFom(TSyncTaskList& jobs, TMainWindowServices services, QWidget* parent)
    : QWidget(parent), jobs_(jobs), services_(std::move(services)) {
    setObjectName(QStringLiteral("QuillfenFom"));
    setWindowTitle(kTitle);
    MakeFramelessWindow(this, Qt::Window);
    // With a default in place, CreateJobPage can call makeSyncWindow without checking it.
    if (!services_.makeSyncWindow)
        services_.makeSyncWindow = &MakePlaceholderSyncWindow;
    BuildHeader();
    BuildMenus();
    BuildKeys();
    resize(892, 759);
    CenterOnScreen(this);
    RestorePlace();
}

TQuillfenFom::~TQuillfenFom() {
    // A normal close has already saved the list and set saved_. This covers a window that is
    // destroyed without having been closed.
    if (!saved_)
        SaveJobList();
    RetireAll();
    // The sync windows go before the pages that hold their widgets.
    for (auto& record : records_)
        record.syncWindow.reset();
}

// The outer layout has three rows: TopPanel, the middle row, which takes the remaining height, and
// the footer. Inside TopPanel there is no layout; LayOutHeader places its widgets by hand at each
// resize. Its 139 pixels are the 111 of the header pictures plus the 28 of the tab row.
void TQuillfenFom::BuildHeader() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(139);
    Panel3 = new QWidget(TopPanel);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    imgHeader = Picture(Panel3, "imgHeader", "MainHeaderLeft", false);
    Image8 = Picture(Panel3, "Image8", "MainHeaderMiddle", true);
    Image4 = Picture(Panel3, "Image4", "MainHeaderRight", true);
    // The window has no frame to drag it by, so a press on any of the header pictures moves it
    // instead.
    for (TImageEx* picture : {imgHeader, Image8, Image4})
        connect(
            picture, &TImageEx::OnMouseDown, this,
            [this](TImageEx* sender, Qt::MouseButton button, QPoint) { imgHeaderMouseDown(sender, button); });

    Panel1 = new QWidget(TopPanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    bt_addtask = new TImageExButton(Panel2);
    bt_addtask->setObjectName(QStringLiteral("bt_addtask"));
    bt_addtask->setGeometry(0, 0, 40, 28);
    LoadButtonPictures(bt_addtask, QStringLiteral("bt_addtask"));
    connect(bt_addtask, &TImageEx::OnClick, this, &TQuillfenFom::bt_addtaskClick);
    panel_tab = new QWidget(Panel1);
    panel_tab->setObjectName(QStringLiteral("panel_tab"));
    Image11 = Picture(panel_tab, "Image11", "TabBarBack", true);
    Pl_jobs = new QWidget(panel_tab);
    Pl_jobs->setObjectName(QStringLiteral("Pl_jobs"));
    // The strip starts without width and grows by kTabWidth with each tab that CreateTab shows.
    Pl_jobs->setGeometry(0, 0, 0, 33);
    Panel4 = new QWidget(panel_tab);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Image1 = Picture(Panel4, "Image1", "TabBarRight", true);
    Image1->setGeometry(0, 0, 23, 28);
    moveLeftButton = new TImageEx(panel_tab);
    moveLeftButton->setObjectName(QStringLiteral("moveLeftButton"));
    moveLeftButton->SetPicture(Arrow(true));
    moveLeftButton->hide();
    MoveRightButton = new TImageEx(panel_tab);
    MoveRightButton->setObjectName(QStringLiteral("MoveRightButton"));
    MoveRightButton->SetPicture(Arrow(false));
    MoveRightButton->hide();
    // The sign is the direction in which the strip moves, not the tabs that come into view: the
    // left arrow pushes the strip right and so uncovers earlier tabs.
    connect(moveLeftButton, &TImageEx::OnClick, this, [this] { ScrollTabs(1); });
    connect(MoveRightButton, &TImageEx::OnClick, this, [this] { ScrollTabs(-1); });

    struct TButton {
        TImageExButton** button;
        const char* name;
        int left, top, width, height;
    };
    // The left values hold for a window kDesignWidth wide. LayOutHeader turns them into distances
    // from the right edge, so a button moved here moves at every window width. Each entry points
    // at the member that receives the new button.
    for (const TButton& b : {TButton{&jobbutton, "jobbutton", 512, 39, 75, 35},
                             TButton{&actionbutton, "actionbutton", 587, 39, 77, 35},
                             TButton{&viewbutton, "viewbutton", 664, 39, 69, 35},
                             TButton{&toolsbutton, "toolsbutton", 733, 39, 70, 35},
                             TButton{&HelpButton, "HelpButton", 803, 39, 83, 35}}) {
        *b.button = new TImageExButton(Panel3);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setGeometry(b.left, b.top, b.width, b.height);
        // The object name also selects the pictures, and MenuOf looks menus up by the same names,
        // so a renamed button needs all three changed together.
        LoadButtonPictures(*b.button, QString::fromLatin1(b.name));
    }
    for (auto [control, name, left] : {std::tuple{&MinBtn, "MinBtn", 820}, std::tuple{&BigBtn, "BigBtn", 842},
                                       std::tuple{&CloseBtn, "CloseBtn", 864}}) {
        *control = new TImageExButton(Panel3);
        (*control)->setObjectName(QString::fromLatin1(name));
        (*control)->setGeometry(left, 6, 22, 17);
        LoadButtonPictures(*control, QString::fromLatin1(name));
    }
    connect(MinBtn, &TImageEx::OnClick, this, &TQuillfenFom::MinBtnClick);
    connect(BigBtn, &TImageEx::OnClick, this, &TQuillfenFom::BigBtnClick);
    connect(CloseBtn, &TImageEx::OnClick, this, &TQuillfenFom::CloseBtnClick);
    for (TImageExButton* button :
         {jobbutton, actionbutton, viewbutton, toolsbutton, HelpButton, MinBtn, BigBtn, CloseBtn, bt_addtask})
        button->setCursor(Qt::PointingHandCursor);
    outer->addWidget(TopPanel);

    auto* middle = new QWidget(this);
    auto* middleLayout = new QHBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(0);
    panLeft = new QWidget(middle);
    panLeft->setObjectName(QStringLiteral("panLeft"));
    panLeft->setFixedWidth(10);
    (new QVBoxLayout(panLeft))->setContentsMargins(0, 0, 0, 0);
    panLeft->layout()->addWidget(Picture(panLeft, "imgLeft_Center", "MainEdgeLeft", true));
    pn_main = new QWidget(middle);
    pn_main->setObjectName(QStringLiteral("pn_main"));
    Notebook1 = new QStackedWidget(pn_main);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    auto* defaultPage = new QWidget(Notebook1);
    defaultPage->setObjectName(QStringLiteral("Default"));
    defaultPage->setWindowTitle(QStringLiteral("Default"));
    // Without a job the page says how to make the first one, with a + of its own.
    auto* firstJob = new QVBoxLayout(defaultPage);
    firstJob->addStretch(1);
    auto* firstJobHint = new QLabel(
        QStringLiteral("There is no job yet. Press + to add your first job: name it, choose its left "
                       "and right folders, then Analyze and Sync."),
        defaultPage);
    firstJobHint->setObjectName(QStringLiteral("FirstJobHint"));
    firstJobHint->setWordWrap(true);
    firstJobHint->setAlignment(Qt::AlignCenter);
    firstJob->addWidget(firstJobHint);
    auto* firstJobButton = new TImageExButton(defaultPage);
    firstJobButton->setObjectName(QStringLiteral("bt_firstjob"));
    firstJobButton->SetPicAutoChange(true);
    firstJobButton->setFixedSize(40, 28);
    firstJobButton->setCursor(Qt::PointingHandCursor);
    LoadJpgResource(firstJobButton, QStringLiteral("bt_addtask1"));
    Describe(firstJobButton, QStringLiteral("Add your first job"));
    connect(firstJobButton, &TImageEx::OnClick, this, &TQuillfenFom::bt_addtaskClick);
    firstJob->addWidget(firstJobButton, 0, Qt::AlignHCenter);
    firstJob->addStretch(2);
    // Added first, so this page has index 0. ShowJobPage, Delete1Click and ImportTaskList1Click
    // rely on that when there is no job to show.
    Notebook1->addWidget(defaultPage);
    (new QVBoxLayout(pn_main))->setContentsMargins(0, 0, 0, 0);
    // On a screen too small for the page, the page scrolls and the header stays.
    auto* pageScroll = new QScrollArea(pn_main);
    pageScroll->setObjectName(QStringLiteral("PageScroll"));
    pageScroll->setFrameShape(QFrame::NoFrame);
    // Lets the pages grow with the window; scroll bars appear only once the area is smaller than
    // the pages' minimum size.
    pageScroll->setWidgetResizable(true);
    pageScroll->setFocusPolicy(Qt::NoFocus);
    pageScroll->setWidget(Notebook1);
    pn_main->layout()->addWidget(pageScroll);
    panRight = new QWidget(middle);
    panRight->setObjectName(QStringLiteral("panRight"));
    panRight->setFixedWidth(19);
    (new QVBoxLayout(panRight))->setContentsMargins(0, 0, 0, 0);
    panRight->layout()->addWidget(Picture(panRight, "imgRight_Center", "MainEdgeRight", true));
    middleLayout->addWidget(panLeft);
    middleLayout->addWidget(pn_main, 1);
    middleLayout->addWidget(panRight);
    outer->addWidget(middle, 1);

    PanelBottom =
        PictureStrip(this, "PanelBottom", 24, Picture(nullptr, "imgBottom", "MainFooterLeft", false),
                     Picture(nullptr, "Image3", "MainFooterMiddle", true),
                     Picture(nullptr, "Image2", "MainFooterRight", false));
    outer->addWidget(PanelBottom);
}

// The menu owns the item. A null handler leaves it unconnected, so choosing it does nothing.
QAction* TQuillfenFom::AddItem(QMenu* menu, const char* name, const QString& caption,
                               void (TQuillfenFom::*handler)()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    if (handler)
        connect(item, &QAction::triggered, this, handler);
    return item;
}

void TQuillfenFom::BuildMenus() {
    // Makes an empty popup and ties it to its header button. The button must exist already, which
    // is why BuildHeader runs first.
    const auto menu = [this](const char* name, TImageExButton* button) {
        auto* popup = new QMenu(this);
        popup->setObjectName(QString::fromLatin1(name));
        connect(button, &TImageEx::OnClick, this, [this, button, popup] { OpenMenu(button, popup); });
        // When the menu has closed, its button shows its normal picture again.
        connect(popup, &QMenu::aboutToHide, button, [button] { button->SetPicState(TImageState::isNormal); });
        return popup;
    };
    jobMenu_ = menu("JobMenu", jobbutton);
    AddItem(jobMenu_, "addnewjob1", QStringLiteral(" add new job"), &TQuillfenFom::bt_addtaskClick);
    AddItem(jobMenu_, "addnewjobFromTemplate1", QStringLiteral(" Edit this job"),
            &TQuillfenFom::addnewjobFromTemplate1Click);
    AddItem(jobMenu_, "Rename1", QStringLiteral(" Rename job"), &TQuillfenFom::Rename1Click);
    AddItem(jobMenu_, "Delete1", QStringLiteral(" Delete job"), &TQuillfenFom::Delete1Click);
    // The item is there in any case but shows only if a runLogOf service was supplied. The cast is
    // needed because a std::function converts to bool only explicitly.
    AddItem(jobMenu_, "ShowLog1", QStringLiteral(" Show log"), &TQuillfenFom::ShowLog1Click)
        ->setVisible(static_cast<bool>(services_.runLogOf));
    jobMenu_->addSeparator()->setObjectName(QStringLiteral("N1"));
    AddItem(jobMenu_, "Exit1", QStringLiteral(" Exit"), &TQuillfenFom::Exit1Click);

    actionMenu_ = menu("ActionMenu", actionbutton);
    AddItem(actionMenu_, "Donotcopy1", QStringLiteral(" Do not copy"), &TQuillfenFom::Donotcopy1Click);
    AddItem(actionMenu_, "RighttoLeft1", QStringLiteral(" Copy Left to Right"),
            &TQuillfenFom::RighttoLeft1Click);
    AddItem(actionMenu_, "ActionmoveRight1", QStringLiteral(" Copy Right to Left"),
            &TQuillfenFom::ActionmoveRight1Click);

    viewMenu_ = menu("ViewMenu", viewbutton);
    AddItem(viewMenu_, "Log1", QStringLiteral(" Option"), &TQuillfenFom::Log1Click);

    toolsMenu_ = menu("ToolsMenu", toolsbutton);
    AddItem(toolsMenu_, "ExportTaskList1", QStringLiteral("Export Task List"),
            &TQuillfenFom::ExportTaskList1Click);
    AddItem(toolsMenu_, "ImportTaskList1", QStringLiteral("Import Task List"),
            &TQuillfenFom::ImportTaskList1Click);

    helpMenu_ = menu("HelpMenu", HelpButton);
    AddItem(helpMenu_, "QuickStart1", QStringLiteral(" Quick Start"), &TQuillfenFom::QuickStart1Click);
    AddItem(helpMenu_, "QuillfenHome1", QStringLiteral(" Quillfen Home"), &TQuillfenFom::QuillfenHome1Click);
    AddItem(helpMenu_, "checknewversion1", QStringLiteral(" Check new version"),
            &TQuillfenFom::checknewversion1Click)
        ->setVisible(false);
    AddItem(helpMenu_, "About2", QStringLiteral(" About"), &TQuillfenFom::About2Click);
    helpMenu_->addSeparator()->setObjectName(QStringLiteral("N2"));
    AddItem(helpMenu_, "Exit2", QStringLiteral(" Exit"), &TQuillfenFom::Exit1Click);
}

// Knows the five menu buttons by the object names set in BuildHeader; another name gives null.
QMenu* TQuillfenFom::MenuOf(const QString& buttonName) const {
    if (buttonName == QStringLiteral("jobbutton"))
        return jobMenu_;
    if (buttonName == QStringLiteral("actionbutton"))
        return actionMenu_;
    if (buttonName == QStringLiteral("viewbutton"))
        return viewMenu_;
    if (buttonName == QStringLiteral("toolsbutton"))
        return toolsMenu_;
    if (buttonName == QStringLiteral("HelpButton"))
        return helpMenu_;
    return nullptr;
}

// Places everything in TopPanel for the current width and can be run any number of times. The tab
// strip is fitted last, because FitTabStrip reads the positions of Panel4 and the left arrow set
// here.
void TQuillfenFom::LayOutHeader() {
    const int w = width();
    Panel3->setGeometry(0, 0, w, 111);
    imgHeader->move(0, 0);
    Image4->setGeometry(w - 23, 0, 23, 111);
    // The middle picture fills the gap between the left picture and the 23 pixels on the right. In
    // a window narrower than those two its width stops at 0 instead of going negative.
    Image8->setGeometry(imgHeader->width(), 0, std::max(0, w - imgHeader->width() - 23), 111);
    // The header buttons keep their distance to the right edge.
    for (QWidget* button : std::initializer_list<QWidget*>{jobbutton, actionbutton, viewbutton, toolsbutton,
                                                           HelpButton, MinBtn, BigBtn, CloseBtn}) {
        // The distance is worked out once, while the button still has its design position, and
        // kept as a property, because x() no longer tells it after the first move. For jobbutton
        // it is 892 - 512 = 380, so in a window 1004 wide the button goes to x 624.
        const int fromRight = button->property("fromRight").isValid() ? button->property("fromRight").toInt()
                                                                      : kDesignWidth - button->x();
        button->setProperty("fromRight", fromRight);
        button->move(w - fromRight, button->y());
        button->raise();
    }
    Panel1->setGeometry(0, 111, w, 28);
    Panel2->setGeometry(0, 0, 40, 28);
    panel_tab->setGeometry(40, 0, w - 40, 28);
    const int pw = panel_tab->width();
    Image11->setGeometry(0, 0, pw, 28);
    Panel4->setGeometry(pw - 23, 0, 23, 28);
    // In a window 892 wide the tab panel is 852 wide, so Panel4 starts at 829 and the arrows stand
    // at 815 and 822.
    moveLeftButton->setGeometry(pw - 23 - 14, 9, 5, 10);
    MoveRightButton->setGeometry(pw - 23 - 7, 9, 5, 10);
    // The stacking order hides the overflow: the strip lies above the background picture, while
    // Panel4 and the arrows lie above the strip, so tabs that reach too far right pass beneath
    // them.
    Pl_jobs->raise();
    Panel4->raise();
    moveLeftButton->raise();
    MoveRightButton->raise();
    FitTabStrip();
}

void TQuillfenFom::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutHeader();
}

void TQuillfenFom::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window gets a show event each time it is shown again. Without the flag a second one would
    // build another set of pages and tabs.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TQuillfenFom::FormShow() {
    BuildJobViews();
}

// Builds the views for all jobs in jobs_, at the first show and after an import. It resets the
// selection and the strip width but not records_ or tabCount_, which the import clears beforehand.
void TQuillfenFom::BuildJobViews() {
    nextTabSelected_ = true;
    tabStripWidth_ = 0;
    selected_ = -1;
    // The pages come first because CreateTab works on the record that CreateJobPage stores.
    for (int k = 0; k < jobs_.Count(); ++k)
        CreateJobPage(k);
    for (int k = 0; k < jobs_.Count(); ++k)
        CreateTab(k);
    // If all jobs in the list are deleted, selected_ is still -1 here and ShowJobPage shows the
    // default page.
    if (jobs_.Count() > 0) {
        Pl_jobs->resize(tabStripWidth_, Pl_jobs->height());
        ShowJobPage(selected_);
    }
}

// Makes the page and sync window of one job and stores them at its index. Deleted jobs get them
// too when the list is built, which keeps records_ and jobs_ aligned.
void TQuillfenFom::CreateJobPage(int jobIndex) {
    const auto job = jobs_.GetSyncTask(jobIndex);
    TJobViews views;
    views.page = new QWidget(Notebook1);
    views.page->setObjectName(QStringLiteral("JobPage%1").arg(jobIndex));
    views.page->setWindowTitle(job ? QString::fromStdString(job->SyncName) : QString());
    auto* layout = new QVBoxLayout(views.page);
    layout->setContentsMargins(0, 0, 0, 0);
    Notebook1->addWidget(views.page);
    // The sync window is bound to its job before its widget is shown. Until the record is stored
    // further down, SyncWindowOf does not find it under this index.
    views.syncWindow = services_.makeSyncWindow(jobIndex);
    views.syncWindow->BindJob(jobIndex);
    layout->addWidget(views.syncWindow->Widget());
    views.syncWindow->Widget()->show();
    views.syncWindow->FormShow();
    connect(views.syncWindow.get(), &TSyncWindowPort::RunEnded, this, &TQuillfenFom::RunEnded);
    // Connected after the RunEnded slot, so it runs second. The captured index stays right because
    // a deletion does not shift the records.
    connect(views.syncWindow.get(), &TSyncWindowPort::RunEnded, this,
            [this, jobIndex] { NotifyUnwatchedRun(jobIndex); });
    RestoreColumns(views.page);
    // Makes room for the index: a fourth job, index 3, grows three records to four. Existing
    // records keep their place.
    if (jobIndex >= static_cast<int>(records_.size()))
        records_.resize(static_cast<std::size_t>(jobIndex) + 1);
    records_[static_cast<std::size_t>(jobIndex)] = std::move(views);
    // Comes after the record is stored, because it measures the pages through records_.
    FitMinimumToPages();
}

void TQuillfenFom::FitMinimumToPages() {
    // The smallest window shows a whole job page (its result tree with ten rows), where the
    // screen takes it; on a smaller screen the page scrolls.
    QSize page(0, 0);
    // Takes the largest width and the largest height separately, so they may come from different
    // pages. The pages of deleted jobs still count.
    for (const TJobViews& views : records_)
        if (views.page)
            page = page.expandedTo(views.page->minimumSizeHint());
    // The edges add 10 + 19 = 29 pixels to the width, the header and footer 139 + 24 = 163 to the
    // height. A page that needs 863 by 500 thus gives a window of at least 892 by 663.
    QSize least(panLeft->width() + panRight->width() + page.width(),
                TopPanel->height() + PanelBottom->height() + page.height());
    if (const QScreen* shown = screen())
        least = least.boundedTo(shown->availableGeometry().size());
    setMinimumSize(least.expandedTo(QSize(0, 0)));
}

// Needs the record from CreateJobPage. A shown tab is placed at the current end of the strip,
// which then grows by one tab width.
void TQuillfenFom::CreateTab(int jobIndex) {
    TJobViews& views = records_[static_cast<std::size_t>(jobIndex)];
    const auto job = jobs_.GetSyncTask(jobIndex);
    // An index without a job counts as deleted as well.
    views.deleted = !job || job->ListState == 1;
    views.tab = new TImageEx(Pl_jobs);
    views.tab->setObjectName(QStringLiteral("Tab%1").arg(jobIndex));
    views.tab->SetAutoSize(true);
    views.label = new QLabel(Pl_jobs);
    views.label->setObjectName(QStringLiteral("TabLabel%1").arg(jobIndex));
    if (views.deleted) {
        // A job deleted before this build keeps its place in the records but takes no strip width.
        views.tab->hide();
        views.label->hide();
        // Leaves before nextTabSelected_ is cleared, so when the first job is a deleted one the
        // next live job becomes the selected tab.
        return;
    }
    // ieb2 is the picture of the selected tab and ieb1 that of the others; SelectTab swaps them in
    // the same way.
    LoadJpgResource(views.tab, nextTabSelected_ ? QStringLiteral("ieb2") : QStringLiteral("ieb1"));
    views.tab->move(tabStripWidth_, 0);
    views.tab->resize(kTabWidth, 28);
    views.tab->setToolTip(kTabHint);
    views.tab->setCursor(Qt::PointingHandCursor);
    views.tab->show();
    connect(views.tab, &TImageEx::OnClick, this, [this, jobIndex] { SelectTab(jobIndex); });
    ++tabCount_;

    QPalette white = views.label->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    views.label->setPalette(white);
    views.label->setAttribute(Qt::WA_TranslucentBackground);
    // A click on the label is one on its tab.
    views.label->setAttribute(Qt::WA_TransparentForMouseEvents);
    views.label->setToolTip(kTabHint);
    views.label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Must follow the tab's move, since the label is placed from the tab's x.
    ShowTabName(jobIndex);
    views.label->show();
    MakeTabReachable(jobIndex);

    tabStripWidth_ += kTabWidth;
    // During a build this picks the first live job. Later it also picks a job added while none was
    // selected.
    if (nextTabSelected_ || selected_ < 0)
        selected_ = jobIndex;
    nextTabSelected_ = false;
    Pl_jobs->resize(tabStripWidth_, Pl_jobs->height());
    FitTabStrip();
}

// The width in which tabs can be seen: up to two pixels before the left arrow when the arrows are
// on, otherwise up to Panel4. isVisibleTo gives the right answer even while the window itself is
// hidden.
int TQuillfenFom::TabViewWidth() const {
    return moveLeftButton->isVisibleTo(panel_tab) ? moveLeftButton->x() - 2 : Panel4->x();
}

void TQuillfenFom::FitTabStrip() {
    // The arrows show whenever a tab would be out of sight, so that every tab stays reachable.
    const bool overflow = tabStripWidth_ > Panel4->x();
    moveLeftButton->setVisible(overflow);
    MoveRightButton->setVisible(overflow);
    // Read after the arrows are set, because they narrow the view. Seven tabs in a view of 813
    // give -69, the furthest the strip may go left. The minimum with 0 also keeps the lower bound
    // of the clamp from exceeding the upper one.
    const int leftmost = std::min(0, TabViewWidth() - tabStripWidth_);
    Pl_jobs->move(std::clamp(Pl_jobs->x(), leftmost, 0), Pl_jobs->y());
}

void TQuillfenFom::ShowTabInStrip(int jobIndex) {
    const TImageEx* tab = TabOf(jobIndex);
    // The tabs of deleted jobs are hidden and have no place to scroll to.
    if (!tab || tab->isHidden())
        return;
    // The tab's left edge as seen in the panel. The strip moves only if the tab is cut off, and
    // then just far enough. A tab at 756 in a view of 813, with the strip at 0, ends at 882, so
    // the strip goes to -69.
    const int left = Pl_jobs->x() + tab->x();
    if (left < 0)
        Pl_jobs->move(-tab->x(), Pl_jobs->y());
    else if (left + tab->width() > TabViewWidth())
        Pl_jobs->move(std::min(0, TabViewWidth() - tab->x() - tab->width()), Pl_jobs->y());
}

void TQuillfenFom::ShowTabName(int jobIndex) {
    TJobViews& views = records_[static_cast<std::size_t>(jobIndex)];
    const auto job = jobs_.GetSyncTask(jobIndex);
    const QString name = job ? QString::fromStdString(job->SyncName) : QString();
    // A name wider than the tab is cut with an ellipsis.
    views.label->setText(views.label->fontMetrics().elidedText(name, Qt::ElideRight, kTabWidth - 8));
    views.label->adjustSize();
    const int labelWidth = std::min(views.label->width(), kTabWidth - 8);
    // Centres the label on the tab: a label 60 wide gets the offset 126 - (60 + 126) / 2 = 33,
    // which leaves 33 pixels on either side.
    views.label->setGeometry(views.tab->x() + kTabWidth - (labelWidth + kTabWidth) / 2, 10, labelWidth, 20);
    // The page keeps the full name, not the shortened one.
    views.page->setWindowTitle(name);
}

// Swaps the tab pictures, shows the page and scrolls the tab into view. The tab already selected,
// a deleted job and an index out of range are ignored.
void TQuillfenFom::SelectTab(int jobIndex) {
    if (jobIndex == selected_)
        return;
    if (jobIndex < 0 || jobIndex >= JobViewCount() || records_[static_cast<std::size_t>(jobIndex)].deleted)
        return;
    LoadJpgResource(records_[static_cast<std::size_t>(jobIndex)].tab, QStringLiteral("ieb2"));
    // After a deletion selected_ still names the deleted job. Its tab is hidden but still exists,
    // so the picture change has a target.
    if (selected_ >= 0 && selected_ < JobViewCount())
        LoadJpgResource(records_[static_cast<std::size_t>(selected_)].tab, QStringLiteral("ieb1"));
    selected_ = jobIndex;
    ShowJobPage(jobIndex);
    ShowTabInStrip(jobIndex);
}

void TQuillfenFom::ShowJobPage(int jobIndex) {
    // Takes -1, the value of selected_ when no job is live, to the default page.
    if (jobIndex < 0 || jobIndex >= JobViewCount()) {
        Notebook1->setCurrentIndex(0);
        return;
    }
    Notebook1->setCurrentWidget(records_[static_cast<std::size_t>(jobIndex)].page);
}

// Like LabelOf, PageOf and SyncWindowOf, this gives null for an index outside records_, so callers
// may pass selected_ even when it is -1. A deleted job still returns its views.
TImageEx* TQuillfenFom::TabOf(int jobIndex) const {
    return jobIndex >= 0 && jobIndex < JobViewCount() ? records_[static_cast<std::size_t>(jobIndex)].tab
                                                      : nullptr;
}

QLabel* TQuillfenFom::LabelOf(int jobIndex) const {
    return jobIndex >= 0 && jobIndex < JobViewCount() ? records_[static_cast<std::size_t>(jobIndex)].label
                                                      : nullptr;
}

QWidget* TQuillfenFom::PageOf(int jobIndex) const {
    return jobIndex >= 0 && jobIndex < JobViewCount() ? records_[static_cast<std::size_t>(jobIndex)].page
                                                      : nullptr;
}

TSyncWindowPort* TQuillfenFom::SyncWindowOf(int jobIndex) const {
    return jobIndex >= 0 && jobIndex < JobViewCount()
               ? records_[static_cast<std::size_t>(jobIndex)].syncWindow.get()
               : nullptr;
}

QWidget* TQuillfenFom::ShownPage() const {
    return Notebook1->currentWidget();
}

// No pointer to the editor is kept; it is looked for among the window's direct children. The add
// and edit commands both stop when one is found, so they open at most one editor at a time.
TCreatTaskForm* TQuillfenFom::OpenEditor() const {
    // A closed editor may wait for its deletion a while.
    for (TCreatTaskForm* editor : findChildren<TCreatTaskForm*>(QString(), Qt::FindDirectChildrenOnly))
        if (editor->isVisible())
            return editor;
    return nullptr;
}

// Deleted jobs count too: a run cancelled by the deletion may still be winding down.
bool TQuillfenFom::AnyRunBusy() const {
    for (const auto& record : records_)
        if (record.syncWindow && record.syncWindow->IsBusy())
            return true;
    return false;
}

// Runs before sync windows are destroyed, both in the destructor and in an import, and before a
// close is accepted.
void TQuillfenFom::RetireAll() {
    for (auto& record : records_)
        if (record.syncWindow)
            record.syncWindow->Retire();
}

void TQuillfenFom::MinBtnClick() {
    showMinimized();
}

void TQuillfenFom::BigBtnClick() {
    QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!display)
        return;
    // Tag holds the state: 0 for the normal size, 1 while the window fills the screen's free area.
    // Going back uses a fixed 1004 by 743, not the size the window had before.
    if (BigBtn->Tag == 0) {
        // The desktop's panels stay in view.
        setGeometry(display->availableGeometry());
        BigBtn->Tag = 1;
    } else {
        BigBtn->Tag = 0;
        setGeometry(PlaceInArea(QSize(1004, 743), display->availableGeometry()));
    }
    FreezeBigBtn();
}

// The button's own picture changes are on only while Tag is 0. BigBtnClick calls this after
// setting Tag in either direction.
void TQuillfenFom::FreezeBigBtn() {
    BigBtn->SetPicAutoChange(BigBtn->Tag == 0);
}

void TQuillfenFom::CloseBtnClick() {
    close();
}

void TQuillfenFom::Exit1Click() {
    close();
}

void TQuillfenFom::imgHeaderMouseDown(TImageEx* sender, Qt::MouseButton button) {
    MoveWindowOnPress(sender, button);
}

void TQuillfenFom::OpenMenu(TImageExButton* button, QMenu* menu) {
    // Opens at the button's lower left corner and returns at once; the chosen item arrives through
    // its own signal.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TQuillfenFom::bt_addtaskClick() {
    if (OpenEditor())
        return;
    // The -1 stands for a new job; an edit passes the job's index instead.
    auto* editor = new TCreatTaskForm(jobs_, -1, this);
    // The deletion waits for the event loop, so the finished handler below can still read the
    // editor.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::finished, this, [this, editor] {
        // The finished signal also comes after a cancel, when there is nothing to add.
        if (!editor->Accepted() || !editor->Job())
            return;
        // Taken before CreateJobPage adds a record. It must equal the new job's index in jobs_,
        // since page, tab and job share one index.
        const int jobIndex = JobViewCount();
        const int previous = selected_;
        CreateJobPage(jobIndex);
        CreateTab(jobIndex);
        // The new tab is selected in every case.
        selected_ = previous;
        SelectTab(jobIndex);
        ShowTabInStrip(jobIndex);
        SaveJobList(true);
    });
    editor->open();
}

void TQuillfenFom::addnewjobFromTemplate1Click() {
    if (selected_ < 0 || OpenEditor())
        return;
    // Kept for the handlers below, which must stay with this job whatever selected_ becomes later.
    const int jobIndex = selected_;
    TSyncWindowPort* window = SyncWindowOf(jobIndex);
    if (window && window->IsBusy()) {
        // The running worker reads the job's fields.
        TMessageBox::Show(
            this,
            QStringLiteral("The job \"%1\" is running. Wait for it to end, or cancel it, before "
                           "editing it.")
                .arg(QString::fromStdString(jobs_.GetSyncTask(jobIndex)->SyncName)),
            kTitle, QMessageBox::Information);
        return;
    }
    auto* editor = new TCreatTaskForm(jobs_, jobIndex, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // The window is looked up at each call, so the editor learns the state of that moment rather
    // than the one at opening.
    editor->SetBusyCheck([this, jobIndex] {
        const TSyncWindowPort* bound = SyncWindowOf(jobIndex);
        return bound && bound->IsBusy();
    });
    connect(editor, &QDialog::finished, this, [this, editor, jobIndex] {
        if (!editor->Accepted())
            return;
        if (TSyncWindowPort* bound = SyncWindowOf(jobIndex)) {
            // The old plan would copy the old folders' files into the new ones.
            if (editor->PlanOutdated())
                bound->PlanOutdated();
            // Done after each accepted edit, whether or not the plan is outdated, and after
            // PlanOutdated when it is.
            bound->BindJob(jobIndex);
        }
        SaveJobList(true);
    });
    editor->open();
}

// Calls BindJob again for each live, idle job, as CreateJobPage did when it made the page. Busy
// jobs are passed over because the running worker reads the job's fields.
void TQuillfenFom::RunStartTriggers() {
    for (int jobIndex = 0; jobIndex < static_cast<int>(records_.size()); ++jobIndex) {
        TJobViews& views = records_[jobIndex];
        if (!views.deleted && views.syncWindow && !views.syncWindow->IsBusy())
            views.syncWindow->BindJob(jobIndex);
    }
}

void TQuillfenFom::Delete1Click() {
    if (selected_ < 0)
        return;
    // Kept in a local because SelectTab changes selected_ near the end.
    const int k = selected_;
    TJobViews& views = records_[static_cast<std::size_t>(k)];
    const auto job = jobs_.GetSyncTask(k);
    const QString name = job ? QString::fromStdString(job->SyncName) : QString();
    const auto answer =
        TMessageBox::Show(this, QStringLiteral("Are you going to delete ") + name + QStringLiteral(" ? "),
                          kTitle, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The deleted job's window stays, unseen: it must never run again.
    if (views.syncWindow) {
        views.syncWindow->Cancel();
        views.syncWindow->Retire();
    }
    // The entry stays in jobs_ with its index, so later jobs, their records and the captured
    // indices need no renumbering.
    jobs_.MarkSyncTaskDeleted(k);
    if (job)
        ForgetPasswords(*job);
    // Set before the loop below, which starts at this record and skips it for being deleted.
    views.deleted = true;
    views.tab->hide();
    views.label->hide();
    views.label->clear();
    // Closes the gap by moving the later live tabs and labels left by one tab. With tabs at 0, 126
    // and 252, deleting the second brings the third to 126, and the strip shrinks from 378 to 252.
    const int w = views.tab->width();
    for (int i = k; i < JobViewCount(); ++i) {
        TJobViews& later = records_[static_cast<std::size_t>(i)];
        if (later.deleted)
            continue;
        later.tab->move(later.tab->x() - w, later.tab->y());
        later.label->move(later.label->x() - w, later.label->y());
    }
    tabStripWidth_ -= w;
    Pl_jobs->resize(tabStripWidth_, Pl_jobs->height());
    FitTabStrip();
    --tabCount_;
    SaveJobList(true);
    // Selects the first live job, not a neighbour of the deleted one. Its tab now stands at x 0,
    // so the strip goes back to its start.
    for (int i = 0; i < JobViewCount(); ++i) {
        if (!records_[static_cast<std::size_t>(i)].deleted) {
            SelectTab(i);
            Pl_jobs->move(0, Pl_jobs->y());
            return;
        }
    }
    // No live job is left: the commands that need a selection do nothing and the default page
    // shows.
    selected_ = -1;
    Notebook1->setCurrentIndex(0);
}

void TQuillfenFom::ForgetPasswords(const TSyncTask& deleted) {
    // The key names the job: a live job of the same name keeps its passwords.
    for (int i = 0; i < jobs_.Count(); ++i) {
        const auto other = jobs_.GetSyncTask(i);
        // The deleted job is told apart by its address, since its name matches itself.
        if (other && other.get() != &deleted && other->ListState != 1 && other->SyncName == deleted.SyncName)
            return;
    }
    const QString name = QString::fromStdString(deleted.SyncName);
    for (const bool left : {true, false}) {
        // Each side is judged on its own; a side with another DeviceType has no password removed.
        if ((left ? deleted.LFolder : deleted.RFolder).DeviceType != 3)
            continue;
        // The callback holds a copy of the name and nothing of the window, and its message has no
        // parent, so it still works if the answer comes after the window has gone.
        DefaultSecretStore()->DeletePassword(SecretKey(name, left), [name](QString error) {
            if (!error.isEmpty())
                TMessageBox::Show(nullptr,
                                  QStringLiteral("The password kept for %1 could not be removed from the "
                                                 "desktop's secret store: %2")
                                      .arg(name, error),
                                  kTitle, QMessageBox::Warning);
        });
    }
}

void TQuillfenFom::Donotcopy1Click() {
    // With no job selected SyncWindowOf gives null and the command does nothing; the two copy
    // commands behave the same.
    if (TSyncWindowPort* window = SyncWindowOf(selected_))
        window->ApplyRowAction(TRowAction::DoNotCopy);
}

void TQuillfenFom::RighttoLeft1Click() {
    // Follows the menu caption, Copy Left to Right, not the method's name. ActionmoveRight1Click
    // in turn applies right to left.
    if (TSyncWindowPort* window = SyncWindowOf(selected_))
        window->ApplyRowAction(TRowAction::LeftToRight);
}

void TQuillfenFom::ActionmoveRight1Click() {
    if (TSyncWindowPort* window = SyncWindowOf(selected_))
        window->ApplyRowAction(TRowAction::RightToLeft);
}

void TQuillfenFom::Log1Click() {
    if (services_.showOptions)
        services_.showOptions(this);
}

void TQuillfenFom::ExportTaskList1Click() {
    if (selected_ < 0)
        return;
    const auto chosen =
        TFileDialog::GetSaveFileName(this, QStringLiteral("Export Task List"), QStringLiteral("qf (*.qf)"));
    // Empty when the dialog was cancelled.
    if (!chosen)
        return;
    QString fileName = *chosen;
    // The name jobs becomes jobs.qf, while jobs.QF stays as it is.
    if (!fileName.endsWith(QStringLiteral(".qf"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".qf");
    if (!jobs_.ExportTaskList(QDir::toNativeSeparators(fileName).toStdString()))
        TMessageBox::Show(this, QStringLiteral("The job list could not be written to \"%1\".").arg(fileName),
                          kTitle, QMessageBox::Warning);
}

void TQuillfenFom::ImportTaskList1Click() {
    // The import destroys all pages and sync windows, so no run may still be using one.
    if (AnyRunBusy()) {
        TMessageBox::Show(
            this,
            QStringLiteral("A job is running. Wait for it to end, or cancel it, before importing a "
                           "job list."),
            kTitle, QMessageBox::Information);
        return;
    }
    const auto chosen =
        TFileDialog::GetOpenFileName(this, QStringLiteral("Import Task List"), QStringLiteral("qf (*.qf)"));
    if (!chosen)
        return;
    const std::string fileName = chosen->toStdString();
    // Read the file on the side first: a file that is no job list leaves every job and view alone.
    TSyncTaskList probe(jobs_.ProgramFolder());
    // Only the result of this trial matters; its jobs are dropped. A file read in part passes here
    // and is reported after the import.
    const TResult<TJobListRead> tried = probe.LoadTaskList(fileName);
    if (!tried) {
        TMessageBox::Show(this,
                          QStringLiteral("The job list \"%1\" was not imported: %2.")
                              .arg(*chosen, QString::fromStdString(tried.Error().Message())),
                          kTitle, QMessageBox::Warning);
        return;
    }

    RetireAll();
    for (auto& record : records_) {
        // The sync window goes before the page that holds its widget, as in the destructor.
        record.syncWindow.reset();
        delete record.tab;
        delete record.label;
        delete record.page;
    }
    records_.clear();
    // Takes the strip back to x 0 and to no width. The new tabs start at 0 because BuildJobViews
    // resets tabStripWidth_.
    Pl_jobs->setGeometry(0, 0, 0, Pl_jobs->height());
    tabCount_ = 0;
    selected_ = -1;
    Notebook1->setCurrentIndex(0);

    // The same file is read a second time, now into the live list, after the old views are gone.
    // BuildJobViews then follows whatever jobs_ holds.
    const TResult<TJobListRead> loaded = jobs_.LoadTaskList(fileName);
    BuildJobViews();
    SaveJobList(true);
    if (loaded && loaded->StoppedEarly())
        TMessageBox::Show(this,
                          QStringLiteral("%1 jobs were imported; %2 could not be read: %3.")
                              .arg(loaded->jobsRead)
                              .arg(loaded->jobsUnread)
                              .arg(QString::fromStdString(loaded->detail)),
                          kTitle, QMessageBox::Warning);
}

void TQuillfenFom::QuickStart1Click() {
    if (services_.openUrl)
        services_.openUrl(QUrl::fromLocalFile(QString::fromStdString(services_.guideFolder.empty()
                                                                         ? jobs_.ProgramFolder()
                                                                         : services_.guideFolder) +
                                              QuickStartFileName()));
}

void TQuillfenFom::QuillfenHome1Click() {
    if (services_.openUrl)
        services_.openUrl(QUrl(BuiltInHomePage()));
}

void TQuillfenFom::checknewversion1Click() {
    if (services_.checkNewVersion)
        services_.checkNewVersion();
}

void TQuillfenFom::About2Click() {
    auto* about = new TAboutBox(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once; the box deletes itself when closed.
    about->open();
}

void TQuillfenFom::ScrollTabs(int tabs) {
    // Stops at both ends. With seven tabs in a view of 813, one step left from 0 would be -126 but
    // ends at -69.
    const int leftmost = std::min(0, TabViewWidth() - tabStripWidth_);
    Pl_jobs->move(std::clamp(Pl_jobs->x() + tabs * kTabWidth, leftmost, 0), Pl_jobs->y());
}

void TQuillfenFom::closeEvent(QCloseEvent* event) {
    // The window may be closed twice, first by the user and then by RunEnded after the runs have
    // stopped. Saving, keeping the place and cancelling belong to the first time only.
    if (!closing_) {
        closing_ = true;
        // The job list first: a logout may kill the program while the runs wind down.
        SaveJobList();
        KeepPlace();
        for (auto& record : records_)
            if (record.syncWindow && record.syncWindow->IsBusy())
                record.syncWindow->Cancel();
    }
    // Cancel only asks a run to stop, so one may still be busy here; its window has to live until
    // it has ended.
    if (AnyRunBusy()) {
        // Closes once the last run has ended; nothing new starts from the window meanwhile.
        setEnabled(false);
        event->ignore();
        return;
    }
    RetireAll();
    event->accept();
}

void TQuillfenFom::SaveJobList(bool afterChange) {
    // Set even if the save below fails, so the destructor does not try again and repeat the
    // message.
    if (!afterChange)
        saved_ = true;
    // A list that could not be read stays as it is, silently; a list the user protected, or a
    // failed write, is told, since the changes of this run are not kept; a list held since the
    // start is told at each change.
    const TStatus saved = jobs_.SaveTaskList();
    // Three cases: kStoredListUnreadable is not reported at all, kTaskListHeld only after a
    // change, and other failures each time. The message gets no parent when the window is not
    // visible, as may be the case in the destructor.
    if (!saved && saved.Errno() != kStoredListUnreadable && (saved.Errno() != kTaskListHeld || afterChange))
        TMessageBox::Show(isVisible() ? this : nullptr,
                          QStringLiteral("The job list was not saved: %1.")
                              .arg(QString::fromStdString(saved.Error().Message())),
                          kTitle, QMessageBox::Warning);
}

void TQuillfenFom::RunEnded() {
    // Outside a close, the end of a run leaves the window open. The zero timer puts the close off
    // until the event loop runs again, so the sync window that sent the signal can first finish
    // its remaining handlers, NotifyUnwatchedRun among them.
    if (closing_ && !AnyRunBusy())
        QTimer::singleShot(0, this, &QWidget::close);
}

} // namespace velmora
