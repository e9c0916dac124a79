// SPDX-License-Identifier: GPL-3.0-or-later
// The item menu of the result tree, open on a file row that has a previous version on the left.
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QTreeView>

#include <cstdio>
#include <ctime>
#include <string>

#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UItemCommands.h"
#include "syncwindow/UPowerOff.h"
#include "tests/common/TempTree.h"
#include "tools/screenshots/ShotKit.h"

namespace velmora::shots {
void SaveItemMenuShots() {
    test::TTempTree dir("shots");
    const std::string left = dir.Path("Home/Letters");
    const std::string right = dir.Path("Backup disk/Letters");
    const std::time_t old = 1767225600 + 9 * 3600;
    const std::time_t newer = old + 86400 * 12 + 3723;
    test::TTempTree::Write(left + "/offer.odt", std::string(20480, 'x'), newer);
    test::TTempTree::Write(right + "/offer.odt", std::string(19800, 'x'), old);
    test::TTempTree::Write(left + "/__Save__/offer.odt", std::string(18000, 'x'), old - 86400);
    test::TTempTree::Write(left + "/to-bank.odt", std::string(4096, 'x'), old);
    test::TTempTree::Write(right + "/minutes.txt", std::string(812, 'x'), newer);
    TSyncTaskList jobs(dir.Root() + "/");
    AddLocalJob(jobs, "Letters", left, right);
    TNoPowerOff powerOff;

    TFSyncMain window(jobs, powerOff);
    window.resize(900, 620);
    window.show(); // before the analysis: showing the window empties the tree
    QCoreApplication::processEvents();
    window.BindJob(0);
    window.BitBtn_AnalyzeClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);
    QTreeView* tree = window.ResultTree();
    // The selection shows while the tree has the focus, as after a click on the row.
    QApplication::setActiveWindow(&window);
    tree->setFocus();
    const QModelIndex row = FindRow(tree->model(), {}, QStringLiteral("offer.odt"));
    tree->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();

    // The menu where a right click on the row's name would open it, drawn over the window.
    const QPoint at = tree->visualRect(row).center();
    TItemCommands& commands = window.ItemCommands();
    commands.Popup(tree->viewport()->mapToGlobal(at));
    QMenu* menu = commands.Menu();
    QCoreApplication::processEvents();
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(menu->pos() - window.mapToGlobal(QPoint(0, 0)), menu->grab());
    painter.end();
    menu->hide();
    const QString file = out.filePath(QStringLiteral("SyncWindow-item-menu.png"));
    if (picture.save(file)) {
        ++written;
        std::printf("%s\n", qPrintable(file));
    }
}

} // namespace velmora::shots
