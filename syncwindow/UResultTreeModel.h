// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result tree's rows as a Qt item model: the root row and everything below it, ten
// columns of texts, images and cell colours. The rows are read and changed on the window's
// thread only (a synchronisation's outcomes come as values), so no lock is taken.
#include <QAbstractItemModel>
#include <QColor>

#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/UEngineEvents.h"
#include "engine/UItemData.h"

namespace velmora {

class TStateImageList;

// The window's views besides the engine's All and Changes: they filter the Changes view's rows.
enum TWindowView : int { ViewConflicts = 1, ViewErrors = 2 };

class TResultTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 10;
    // The stored image number of an image cell (columns 0, 4, 5 and 6), as an int.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    // The rows belong to the window's run; only the window's thread touches them.
    TResultTreeModel(TItemNode& rootRow, TStateImageList& images, QObject* parent = nullptr);

    // Changes the rows' structure (emptying the tree, building rows) as one model reset.
    void Rebuild(const std::function<void(TItemNode& rootRow)>& build);
    // Shows a view of the rows (ViewAll, ViewChanges, ViewConflicts, ViewErrors) as one model
    // reset. A view only filters: the rows, and the actions chosen on them, stay as they are.
    // Returns the file rows shown.
    int SetView(int view);
    int View() const { return view_; }
    int ShownFileRows() const { return shownFileRows_; }
    // Tells the views that the images and texts of a row (and of the rows below it) changed.
    void RowChanged(const QModelIndex& row);

    TItemNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TItemNode* node, int column = 0) const;
    TItemNode& RootRow() const { return root_; }
    // A synchronised file's outcome applied to its row, and the views told.
    void ApplyFileResult(const TFileResult& result);

    // The rows of the Errors view and why each is there: copy failures (forgotten when the next
    // synchronisation starts) and folders that could not be read (with the rows below them).
    void SetRowError(const TItemNode* row, const QString& reason, bool copyFailure);
    void ForgetCopyFailures();
    void ClearErrors() { errors_.clear(); }
    QString ErrorOf(const TItemNode* row) const;
    // File rows with an error, and folder rows that could not be read.
    int ErrorCount() const { return static_cast<int>(errors_.size()); }
    // The conflicts among the rows.
    int ConflictCount() const;
    // A row's hint: its error, or for a conflict both sides' times and sizes.
    static QString RowHint(const TItemData& row);

    // Every folder row's (and the root row's) LeftChanges and RightChanges := the copies planned
    // below it right to left and left to right, as the rows' actions stand.
    void CountPlannedCopies();

    // A cell's text; `isRoot` for the root row.
    static QString VST1GetText(const TItemData& row, bool isRoot, int column);
    // A cell's image number, or -1 for columns without one.
    static int VST1GetImageIndex(const TItemData& row, int column);
    // A column's width at the start.
    static int ColumnWidth(int column);
    // A cell's background; invalid for the image cells, which take the tree's own.
    static QColor CellBackground(int column);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int RowOf(const TItemNode* node) const;
    // Under the lock: what the view shows below each folder, and each folder's row number.
    int IndexRows();
    int ChildCount(const TItemNode* node) const;
    TItemNode* ChildAt(const TItemNode* node, std::size_t row) const;
    // Every row the view shows below the root row, with its row number, folders before their rows.
    void WalkShown(const std::function<void(const TItemNode* row, int number)>& visit) const;

    TItemNode& root_;
    TStateImageList& images_;
    // The row number of every folder row inside its parent, so that parent() is a look-up.
    std::unordered_map<const TItemNode*, int> folderRows_;
    // The row number of every file row shown, made when first asked for (a synchronisation tells
    // each row it reports), so that a large folder is never searched row by row.
    mutable std::unordered_map<const TItemNode*, int> fileRows_;
    mutable bool fileRowsMade_ = false;
    int view_ = -1; // ViewAll
    int shownFileRows_ = 0;
    // After a row's action changed: the counts of the folders above it (and below it, for a folder).
    void RecountAround(TItemNode* row);

    struct TRowError {
        QString reason;
        bool copyFailure = false;
    };
    std::unordered_map<const TItemNode*, TRowError> errors_;
    // The rows a filtering view shows below each folder; empty in the All view.
    std::unordered_map<const TItemNode*, std::vector<TItemNode*>> shown_;
};

} // namespace velmora
