// SPDX-License-Identifier: GPL-3.0-or-later
// The steps every screenshot shares: save a window to PNG, hover a control, wait for a signal.
#include "tools/screenshots/ShotKit.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "widgets/ImageEx.h"

namespace velmora::shots {

// Shared by all the picture functions. main sets the folder before the first Save, and code that
// writes a file without Save has to raise the counter itself.
QDir out;
int written = 0;

void Save(QWidget* window, const QString& name) {
    window->show();
    // Lets pending layout and show events run, so that grab sees the window in its final state.
    // grab paints the window and its children, not separate popups such as menus.
    QCoreApplication::processEvents();
    const QString file = out.filePath(name + QStringLiteral(".png"));
    if (window->grab().save(file)) {
        ++written;
        std::printf("%s\n", qPrintable(file));
    } else {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }
}

void Hover(QWidget* control, bool in) {
    if (in) {
        // The same point, two pixels inside the control, is given relative to the control, its
        // window and the screen. sendEvent returns after the control has handled it, so a Save
        // right after shows the hover picture.
        QEnterEvent enter(QPointF(2, 2), control->mapTo(control->window(), QPointF(2, 2)),
                          control->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(control, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(control, &leave);
    }
}

// The window once as it is and once with each button under the mouse.
void SaveWithHovers(QWidget* window, const QString& name, const QStringList& buttons) {
    Save(window, name);
    for (const QString& button : buttons) {
        auto* control = window->findChild<TImageEx*>(button);
        // A name that matches no TImageEx is skipped without a message, so a renamed button shows
        // up as a missing picture.
        if (!control)
            continue;
        Hover(control, true);
        Save(window, name + QLatin1Char('-') + button + QStringLiteral("-hover"));
        // The leave event comes before the next button is entered, so each picture has one button
        // lit.
        Hover(control, false);
    }
}

void WaitFor(QObject* sender, const char* signal, int ms) {
    QEventLoop loop;
    // The connection starts here: a signal sent before this call is missed, and the wait then
    // lasts the full ms. The caller isn't told which of the two ended it.
    QObject::connect(sender, signal, &loop, SLOT(quit()));
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QModelIndex FindRow(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name) {
    for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex child = model->index(i, 0, parent);
        if (child.data().toString() == name)
            return child;
        // A row is compared before its children, and its whole branch is searched before the next
        // row. Rows the model has not loaded yet are not found.
        if (const QModelIndex below = FindRow(model, child, name); below.isValid())
            return below;
    }
    return {};
}

std::shared_ptr<TSyncTask> AddLocalJob(TSyncTaskList& jobs, const std::string& name, const std::string& left,
                                       const std::string& right) {
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = name;
    job->LFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.DeviceType = 1;
    job->RFolder.FolerAllName = right;
    // The job is filled in before it joins the list, and the caller shares it with the list.
    job->AddToTaskList(jobs);
    return job;
}

} // namespace velmora::shots
