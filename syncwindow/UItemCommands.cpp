// SPDX-License-Identifier: GPL-3.0-or-later
// The item menu of the result tree: its entries, which of them a row enables, and their commands.
#include "syncwindow/UItemCommands.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTreeView>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFolderWalk.h"
#include "engine/UItemData.h"
#include "engine/UPreviousVersion.h"
#include "engine/URowCopy.h"
#include "jobs/UTSyncTask.h"
#include "syncwindow/UResultTreeModel.h"
#include "widgets/UDialogs.h"

namespace velmora {
namespace {

const QString kTitle = QStringLiteral("Velmora");

// A saved version is a file (or a link) of its own; a folder of that name is not one.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The path up to its last "/", without it.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Moves the file out of the way: to the desktop's trash, or, where no trash can take it, to the
// side's "__Save__" (never over a version kept there). Says where it went; empty: nowhere.
QString MoveAway(const std::string& root, const std::string& path) {
    // This Qt, when it cannot make the home trash, "trashes" into the current folder and says it
    // succeeded: the trash is made here first, and a place outside a trash is undone.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString trash = dataHome + QStringLiteral("/Trash");
    const bool homeTrash = !dataHome.isEmpty() && QDir::isAbsolutePath(dataHome) &&
                           QDir().mkpath(trash + QStringLiteral("/files")) &&
                           QDir().mkpath(trash + QStringLiteral("/info"));
    if (homeTrash)
        QFile::setPermissions(trash,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString trashed;
    if (homeTrash && QFile::moveToTrash(QString::fromStdString(path), &trashed)) {
        const bool inATrash =
            QDir::isAbsolutePath(trashed) &&
            (trashed.contains(QStringLiteral("/Trash/files/")) ||
             trashed.contains(QStringLiteral("/.Trash-")) || trashed.contains(QStringLiteral("/.Trash/")));
        if (inATrash)
            return QStringLiteral("the trash (") + trashed + QLatin1Char(')');
        // Back where it was (the no-replace move: nothing has taken its name meanwhile).
        const QString place = QFileInfo(trashed).absoluteFilePath();
        if (::renameat2(AT_FDCWD, place.toLocal8Bit().constData(), AT_FDCWD, path.c_str(),
                        RENAME_NOREPLACE) != 0)
            return QStringLiteral("an unexpected place (") + place + QLatin1Char(')');
        const QString info = QFileInfo(place).dir().absoluteFilePath(QStringLiteral("../info/")) +
                             QFileInfo(place).fileName() + QStringLiteral(".trashinfo");
        QFile::remove(info);
    }
    const TResult<std::string> saved = PreviousVersionPath(root, path);
    if (!saved || !QDir().mkpath(QString::fromStdString(FolderOf(*saved))))
        return {};
    int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, saved->c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
        // A file system without the no-replace move: look first.
        struct stat st {};
        if (::lstat(saved->c_str(), &st) == 0 || errno != ENOENT)
            return {};
        moved = ::rename(path.c_str(), saved->c_str());
    }
    return moved == 0 ? QString::fromStdString(*saved) : QString();
}

} // namespace

std::array<bool, ItemEntryCount> ItemMenuEnabling(const TItemData& row, bool folderOrRoot, bool leftPrevious,
                                                  bool rightPrevious, bool synchronising) {
    std::array<bool, ItemEntryCount> on{};
    if (folderOrRoot)
        return on;
    if (row.Code == LeftOnly) {
        on[EntryOpenLeftFile] = on[EntryOpenLeftFolder] = on[EntryDeleteLeftFile] = true;
    } else if (row.Code == RightOnly) {
        on[EntryOpenRightFile] = on[EntryOpenRightFolder] = on[EntryDeleteRightFile] = true;
    } else {
        on[EntryOpenLeftFile] = on[EntryOpenRightFile] = true;
        on[EntryOpenLeftFolder] = on[EntryOpenRightFolder] = true;
        on[EntryDeleteLeftFile] = on[EntryDeleteRightFile] = true;
        on[EntryRestoreLeft] = on[EntryOpenPreviousLeft] = leftPrevious;
        on[EntryRestoreRight] = on[EntryOpenPreviousRight] = rightPrevious;
    }
    // The synchronisation works on these files.
    if (synchronising)
        on[EntryDeleteLeftFile] = on[EntryDeleteRightFile] = on[EntryRestoreLeft] = on[EntryRestoreRight] =
            false;
    return on;
}

TItemCommands::TItemCommands(QTreeView& tree, TResultTreeModel& model, TWindow window, QWidget* parent)
    : QObject(parent), tree_(tree), model_(model), window_(std::move(window)),
      pop_direction(new QMenu(parent)) {
    setObjectName(QStringLiteral("ItemCommands"));
    pop_direction->setObjectName(QStringLiteral("pop_direction"));
    // The component names do not follow the captions; each entry does what its caption says.
    struct TEntryText {
        const char* name;
        const char* caption; // nullptr: a separator
        std::function<void()> command;
    };
    const TEntryText entries[ItemEntryCount] = {
        {"CopyTimeLtoR1", "Open Left File", [this] { OpenFile(LeftIndex); }},
        {"LeftToRight1", "Open Right File", [this] { OpenFile(RightIndex); }},
        {"DonotCopy1", "Open Left Folder", [this] { OpenFolder(LeftIndex); }},
        {"N1", "Open Right Folder", [this] { OpenFolder(RightIndex); }},
        {"OpenLeftFile1", nullptr, {}},
        {"OpenLeftFolder1", "Delete Left File", [this] { DeleteFile(LeftIndex); }},
        {"OpenRightFile1", "Delete Right File", [this] { DeleteFile(RightIndex); }},
        {"N2", nullptr, {}},
        {"Restoretheleftfile1", "Restore the left file", [this] { RestoreFile(LeftIndex); }},
        {"Restoretherightfile1", "Restore the right file", [this] { RestoreFile(RightIndex); }},
        {"Openthepreviousfileofleft1", "Open the previous file of left", [this] { OpenPrevious(LeftIndex); }},
        {"Openthepreviousfileofright1", "Open the previous file of right",
         [this] { OpenPrevious(RightIndex); }},
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TEntryText& entry = entries[i];
        QAction* action = entry.caption ? pop_direction->addAction(QString::fromLatin1(entry.caption))
                                        : pop_direction->addSeparator();
        action->setObjectName(QString::fromLatin1(entry.name));
        if (entry.command)
            connect(action, &QAction::triggered, this, entry.command);
        action->setEnabled(i < EntryRestoreLeft);
        entries_[i] = action;
    }
    tree_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { Popup(tree_.viewport()->mapToGlobal(position)); });
}

