// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree's rows as a Qt item model.
#include "syncwindow/UResultTreeModel.h"

#include <QDateTime>
#include <QIcon>
#include <QLocale>

#include "engine/UFileSync.h"
#include "engine/URowBuilder.h"
#include "syncwindow/UResultTreeWords.h"
#include "syncwindow/URowClicks.h"
#include "syncwindow/UStateImageList.h"

namespace velmora {

namespace {

// Presents a tree of TItemNode rows to Qt views, with texts, images, colours and hints for each
// cell. Rebuild and SetView reset the model and run IndexRows, which recounts the planned copies,
// picks the rows the current view shows and notes their row numbers; index, parent and rowCount
// then answer from those tables. Each index carries its node's address, so nodes may be replaced
// only inside Rebuild's reset. Between resets, ApplyFileResult and RowChanged correct the counts
// in place and announce the changed cells without filtering again.
struct TColumnHead {
    const char* header;
    int width;
    const char* hint;
};

// Looked up by column number, so the order here must match the model's column constants. A null
// hint leaves that header without a tooltip.
constexpr TColumnHead kColumnHeads[TResultTreeModel::kColumns] = {
    {"Item", 240, "All items from the left folders and the right folders will be listed here."},
    {"L Date", 115,
     "The created time of the file located at the left folders, if the file doesn't exit in the left "
     "folders, it will be displayed as \" not seen before\"."},
    {"L Size", 70,
     "The size of files in the left folders, if the file doesn't exit in the left folders, it will be "
     "displayed as \" not present\"."},
    {"RtoL Count", 80,
     "The numbers of file in every left folder, which will be synched from the right folders to the left "
     "folders."},
    {"L attri", 20, nullptr},
    {"Direct", 20, nullptr},
    {"R attri", 20, nullptr},
    {"LtoR Count", 80,
     "The numbers of file included in every right folder, which will be synched from the left folders to "
     "the right Folders."},
    {"R Date", 115,
     "The created time of the file located at the right folders, if the file doesn't exit in the right "
     "folders, it will be displayed as \" not seen before\"."},
    {"R Szie", 70,
     "The size of files in the right folders, if the file doesn't exit in the right folders, it will be "
     "displayed as \" not present\"."},
};

// A side's file exists when its packed time is above 2000 (an absent side holds -1). Times
// from 2044 on are negative as signed values and exist too.
bool SidePresent(std::int32_t time) {
    // The year is stored as an offset from 1980 in the top seven bits: 2044 gives 64, which sets
    // the sign bit. So 2000 and -1 count as absent, 2001 and -2 as present.
    return time > 2000 || time < -1;
}

// The platform's date-time text: the short date and the long time (without a time zone,
// which a file time does not carry); midnight shows the date alone.
QString DateTimeText(std::int32_t packed) {
    // Unsigned, so that the shifts bring in zeros for years from 2044 on. Example: 0x5A214800
    // gives 45, 1 and 1 for the date, which is 1 January 2025, and 9, 0 and 0 for the time, which
    // is 09:00:00.
    const auto bits = static_cast<std::uint32_t>(packed);
    const QDate date(1980 + static_cast<int>(bits >> 25), static_cast<int>((bits >> 21) & 0x0F),
                     static_cast<int>((bits >> 16) & 0x1F));
    // The low five bits count steps of two seconds: a stored 15 means 30 seconds, and odd seconds
    // cannot occur.
    const QTime time(static_cast<int>((bits >> 11) & 0x1F), static_cast<int>((bits >> 5) & 0x3F),
                     static_cast<int>(bits & 0x1F) * 2);
    const QLocale locale;
    const QString dateText = locale.toString(date, QLocale::ShortFormat);
    if (time == QTime(0, 0))
        return dateText;
    // Made once, by the first call with a time other than midnight; a later change of the default
    // locale does not reach it. The long format holds a "t" for the time zone, and trimming
    // removes the space left beside it.
    static const QString timeFormat = [] {
        QString format = QLocale().timeFormat(QLocale::LongFormat);
        format.remove(QLatin1Char('t'));
        return format.trimmed();
    }();
    return dateText + QLatin1Char(' ') + locale.toString(time, timeFormat);
}

QString SizeText(std::int64_t size) {
    QLocale locale;
    // Changes this copy of the locale only. With the flag cleared, 1234567 reads 1,234,567 in an
    // English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(size));
}

QString DateCell(const TItemData& row, bool isRoot, std::int32_t time) {
    if (isRoot)
        return {};
    if (row.Kind == 1)
        return QStringLiteral("folder");
    if (SidePresent(time))
        return DateTimeText(time);
    // Absent from a side the record says held it: the user should not think it was never there.
    if (row.Code == Conflict || (row.Code >= DeletedOnLeft && row.Code <= DeleteOnRight))
        return (row.Choice & ChoiceMoveSource) ? QStringLiteral("moved since the last run")
                                               : QStringLiteral("deleted since the last run");
    return QStringLiteral("not seen before");
}

QString SizeCell(const TItemData& row, bool isRoot, std::int32_t time, std::int64_t size) {
    if (isRoot)
        return {};
    if (row.Kind == 1)
        return QStringLiteral("folder");
    // An existing empty file shows 0; "not present" is for a side without the file.
    return SidePresent(time) ? SizeText(size) : QStringLiteral("not present");
}

QString CountCell(std::int32_t count) {
    return count != 0 ? QString::number(count) : QString();
}

} // namespace

TResultTreeModel::TResultTreeModel(TItemNode& rootRow, TStateImageList& images, QObject* parent)
    : QAbstractItemModel(parent), root_(rootRow), images_(images) {}

// The callback may add or free nodes because views drop their indexes across a reset. IndexRows
// has to run before endResetModel, since views ask for rows as soon as the reset ends.
void TResultTreeModel::Rebuild(const std::function<void(TItemNode&)>& build) {
    beginResetModel();
    build(root_);
    IndexRows();
    endResetModel();
}

// The view number changes inside the reset because ChildCount and ChildAt branch on it. The reset
// also invalidates persistent indexes, so the row held by TItemCommands is gone afterwards.
// Returns the number of file rows now shown.
int TResultTreeModel::SetView(int view) {
    beginResetModel();
    view_ = view;
    const int fileRows = IndexRows();
    endResetModel();
    return fileRows;
}

namespace {

using TShown = std::unordered_map<const TItemNode*, std::vector<TItemNode*>>;
using TKeep = std::function<bool(const TItemNode& row)>;

// The rows a filtering view shows below `node`: the rows it keeps, and folders with any below
// them. Returns the file rows shown.
int ShowFiltered(const TItemNode& node, TShown& shown, const TKeep& keep) {
    // Works from the bottom up: each subfolder is filtered before the decision whether to list it.
    std::vector<TItemNode*> rows;
    int fileRows = 0;
    for (const auto& child : node.children) {
        if (IsFolderRow(child->data)) {
            const int below = ShowFiltered(*child, shown, keep);
            // A folder is listed for what lies below it or for itself. Under ViewChanges, a folder
            // whose own code is not Same appears even when nothing below it is kept, and adds 0 to
            // the file rows.
            if (shown.count(child.get()) != 0 || keep(*child)) {
                rows.push_back(child.get());
                fileRows += below;
            }
        } else if (keep(*child)) {
            rows.push_back(child.get());
            ++fileRows;
        }
    }
    // A node with nothing to show gets no entry; the folder test above and ChildCount both read a
    // missing entry that way.
    if (!rows.empty())
        shown.emplace(&node, std::move(rows));
    return fileRows;
}

// A file row's copies still planned: (right to left, left to right). A row copied already shows
// "the same".
std::pair<int, int> PlannedOf(const TItemData& d) {
    if (IsFolderRow(d) || d.DirectionImage == ImgSame)
        return {0, 0};
    return {d.Direction == RightToLeft ? 1 : 0, d.Direction == LeftToRight ? 1 : 0};
}

// Counts a folder's planned copies from its children (those of its folders counted already).
void SumChildren(TItemNode& folder) {
    // Example: two files planned to the right and a subfolder holding 3 to the left and 1 to the
    // right give this folder 3 and 3.
    int toLeft = 0, toRight = 0;
    for (const auto& child : folder.children) {
        if (IsFolderRow(child->data)) {
            toLeft += child->data.LeftChanges;
            toRight += child->data.RightChanges;
        } else {
            const auto [l, r] = PlannedOf(child->data);
            toLeft += l;
            toRight += r;
        }
    }
    folder.data.LeftChanges = toLeft;
    folder.data.RightChanges = toRight;
}

// Depth first, so each subfolder's sum is ready when its parent adds it. The counts cover the
// whole tree, including rows the current view hides.
void CountBelow(TItemNode& folder) {
    for (const auto& child : folder.children)
        if (IsFolderRow(child->data))
            CountBelow(*child);
    SumChildren(folder);
}

// A folder adds the files below it but not itself, the same measure ShowFiltered returns.
int CountFileRows(const TItemNode& node) {
    int fileRows = 0;
    for (const auto& child : node.children)
        fileRows += IsFolderRow(child->data) ? CountFileRows(*child) : 1;
    return fileRows;
}

} // namespace

// The order matters. The tables are emptied first, as they may point to nodes Rebuild has just
// freed; shown_ is filled next; WalkShown comes last because it reads shown_ through ChildCount
// and ChildAt.
int TResultTreeModel::IndexRows() {
    shown_.clear();
    folderRows_.clear();
    fileRows_.clear();
    fileRowsMade_ = false;
    CountBelow(root_);
    int fileRows = 0;
    switch (view_) {
    case ViewChanges:
        fileRows = ShowFiltered(root_, shown_, [](const TItemNode& row) { return row.data.Code != Same; });
        break;
    case ViewConflicts:
        // A folder marked as a conflict is not kept for its own sake; it appears only above a
        // conflicting file.
        fileRows = ShowFiltered(root_, shown_, [](const TItemNode& row) {
            return !IsFolderRow(row.data) && row.data.Code == Conflict;
        });
        break;
    case ViewErrors:
        fileRows =
            ShowFiltered(root_, shown_, [this](const TItemNode& row) { return errors_.count(&row) != 0; });
        break;
    // Under ViewAll shown_ stays empty, since ChildCount and ChildAt then read the node's children
    // directly.
    default:
        fileRows = CountFileRows(root_);
        break;
    }
    shownFileRows_ = fileRows;
    // Numbers are noted now only for rows that can be a parent, because parent() needs them
    // constantly. Those of file rows wait until RowOf is first asked for one.
    WalkShown([this](const TItemNode* child, int row) {
        if (IsFolderRow(child->data) || !child->children.empty())
            folderRows_.emplace(child, row);
    });
    return fileRows;
}

void TResultTreeModel::CountPlannedCopies() {
    CountBelow(root_);
    // Without a folder as root the model has no rows, and index(0, 0) would be invalid.
    if (root_.data.Kind == FolderRow)
        Q_EMIT dataChanged(index(0, 0), index(0, kColumns - 1));
}

// A folder row has everything below it recounted first, since its sum feeds the folders above.
// Those are then summed from the nearest upwards, each using the stored sums of its subfolders, so
// other branches are not walked again.
void TResultTreeModel::RecountAround(TItemNode* row) {
    if (row == nullptr)
        return;
    if (IsFolderRow(row->data))
        CountBelow(*row);
    for (TItemNode* folder = row->parent; folder != nullptr; folder = folder->parent) {
        SumChildren(*folder);
        const QModelIndex at = IndexOf(folder);
        // A folder hidden by the view has no index: its counts are corrected, but there is no cell
        // to announce.
        if (at.isValid())
            Q_EMIT dataChanged(at.siblingAtColumn(ColRightToLeftCount),
                               at.siblingAtColumn(ColLeftToRightCount));
    }
}

// Only stores the reason, replacing an earlier one for the same row. No signal is sent, and
// ViewErrors picks the row up when IndexRows next runs.
void TResultTreeModel::SetRowError(const TItemNode* row, const QString& reason, bool copyFailure) {
    if (row != nullptr)
        errors_[row] = {reason, copyFailure};
}

void TResultTreeModel::ForgetCopyFailures() {
    std::erase_if(errors_, [](const auto& entry) { return entry.second.copyFailure; });
}

QString TResultTreeModel::ErrorOf(const TItemNode* row) const {
    const auto it = errors_.find(row);
    return it == errors_.end() ? QString() : it->second.reason;
}

int TResultTreeModel::ConflictCount() const {
    // Starts from the root and not from the shown rows, so the result does not depend on the view.
    int conflicts = 0;
    ForEachFileRow(root_, [&conflicts](const TItemNode& row) { conflicts += row.data.Code == Conflict; });
    return conflicts;
}

QString TResultTreeModel::RowHint(const TItemData& row) {
    if (IsFolderRow(row))
        return {};
    const auto side = [&row](bool left) {
        const std::int32_t time = left ? row.LeftTime : row.RightTime;
        const QString name = left ? QStringLiteral("Left: ") : QStringLiteral("Right: ");
        if (!SidePresent(time))
            return name + QStringLiteral("not present");
        return name + DateTimeText(time) + QStringLiteral(", ") +
               SizeText(left ? row.LeftSize : row.RightSize) + QStringLiteral(" bytes");
    };
    switch (row.Code) {
    case Conflict:
        return QStringLiteral("Changed on both sides since the last run.\r\n") + side(true) +
               QStringLiteral("\r\n") + side(false) +
               QStringLiteral("\r\nClick the left or the right cell to keep that side's version.");
    // Both codes stand for a file that went from the left, so only the right side is described;
    // the next pair mirrors this.
    case DeletedOnLeft:
    case DeleteOnRight:
        return QStringLiteral("Deleted on the left since the last run.\r\n") + side(false);
    case DeletedOnRight:
    case DeleteOnLeft:
        return QStringLiteral("Deleted on the right since the last run.\r\n") + side(true);
    default:
        return {};
    }
}

void TResultTreeModel::WalkShown(const std::function<void(const TItemNode* row, int number)>& visit) const {
    // Keeps its own stack, so deep folders cost no call depth. The number passed on is the row's
    // place among its parent's shown children, the same one index() takes. The root itself is not
    // visited, and folders are not taken in display order, so a visitor must not depend on the
    // sequence.
    std::vector<const TItemNode*> folders{&root_};
    while (!folders.empty()) {
        const TItemNode* folder = folders.back();
        folders.pop_back();
        const int count = ChildCount(folder);
        for (int i = 0; i < count; ++i) {
            const TItemNode* child = ChildAt(folder, static_cast<std::size_t>(i));
            visit(child, i);
            if (!child->children.empty())
                folders.push_back(child);
        }
    }
}

int TResultTreeModel::ChildCount(const TItemNode* node) const {
    if (view_ == ViewAll)
        return static_cast<int>(node->children.size());
    const auto it = shown_.find(node);
    return it == shown_.end() ? 0 : static_cast<int>(it->second.size());
}

TItemNode* TResultTreeModel::ChildAt(const TItemNode* node, std::size_t row) const {
    // A row past the end gives null, which index() turns into an invalid index.
    if (view_ == ViewAll)
        return row < node->children.size() ? node->children[row].get() : nullptr;
    const auto it = shown_.find(node);
    return it != shown_.end() && row < it->second.size() ? it->second[row] : nullptr;
}

void TResultTreeModel::ApplyFileResult(const TFileResult& result) {
    if (result.Row == nullptr)
        return;
    // Measured before and after the change, so that only the difference travels up. A file planned
    // left to right goes from (0, 1) to (0, 0) once it shows ImgSame, and each folder above it
    // then gets 0 and -1.
    const auto before = PlannedOf(result.Row->data);
    // The qualified name reaches the free function; without it the call would find this method.
    velmora::ApplyFileResult(result.Row->data, result);
    const auto after = PlannedOf(result.Row->data);
    const QModelIndex row = IndexOf(result.Row);
    if (row.isValid())
        Q_EMIT dataChanged(row.siblingAtColumn(0), row.siblingAtColumn(kColumns - 1));
    if (before == after)
        return;
    // A copy done is no longer planned: the folders above it count one less.
    for (TItemNode* folder = result.Row->parent; folder != nullptr; folder = folder->parent) {
        folder->data.LeftChanges += after.first - before.first;
        folder->data.RightChanges += after.second - before.second;
        const QModelIndex at = IndexOf(folder);
        if (at.isValid())
            Q_EMIT dataChanged(at.siblingAtColumn(ColRightToLeftCount),
                               at.siblingAtColumn(ColLeftToRightCount));
    }
}

void TResultTreeModel::RowChanged(const QModelIndex& row) {
    if (!row.isValid())
        return;
    RecountAround(NodeOf(row));
    Q_EMIT dataChanged(row.siblingAtColumn(0), row.siblingAtColumn(kColumns - 1));
}

// The pointer is taken as a TItemNode unchecked, so pass only indexes this model made; one from a
// proxy model would be misread.
TItemNode* TResultTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TItemNode*>(index.internalPointer()) : nullptr;
}

