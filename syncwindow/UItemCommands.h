#pragma once
// The item menu of the result tree (pop_direction): open a side's file or folder, delete a
// side's file, and open or restore the previous version a synchronisation kept in "__Save__";
// each reaches its file from the side's root without following a link on the way.
#include <QObject>
#include <QPersistentModelIndex>
#include <QUrl>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QPoint;
class QTreeView;
class QWidget;

namespace velmora {

class TResultTreeModel;
class TSyncTask;
struct TItemData;
struct TItemNode;

// The places of the menu's entries (4 and 7 are separators).
enum TItemEntry : int {
    EntryOpenLeftFile = 0,
    EntryOpenRightFile = 1,
    EntryOpenLeftFolder = 2,
    EntryOpenRightFolder = 3,
    EntryDeleteLeftFile = 5,
    EntryDeleteRightFile = 6,
    EntryRestoreLeft = 8,
    EntryRestoreRight = 9,
    EntryOpenPreviousLeft = 10,
    EntryOpenPreviousRight = 11,
    ItemEntryCount = 12
};

// Which entries a row enables: `folderOrRoot` for a folder row or the root row; the previous
// versions tell whether a file lies at each side's previous-version path. While the window
// synchronises nothing is deleted or restored under the worker.
std::array<bool, ItemEntryCount> ItemMenuEnabling(const TItemData& row, bool folderOrRoot, bool leftPrevious,
                                                  bool rightPrevious, bool synchronising);

class TItemCommands : public QObject {
    Q_OBJECT
public:
    // What the commands need of their window.
    struct TWindow {
        std::function<std::shared_ptr<TSyncTask>()> job;        // for the sides' roots
        std::function<void(const QString& line)> log;           // a line in the window's log
        std::function<bool()> synchronising;                    // a synchronisation runs
        std::function<void(const QModelIndex& row)> rowChanged; // repaint a changed row
    };
    using TOpener = std::function<bool(const QUrl&)>;

    // The menu belongs to `parent` (the window); the tree's context menu request opens it.
    TItemCommands(QTreeView& tree, TResultTreeModel& model, TWindow window, QWidget* parent);

    QMenu* Menu() const { return pop_direction; }
    // The entry at its place in the menu (0 to 11).
    QAction* Entry(int place) const { return entries_[static_cast<std::size_t>(place)]; }
    // The previous-version paths found for the row last prepared (empty: none).
    const std::string& PreviousPath(bool left) const { return previous_[left ? 0 : 1]; }

    // What opens files and folders; the desktop's opener when none is set.
    void SetOpener(TOpener opener) { opener_ = std::move(opener); }

    // Sets the entries for the tree's first selected row; false when no menu opens.
    bool Prepare();
    // Prepare, then show the menu at that place of the screen.
    void Popup(const QPoint& globalPosition);

private:
    enum TSideIndex : std::size_t { LeftIndex = 0, RightIndex = 1 };
    TItemNode* Row() const;
    std::string PathOf(TSideIndex side) const;
    std::string RootOf(TSideIndex side) const;
    // Whether `path` below the side's root is reached without a link on the way (the way a run
    // reaches it); a link is logged.
    bool Reachable(TSideIndex side, const std::string& path, bool folder);
    void Open(TSideIndex side, const std::string& path, bool folder = false);
    void OpenFile(TSideIndex side);
    void OpenFolder(TSideIndex side);
    void DeleteFile(TSideIndex side);
    void RestoreFile(TSideIndex side);
    void OpenPrevious(TSideIndex side);
    void RefreshRow(TItemNode& node);
    bool Synchronising() const { return window_.synchronising && window_.synchronising(); }

    QTreeView& tree_;
    TResultTreeModel& model_;
    TWindow window_;
    TOpener opener_;
    QMenu* pop_direction;
    std::array<QAction*, ItemEntryCount> entries_{};
    QPersistentModelIndex row_;
    std::string previous_[2];
};

} // namespace velmora