TItemNode* TItemCommands::Row() const {
    return row_.isValid() ? model_.NodeOf(row_) : nullptr;
}

std::string TItemCommands::PathOf(TSideIndex side) const {
    const TItemNode* node = Row();
    if (node == nullptr)
        return {};
    return side == LeftIndex ? node->data.LeftPath : node->data.RightPath;
}

bool TItemCommands::Prepare() {
    row_ = QPersistentModelIndex();
    previous_[LeftIndex].clear();
    previous_[RightIndex].clear();
    const QItemSelectionModel* selection = tree_.selectionModel();
    const QModelIndexList selected = selection ? selection->selectedRows() : QModelIndexList();
    if (selected.isEmpty() || model_.RootRow().children.empty())
        return false;
    row_ = QPersistentModelIndex(selected.first());
    const TItemNode* node = Row();
    if (node == nullptr)
        return false;

    const bool folderOrRoot = IsFolderRow(node->data) || node->parent == nullptr;
    TItemData row;
    { row = node->data; }
    bool previous[2] = {false, false};
    const std::shared_ptr<TSyncTask> job = window_.job ? window_.job() : nullptr;
    // A side on another machine: its files are not reached from here, so its entries stay off.
    const bool far[2] = {job && job->LFolder.DeviceType == 3, job && job->RFolder.DeviceType == 3};
    if (!folderOrRoot && row.Code != LeftOnly && row.Code != RightOnly) {
        if (job && !far[LeftIndex] && !row.LeftPath.empty())
            previous_[LeftIndex] = PreviousVersionPath(job->LFolder.FolerAllName, row.LeftPath).ValueOr("");
        if (job && !far[RightIndex] && !row.RightPath.empty())
            previous_[RightIndex] = PreviousVersionPath(job->RFolder.FolerAllName, row.RightPath).ValueOr("");
        previous[LeftIndex] = FileExists(previous_[LeftIndex]);
        previous[RightIndex] = FileExists(previous_[RightIndex]);
    }
    auto on = ItemMenuEnabling(row, folderOrRoot, previous[LeftIndex], previous[RightIndex], Synchronising());
    for (const TSideIndex side : {LeftIndex, RightIndex}) {
        if (!far[side])
            continue;
        const bool left = side == LeftIndex;
        for (const TItemEntry entry :
             {left ? EntryOpenLeftFile : EntryOpenRightFile,
              left ? EntryOpenLeftFolder : EntryOpenRightFolder,
              left ? EntryDeleteLeftFile : EntryDeleteRightFile, left ? EntryRestoreLeft : EntryRestoreRight,
              left ? EntryOpenPreviousLeft : EntryOpenPreviousRight})
            on[static_cast<std::size_t>(entry)] = false;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i]->isSeparator())
            entries_[i]->setEnabled(on[i]);
    return true;
}

void TItemCommands::Popup(const QPoint& globalPosition) {
    if (Prepare())
        pop_direction->popup(globalPosition);
}