int TResultTreeModel::RowOf(const TItemNode* node) const {
    // The root is the sole top-level row, and WalkShown skips it, so neither table holds it.
    if (node == &root_)
        return 0;
    if (const auto it = folderRows_.find(node); it != folderRows_.end())
        return it->second;
    // The first question about a row not in folderRows_ walks all shown rows once; later ones are
    // plain lookups until IndexRows clears the flag. A flag is used because an empty table may
    // also mean that no file is shown.
    if (!fileRowsMade_) {
        fileRowsMade_ = true;
        WalkShown([this](const TItemNode* child, int row) {
            if (!IsFolderRow(child->data))
                fileRows_.emplace(child, row);
        });
    }
    const auto it = fileRows_.find(node);
    // -1 stands for a row the current view does not show; IndexOf answers it with an invalid
    // index.
    return it == fileRows_.end() ? -1 : it->second;
}

QModelIndex TResultTreeModel::IndexOf(const TItemNode* node, int column) const {
    if (node == nullptr)
        return {};
    const int row = RowOf(node);
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<TItemNode*>(node));
}

QModelIndex TResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumns)
        return {};
    if (!parent.isValid())
        return row == 0 && root_.data.Kind == 1 ? createIndex(0, column, &root_) : QModelIndex();
    const TItemNode* node = NodeOf(parent);
    // Only column 0 has rows below it, as Qt's tree views expect; rowCount keeps to the same rule.
    TItemNode* child = parent.column() == 0 ? ChildAt(node, static_cast<std::size_t>(row)) : nullptr;
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TResultTreeModel::parent(const QModelIndex& child) const {
    const TItemNode* node = NodeOf(child);
    if (node == nullptr || node == &root_ || node->parent == nullptr)
        return {};
    return IndexOf(node->parent);
}

int TResultTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return root_.data.Kind == 1 ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    return ChildCount(NodeOf(parent));
}

int TResultTreeModel::columnCount(const QModelIndex&) const {
    return kColumns;
}

// Follows the current view: a folder whose rows are all filtered out offers nothing to expand.
bool TResultTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QString TResultTreeModel::VST1GetText(const TItemData& row, bool isRoot, int column) {
    switch (column) {
    case ColItem:
        return QString::fromStdString(row.Name);
    case ColLeftDate:
        return DateCell(row, isRoot, row.LeftTime);
    case ColLeftSize:
        return SizeCell(row, isRoot, row.LeftTime, row.LeftSize);
    // LeftChanges counts copies into the left side, hence its place under the right-to-left
    // column.
    case ColRightToLeftCount:
        return CountCell(row.LeftChanges);
    case ColLeftToRightCount:
        return CountCell(row.RightChanges);
    case ColRightDate:
        return DateCell(row, isRoot, row.RightTime);
    case ColRightSize:
        return SizeCell(row, isRoot, row.RightTime, row.RightSize);
    // The three image columns have no text of their own.
    default:
        return {};
    }
}

int TResultTreeModel::VST1GetImageIndex(const TItemData& row, int column) {
    switch (column) {
    case ColItem:
        return row.IconIndex;
    case ColLeftAttri:
        return row.LeftImage;
    case ColDirect:
        return row.DirectionImage;
    case ColRightAttri:
        return row.RightImage;
    default:
        return -1;
    }
}

