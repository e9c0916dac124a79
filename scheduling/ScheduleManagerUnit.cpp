// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule editor: its controls, the resets of each kind, the summary in words, the accepted flag.
#include "scheduling/ScheduleManagerUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QShowEvent>
#include <QTimeEdit>

#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "scheduling/ScheduleTaskUnit.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UKeyboard.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

namespace velmora {

// A dialog edits one daily, weekly or monthly schedule and retells it in words after each change.
// Choosing a kind resets that kind's fields and shows its group box; the changed controls signal
// RefreshSummary, which reads them back through Interval and writes the sentence that Summary
// returns. Showing the dialog starts it afresh as daily at the current time, so settings do not
// carry over from an earlier showing by way of the kind or the time. OK sets the accepted flag
// before it closes the dialog, and the caller then reads the getters. The jobs that the schedule
// will start are told apart from this, through StartJobsOf, StartJobsText and SetStartJobs.
QValidator::State TClampingSpinBox::validate(QString& input, int& pos) const {
    const QString text = input.trimmed();
    // An empty field must stay allowed while typing, or the last digit could not be deleted to
    // make way for another number.
    if (text.isEmpty())
        return QValidator::Intermediate;
    bool ok = false;
    const qlonglong typed = text.toLongLong(&ok);
    // Conversion fails for text that is no number and also for one too long for 64 bits. Only the
    // first is refused: a letter or a lone minus sign is Invalid, while twenty nines go on to the
    // clamp.
    if (!ok) {
        // Digits only; anything longer than a number is still a number far out of range.
        for (const QChar c : text)
            if (!c.isDigit())
                return QValidator::Invalid;
    }
    // The failed conversion is tested first because it leaves typed at 0, which would otherwise
    // clamp to the minimum. In the range 1 to 365, 400 gives 365, 0 and -5 give 1, and 12 stays
    // 12.
    const int clamped = !ok || typed > maximum() ? maximum()
                        : typed < minimum()      ? minimum()
                                                 : static_cast<int>(typed);
    // The text is rewritten in place, so leading zeros go too: 007 becomes 7. The cursor moves to
    // the end because its old position may lie past the shortened text.
    input = QString::number(clamped);
    pos = static_cast<int>(input.size());
    return QValidator::Acceptable;
}

namespace {

// The 33 x 33 picture of the header strip: a clock in the dialog colour.
QPixmap ClockPicture(qreal ratio) {
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 66 x 66 pixels, and the coordinates below still run from 0 to 33.
    QPixmap pixmap(QSize(33, 33) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before the clock is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(38, 87, 136);
    p.setPen(QPen(blue, 2.5));
    p.setBrush(QColor(234, 241, 248));
    p.drawEllipse(QRectF(3, 3, 27, 27));
    p.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Both hands start at 16.5, 16.5, the centre of the circle that spans 3 to 30 each way.
    p.drawLine(QPointF(16.5, 16.5), QPointF(16.5, 8));
    p.drawLine(QPointF(16.5, 16.5), QPointF(23, 19.5));
    return pixmap;
}

// The range starts at 1 for each kind, so Interval cannot return zero or a negative number. The
// widget belongs to its parent.
TClampingSpinBox* MakeSpin(QWidget* parent, const char* name, int maximum) {
    auto* spin = new TClampingSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(1, maximum);
    spin->setValue(1);
    return spin;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

} // namespace

// The names are copied, so the result stays valid when the list changes later.
std::vector<TStartJob> StartJobsOf(const TSyncTaskList& jobs) {
    std::vector<TStartJob> result;
    for (int i = 0; i < jobs.Count(); ++i) {
        const auto job = jobs.GetSyncTask(i);
        // Null entries and deleted jobs are passed over. StartSync does not let a job in; it only
        // sets the flag of a job that StartAnalyze already admitted.
        if (job && !IsDeleted(*job) && IsOn(job->StartAnalyze))
            result.push_back({QString::fromStdString(job->SyncName), IsOn(job->StartSync)});
    }
    return result;
}

// Two jobs A and B, of which only A also synchronises, read: "A" (analyse, then synchronise), "B"
// (analyse), after the opening words and with a full stop at the end.
QString StartJobsText(const std::vector<TStartJob>& jobs) {
    if (jobs.empty())
        return QStringLiteral("No job runs at these times: none is marked to run at start. Mark one "
                              "in \"Edit this job\", page \"Scheduling\": \"Analyze On Quillfen start\".");
    QStringList names;
    // Both values go into one arg call, which replaces the markers in a single pass, so a job name
    // that itself holds %2 is left as it is.
    for (const TStartJob& job : jobs)
        names.append(QStringLiteral("\"%1\" (%2)")
                         .arg(job.name, job.sync ? QStringLiteral("analyse, then synchronise")
                                                 : QStringLiteral("analyse")));
    return QStringLiteral("At these times Velmora runs: ") + names.join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

// Members are built in the order the class declares them, not in the order written here. Panel4
// must therefore be declared before the groups, and the groups before their spin boxes and check
// boxes, since each is passed as a parent. Qt's parent ownership deletes them all with the dialog.
TScheduleManagerForm::TScheduleManagerForm(QWidget* parent)
    : QDialog(parent), Image2(new TImageEx(this)), Label9(new QLabel(this)), Panel4(new QWidget(this)),
      Panel9(new QFrame(Panel4)), Image1(new QLabel(Panel9)), abScheduleTaskName(new QLabel(Panel9)),
      comScheduleTask(new QComboBox(Panel4)), dtpStartTime(new QTimeEdit(Panel4)),
      DailyGroup(new QGroupBox(QStringLiteral("Schedule Task Daily"), Panel4)),
      WeeklyGroup(new QGroupBox(QStringLiteral("Schedule Task Weekly"), Panel4)),
      MonthlyGroup(new QGroupBox(QStringLiteral("Schedule Task Monthly"), Panel4)),
      seEveryOfDaily(MakeSpin(DailyGroup, "seEveryOfDaily", 365)),
      seEveryOfWeekly(MakeSpin(WeeklyGroup, "seEveryOfWeekly", 56)),
      seEveryOfMonthly(MakeSpin(MonthlyGroup, "seEveryOfMonthly", 31)),
      CheckBoxMon(new QCheckBox(QStringLiteral("Mon"), WeeklyGroup)),
      CheckBoxTue(new QCheckBox(QStringLiteral("Tue"), WeeklyGroup)),
      CheckBoxWed(new QCheckBox(QStringLiteral("Wed"), WeeklyGroup)),
      CheckBoxThu(new QCheckBox(QStringLiteral("Thu"), WeeklyGroup)),
      CheckBoxFri(new QCheckBox(QStringLiteral("Fri"), WeeklyGroup)),
      CheckBoxSat(new QCheckBox(QStringLiteral("Sat"), WeeklyGroup)),
      CheckBoxSun(new QCheckBox(QStringLiteral("Sun"), WeeklyGroup)), lb_startjobs(new QLabel(this)),
      OkButton(new TImageExButton(this)), CancelButton(new TImageExButton(this)),
      SMCLoseBtn(new TImageExButton(this)) {
    setObjectName(QStringLiteral("ScheduleManagerForm"));
    setWindowTitle(QStringLiteral("Schedule Manager"));
    MakeFramelessWindow(this);

    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->SetAutoSize(true);
    LoadJpgResource(Image2, QStringLiteral("ScheduleBack"));
    // The window takes its size from the background picture, so the picture has to be loaded
    // before this; the close button is later placed from width().
    setFixedSize(Image2->size());

    QFont bold = font();
    bold.setBold(true);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setText(QStringLiteral("Schedlueing"));
    Label9->setFont(bold);
    Label9->setGeometry(16, 40, 200, 20);

    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(10, 62, 468, 222);
    QPalette white = Panel4->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel4->setPalette(white);
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // background picture would show through.
    Panel4->setAutoFillBackground(true);

    Panel9->setObjectName(QStringLiteral("Panel9"));
    Panel9->setGeometry(0, 0, 468, 46);
    QPalette strip = Panel9->palette();
    strip.setColor(QPalette::Window, QColor(234, 241, 248));
    Panel9->setPalette(strip);
    Panel9->setAutoFillBackground(true);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(7, 6, 33, 33);
    Image1->setPixmap(ClockPicture(devicePixelRatioF()));
    abScheduleTaskName->setObjectName(QStringLiteral("abScheduleTaskName"));
    abScheduleTaskName->setGeometry(50, 2, 412, 42);
    abScheduleTaskName->setWordWrap(true);
    auto* bevel = new QFrame(Panel4);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(0, 46, 468, 4);

    MakeLabel(Panel4, "Label1", "Schedule Task:", QRect(8, 62, 100, 24));
    comScheduleTask->setObjectName(QStringLiteral("comScheduleTask"));
    // The order of the items is a contract: their index is compared with the kSchedule constants
    // and returned by ScheduleType.
    comScheduleTask->addItems({QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")});
    comScheduleTask->setGeometry(108, 62, 110, 24);
    MakeLabel(Panel4, "Label2", "Start time:", QRect(246, 62, 80, 24));
    dtpStartTime->setObjectName(QStringLiteral("dtpStartTime"));
    dtpStartTime->setDisplayFormat(LongTimeFormat());
    dtpStartTime->setGeometry(326, 62, 134, 24);

    // The three groups lie on the same rectangle, and ShowGroupOf keeps at most one of them
    // visible.
    for (QGroupBox* group : {DailyGroup, WeeklyGroup, MonthlyGroup})
        group->setGeometry(8, 98, 452, 116);
    DailyGroup->setObjectName(QStringLiteral("DailyGroup"));
    WeeklyGroup->setObjectName(QStringLiteral("WeeklyGroup"));
    MonthlyGroup->setObjectName(QStringLiteral("MonthlyGroup"));
    MakeLabel(DailyGroup, "Label3", "Every", QRect(16, 30, 44, 24));
    seEveryOfDaily->setGeometry(62, 30, 64, 24);
    MakeLabel(DailyGroup, "Label4", "day(s)", QRect(134, 30, 60, 24));
    MakeLabel(WeeklyGroup, "Label5", "Every", QRect(16, 30, 44, 24));
    seEveryOfWeekly->setGeometry(62, 30, 64, 24);
    MakeLabel(WeeklyGroup, "Label6", "week(s)  on:", QRect(134, 30, 90, 24));
    const struct {
        QCheckBox* box;
        const char* name;
        int column;
        int row;
    } days[] = {{CheckBoxMon, "CheckBoxMon", 0, 0}, {CheckBoxTue, "CheckBoxTue", 0, 1},
                {CheckBoxWed, "CheckBoxWed", 0, 2}, {CheckBoxThu, "CheckBoxThu", 0, 3},
                {CheckBoxFri, "CheckBoxFri", 1, 0}, {CheckBoxSat, "CheckBoxSat", 1, 1},
                {CheckBoxSun, "CheckBoxSun", 1, 2}};
    for (const auto& day : days) {
        day.box->setObjectName(QString::fromLatin1(day.name));
        // Monday to Thursday fill the left column and Friday to Sunday the right one. Thursday
        // (column 0, row 3) lands at 236, 88 and Friday (column 1, row 0) at 326, 22.
        day.box->setGeometry(236 + 90 * day.column, 22 + 22 * day.row, 80, 20);
        connect(day.box, &QCheckBox::toggled, this, &TScheduleManagerForm::RefreshSummary);
    }
    MakeLabel(MonthlyGroup, "Label7", "Day", QRect(16, 30, 40, 24));
    seEveryOfMonthly->setGeometry(62, 30, 64, 24);
    MakeLabel(MonthlyGroup, "Label8", "of the month(s)", QRect(134, 30, 120, 24));

    // Beside the buttons: which jobs the schedule will run (the whole list in its hint).
    lb_startjobs->setObjectName(QStringLiteral("lb_startjobs"));
    lb_startjobs->setGeometry(12, 286, 310, 44);
    lb_startjobs->setWordWrap(true);
    lb_startjobs->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont small = lb_startjobs->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lb_startjobs->setFont(small);
    // Comes after the label's geometry and font are set, because the text is cut by measuring
    // both. The empty list shows the advice on how to mark a job until the caller gives the real
    // one.
    SetStartJobs({});

    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setGeometry(330, 296, 66, 25);
    LoadButtonPictures(OkButton, QStringLiteral("Ok"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(408, 296, 66, 25);
    LoadButtonPictures(CancelButton, QStringLiteral("Cancel"));
    SMCLoseBtn->setObjectName(QStringLiteral("SMCLoseBtn"));
    SMCLoseBtn->setGeometry(width() - 30, 8, 22, 17);
    // The close mark stays out of the Tab order: Escape does its work.
    SMCLoseBtn->setFocusPolicy(Qt::NoFocus);
    LoadButtonPictures(SMCLoseBtn, QStringLiteral("SMCLoseBtn"));
    for (TImageExButton* button : {OkButton, CancelButton, SMCLoseBtn})
        button->setCursor(Qt::PointingHandCursor);

    // Connected only after addItems, which makes the first item current and would otherwise run
    // the reset on a half-built dialog.
    connect(comScheduleTask, &QComboBox::currentIndexChanged, this,
            &TScheduleManagerForm::comScheduleTaskChange);
    connect(dtpStartTime, &QTimeEdit::timeChanged, this, &TScheduleManagerForm::RefreshSummary);
    for (QSpinBox* spin : {static_cast<QSpinBox*>(seEveryOfDaily), static_cast<QSpinBox*>(seEveryOfWeekly),
                           static_cast<QSpinBox*>(seEveryOfMonthly)})
        connect(spin, &QSpinBox::valueChanged, this, &TScheduleManagerForm::RefreshSummary);
    connect(OkButton, &TImageEx::OnClick, this, &TScheduleManagerForm::OkButtonClick);
    connect(CancelButton, &TImageEx::OnClick, this, &TScheduleManagerForm::CancelButtonClick);
    connect(SMCLoseBtn, &TImageEx::OnClick, this, &TScheduleManagerForm::SMCLoseBtnClick);
    connect(Image2, &TImageEx::OnMouseDown, this,
            [this](TImageEx*, Qt::MouseButton button, QPoint) { Image2MouseDown(button); });
    // Setting up the combo box ran no handler, so the weekly and monthly groups are hidden here by
    // hand.
    ShowGroupOf(kScheduleDaily);
    SetDialogButtons(this, {OkButton}, CancelButton);
    Describe(OkButton, QStringLiteral("OK"), QStringLiteral("Keeps the schedule (Enter)"));
    Describe(CancelButton, QStringLiteral("Cancel"), QStringLiteral("Escape"));
    Describe(SMCLoseBtn, QStringLiteral("Close"));
    for (auto [spin, name] : {std::pair{seEveryOfDaily, "Every how many days"},
                              std::pair{seEveryOfWeekly, "Every how many weeks"},
                              std::pair{seEveryOfMonthly, "Day of the month"}})
        Describe(spin, QString::fromLatin1(name));
    LinkLabels(this);
    CenterOnScreen(this);
}

TScheduleManagerForm::~TScheduleManagerForm() = default;

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Resetting on those would throw away what the user has entered, so only a showing by
// the program itself starts afresh.
void TScheduleManagerForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Drops the milliseconds: 14:03:27.512 becomes 14:03:27. The time comes from ScheduleNow, so a
// replaced clock governs the form too.
QTime TScheduleManagerForm::CurrentTimeOfDay() const {
    const QTime now = ScheduleNow().time();
    return QTime(now.hour(), now.minute(), now.second());
}

// Resets only the shared fields and the daily number. The weekly and monthly controls may keep old
// values, since comScheduleTaskChange resets them as soon as their kind is chosen.
void TScheduleManagerForm::FormShow() {
    accepted_ = false;
    {
        // Blocked so that going back from another kind does not also run comScheduleTaskChange;
        // the steps needed from it follow below.
        const QSignalBlocker quiet(comScheduleTask);
        comScheduleTask->setCurrentIndex(kScheduleDaily);
    }
    dtpStartTime->setTime(CurrentTimeOfDay());
    seEveryOfDaily->setValue(1);
    ShowGroupOf(kScheduleDaily);
    // Called outright because setters signal only on a change: if the values happen to be the same
    // as before, nothing else would renew the sentence and its date.
    RefreshSummary();
}

// Runs on each change of kind and replaces the start time as well, so a time entered before
// switching is lost.
void TScheduleManagerForm::comScheduleTaskChange() {
    const int type = comScheduleTask->currentIndex();
    dtpStartTime->setTime(CurrentTimeOfDay());
    switch (type) {
    case kScheduleDaily:
        seEveryOfDaily->setValue(1);
        break;
    case kScheduleWeekly:
        seEveryOfWeekly->setValue(1);
        // Monday alone is the weekly default. Each box that changes here refreshes the summary on
        // its own, and the call at the end settles it.
        CheckBoxMon->setChecked(true);
        for (QCheckBox* box : {CheckBoxTue, CheckBoxWed, CheckBoxThu, CheckBoxFri, CheckBoxSat, CheckBoxSun})
            box->setChecked(false);
        break;
    case kScheduleMonthly:
        seEveryOfMonthly->setValue(1);
        break;
    default:
        break;
    }
    ShowGroupOf(type);
    RefreshSummary();
}

// A type that matches none of the three, such as the -1 of an empty selection, hides all groups.
void TScheduleManagerForm::ShowGroupOf(int type) {
    DailyGroup->setVisible(type == kScheduleDaily);
    WeeklyGroup->setVisible(type == kScheduleWeekly);
    MonthlyGroup->setVisible(type == kScheduleMonthly);
}

int TScheduleManagerForm::ScheduleType() const {
    return comScheduleTask->currentIndex();
}

QTime TScheduleManagerForm::StartTime() const {
    return dtpStartTime->time();
}

// The meaning depends on the kind: a count of days or weeks, but for monthly the day of the month,
// so 15 means the 15th and not every 15 months.
int TScheduleManagerForm::Interval() const {
    switch (ScheduleType()) {
    case kScheduleWeekly:
        return seEveryOfWeekly->value();
    case kScheduleMonthly:
        return seEveryOfMonthly->value();
    default:
        return seEveryOfDaily->value();
    }
}

// Monday and Friday checked give 1,0,0,0,1,0,0. The boxes are read whatever the kind, so the flags
// matter only when ScheduleType is weekly.
TWeekDayFlags TScheduleManagerForm::WeekDays() const {
    TWeekDayFlags flags{};
    const QCheckBox* boxes[] = {CheckBoxMon, CheckBoxTue, CheckBoxWed, CheckBoxThu,
                                CheckBoxFri, CheckBoxSat, CheckBoxSun};
    for (std::size_t i = 0; i < 7; ++i)
        flags[i] = boxes[i]->isChecked() ? 1 : 0;
    return flags;
}

QString TScheduleManagerForm::Summary() const {
    return abScheduleTaskName->text();
}

void TScheduleManagerForm::SetStartJobs(const std::vector<TStartJob>& jobs) {
    const QString text = StartJobsText(jobs);
    // The hint is set before any cutting because StartJobsWords reads the full text back from it.
    lb_startjobs->setToolTip(text);
    // A long list is cut to what the place holds; the hint keeps it whole.
    const QFontMetrics metrics(lb_startjobs->font());
    QString shown = text;
    // The wrapped label holds more than one line, so the text may be wider than the label when
    // measured as a single line: 310 pixels give room for 775.
    const int room = lb_startjobs->width() * 5 / 2;
    if (metrics.horizontalAdvance(text) > room)
        shown = metrics.elidedText(text, Qt::ElideRight, room);
    lb_startjobs->setText(shown);
}

QString TScheduleManagerForm::StartJobsWords() const {
    return lb_startjobs->toolTip();
}

// The start date is today's by ScheduleNow, not something the user picks. Two weeks with Monday
// and Friday checked read: At (time) every Mon,Fri of every 2 weeks, starting (today); an interval
// of 1 has its own wording without the number.
void TScheduleManagerForm::RefreshSummary() {
    const QString time = LongTimeText(dtpStartTime->time());
    const QString date = QLocale().toString(ScheduleNow().date(), QLocale::ShortFormat);
    const int n = Interval();
    QString text;
    switch (ScheduleType()) {
    case kScheduleWeekly: {
        QStringList days;
        for (const QCheckBox* box :
             {CheckBoxMon, CheckBoxTue, CheckBoxWed, CheckBoxThu, CheckBoxFri, CheckBoxSat, CheckBoxSun})
            if (box->isChecked())
                days.append(box->text());
        const QString list = days.join(QLatin1Char(','));
        text = n == 1 ? QStringLiteral("At %1 every %2 of every week, starting %3").arg(time, list, date)
                      : QStringLiteral("At %1 every %2 of every %3 weeks, starting %4")
                            .arg(time, list, QString::number(n), date);
        break;
    }
    case kScheduleMonthly:
        text =
            QStringLiteral("At %1 on day %2 of every month, starting %3").arg(time, QString::number(n), date);
        break;
    default:
        text = n == 1
                   ? QStringLiteral("At %1 every day, starting %2").arg(time, date)
                   : QStringLiteral("At %1 every %2 days, starting %3").arg(time, QString::number(n), date);
        break;
    }
    abScheduleTaskName->setText(text);
}

void TScheduleManagerForm::OkButtonClick() {
    // Set before accept(), which ends the dialog and lets the caller look at Accepted().
    accepted_ = true;
    accept();
}

void TScheduleManagerForm::CancelButtonClick() {
    accepted_ = false;
    reject();
}

// Leaves the flag alone: FormShow has cleared it, and only OK sets it.
void TScheduleManagerForm::SMCLoseBtnClick() {
    reject();
}

// The frameless window has no title bar to drag, so a press on the background picture moves it.
void TScheduleManagerForm::Image2MouseDown(Qt::MouseButton button) {
    MoveWindowOnPress(Image2, button);
}

} // namespace velmora