std::string TItemCommands::RootOf(TSideIndex side) const {
    const std::shared_ptr<TSyncTask> job = window_.job ? window_.job() : nullptr;
    if (!job)
        return {};
    return TRowCopier::NormalizeRoot(side == LeftIndex ? job->LFolder.FolerAllName
                                                       : job->RFolder.FolerAllName);
}

bool TItemCommands::Reachable(TSideIndex side, const std::string& path, bool folder) {
    const std::string root = RootOf(side);
    if (path == root)
        return true; // the root itself may be a link
    TResult<TBeneathEntry> entry = OpenEntryBeneath(root, path);
    if (entry) {
        struct stat st {};
        // A folder that is opened must not be a link either.
        if (!folder || ::fstatat(entry->at.dir, entry->at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return true;
        entry = SystemError(ELOOP, path);
    }
    if (entry.Errno() == ELOOP && window_.log)
        window_.log(QString::fromStdString(entry.Error().Path) + QLatin1Char(' ') +
                    QString::fromLatin1(kLinkNow));
    return false;
}

void TItemCommands::Open(TSideIndex side, const std::string& path, bool folder) {
    // An empty path opens nothing; a failed open is not reported.
    if (path.empty() || !Reachable(side, path, folder))
        return;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    if (opener_)
        opener_(url);
    else
        QDesktopServices::openUrl(url);
}

void TItemCommands::OpenFile(TSideIndex side) {
    Open(side, PathOf(side));
}

void TItemCommands::OpenFolder(TSideIndex side) {
    Open(side, FolderOf(PathOf(side)), true);
}

void TItemCommands::OpenPrevious(TSideIndex side) {
    Open(side, previous_[side]);
}

void TItemCommands::RefreshRow(TItemNode& node) {
    { RefreshRowFromFiles(node.data); }
    if (window_.rowChanged)
        window_.rowChanged(QModelIndex(row_));
}

void TItemCommands::DeleteFile(TSideIndex side) {
    TItemNode* node = Row();
    if (node == nullptr || Synchronising())
        return;
    const std::string path = PathOf(side);
    if (path.empty())
        return;
    // Removed through its folder's handle, reached without a link on the way.
    const TResult<TBeneathEntry> entry = OpenEntryBeneath(RootOf(side), path);
    if (entry.Errno() == ELOOP && window_.log)
        window_.log(QString::fromStdString(entry.Error().Path) + QLatin1Char(' ') +
                    QString::fromLatin1(kLinkNow));
    // Only a file (or a link) is deleted: a folder that took its place since the analysis is not.
    struct stat st {};
    const bool file = entry &&
                      ::fstatat(entry->at.dir, entry->at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      !S_ISDIR(st.st_mode);
    // Never the only copy at once: the desktop's trash keeps it, else the side's "__Save__".
    const QString went = file ? MoveAway(RootOf(side), path) : QString();
    if (went.isEmpty()) {
        // The answer changes nothing.
        TMessageBox::Show(tree_.window(),
                          QStringLiteral("Deleting the file ") + QString::fromStdString(path) +
                              QStringLiteral(" failed!!"),
                          kTitle, QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel);
        return;
    }
    if (window_.log)
        window_.log(
            (side == LeftIndex ? QStringLiteral("The left file ") : QStringLiteral("The right file ")) +
            QString::fromStdString(path) + QStringLiteral(" was moved to ") + went);
    RefreshRow(*node);
}

void TItemCommands::RestoreFile(TSideIndex side) {
    if (Row() == nullptr || Synchronising())
        return;
    const std::string saved = previous_[side];
    const std::string path = PathOf(side);
    if (saved.empty() || path.empty())
        return;
    const QPointer<TItemCommands> self(this);
    const auto answer =
        TMessageBox::Show(tree_.window(), QStringLiteral("Are your still want to restore this file?"), kTitle,
                          QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    // The question let other events through: the window may have closed (a logout), the row may
    // be gone, or a run may have started.
    if (!self || answer != QMessageBox::Yes)
        return;
    TItemNode* node = Row();
    if (node == nullptr || Synchronising())
        return;
    // The saved version and the current file change places, so the replaced version stays in
    // "__Save__" and no other name beside the file is ever used; a file that is gone is simply
    // given back.
    // Under the root's lock, as a run; both files reached without a link on the way.
    const TStatus restoring = RestorePreviousVersionBelow(RootOf(side), path);
    const bool restored = restoring.Ok();
    if (restoring.Errno() == ELOOP && window_.log)
        window_.log(QString::fromStdString(restoring.Error().Path) + QLatin1Char(' ') +
                    QString::fromLatin1(kLinkNow));
    if (window_.log) {
        const bool left = side == LeftIndex;
        window_.log(restored ? (left ? QStringLiteral("Restoring the left file succeeded!")
                                     : QStringLiteral("Restoring the right file succeeded!"))
                             : (left ? QStringLiteral("Restoring the left file failed!")
                                     : QStringLiteral("Restoring the right file failed!")));
    }
    if (restored)
        RefreshRow(*node);
}

} // namespace velmora