int TResultTreeModel::ColumnWidth(int column) {
    return column >= 0 && column < kColumns ? kColumnHeads[column].width : 0;
}

// The ranges rely on each side's date, size and count columns being neighbours. The three image
// columns between them get an invalid colour, which data() turns into no background, leaving the
// view's own.
QColor TResultTreeModel::CellBackground(int column) {
    if (column == ColItem)
        return QColor(255, 255, 255);
    if (column >= ColLeftDate && column <= ColRightToLeftCount)
        return QColor(240, 255, 240);
    if (column >= ColLeftToRightCount && column <= ColRightSize)
        return QColor(255, 255, 240);
    return {};
}

QVariant TResultTreeModel::data(const QModelIndex& index, int role) const {
    const TItemNode* node = NodeOf(index);
    if (node == nullptr)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return VST1GetText(node->data, node == &root_, column);
    case Qt::DecorationRole:
    case ImageIndexRole: {
        const int image = VST1GetImageIndex(node->data, column);
        if (image < 0)
            return {};
        return role == ImageIndexRole ? QVariant(image) : QVariant(images_.Image(image));
    }
    // A recorded error takes the place of the change hint, in every column of the row.
    case Qt::ToolTipRole: {
        const QString error = ErrorOf(node);
        return error.isEmpty() ? RowHint(node->data) : error;
    }
    case Qt::AccessibleTextRole:
        return CellInWords(node->data, column, VST1GetText(node->data, node == &root_, column));
    case Qt::BackgroundRole: {
        const QColor colour = CellBackground(column);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TResultTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return {};
    const TColumnHead& head = kColumnHeads[section];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(head.header);
    case Qt::ToolTipRole:
        return head.hint ? QVariant(QString::fromLatin1(head.hint)) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TResultTreeModel::flags(const QModelIndex& index) const {
    const TItemNode* node = NodeOf(index);
    if (node == nullptr)
        return Qt::NoItemFlags;
    // A file row never has rows below it: the view then neither stores nor looks up its expansion.
    if (node->data.Kind == 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace velmora
