// SPDX-License-Identifier: GPL-3.0-or-later
// The folder chooser's tree model.
#include "editor/UFolderRootsModel.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>

namespace velmora {

// Joins several folder trees into one single-column tree model: each root path gets its own
// QFileSystemModel and appears as a top-level row. An index here carries either a null pointer,
// meaning that its row is the root's number, or a Mapping that names the root and the source
// parent. MapToSource and MapFromSource translate with it, and queries below the top level pass
// through them to the source. Connect carries the sources' row, data, layout and reset signals the
// other way. lookup_ finds the Mapping of a source parent again, so that one folder keeps giving
// equal indexes.
TFolderRootsModel::TFolderRootsModel(const QStringList& roots, QObject* parent)
    : QAbstractItemModel(parent), icons_(std::make_unique<QFileIconProvider>()) {
    for (const QString& path : roots) {
        auto* model = new QFileSystemModel(this);
        model->setIconProvider(icons_.get());
        model->setOption(QFileSystemModel::DontWatchForChanges);
        model->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
        model->setRootPath(path);
        roots_.push_back({model, path, QPersistentModelIndex(model->index(path))});
        // Connected only after the push, since the handlers and SourceModel find the source
        // through its position in roots_.
        Connect(static_cast<int>(roots_.size()) - 1);
    }
}

TFolderRootsModel::~TFolderRootsModel() {
    // The models read their icons from the provider until they are gone.
    for (Root& root : roots_) {
        // A dying source must not signal into this half-destroyed model. Deletion by the QObject
        // parent would come too late, after icons_ is gone.
        root.model->disconnect(this);
        delete root.model;
    }
}

QFileSystemModel* TFolderRootsModel::SourceModel(int root) const {
    return roots_.at(static_cast<std::size_t>(root)).model;
}

void TFolderRootsModel::Connect(int root) {
    QFileSystemModel* model = SourceModel(root);
    // Drops changes outside the root's subtree: the source also holds the folders above it, such
    // as "/" and "/home" for a root of "/home/u", and these have no index here.
    const auto accepts = [this, root](const QModelIndex& sourceParent) {
        return sourceParent.isValid() && (sourceParent.column() == 0) && InRoot(root, sourceParent);
    };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, root, accepts](const QModelIndex& parent, int first, int last) {
                const bool forward = accepts(parent);
                // The answer is kept until the matching end signal, because beginInsertRows and
                // endInsertRows must pair up. The list works as a stack: last pushed, first
                // popped.
                insertForwarded_.push_back(forward);
                if (forward)
                    beginInsertRows(MapFromSource(root, parent), first, last);
            });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (insertForwarded_.empty())
            return;
        const bool forward = insertForwarded_.back();
        insertForwarded_.pop_back();
        if (forward)
            endInsertRows();
    });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, root, accepts](const QModelIndex& parent, int first, int last) {
                const bool forward = accepts(parent);
                removeForwarded_.push_back(forward);
                if (forward)
                    beginRemoveRows(MapFromSource(root, parent), first, last);
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (removeForwarded_.empty())
            return;
        const bool forward = removeForwarded_.back();
        removeForwarded_.pop_back();
        if (forward)
            endRemoveRows();
    });
    connect(
        model, &QAbstractItemModel::dataChanged, this,
        [this, root](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            if (topLeft.column() != 0)
                return;
            const QModelIndex first = MapFromSource(root, topLeft);
            // The source has several columns and this model one, so a change over columns 0 to 3
            // is passed on as a change of column 0.
            const QModelIndex last = MapFromSource(root, bottomRight.siblingAtColumn(0));
            if (first.isValid() && last.isValid())
                Q_EMIT dataChanged(first, last, roles);
        });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        // Emitted first so that views can save their persistent indexes, which the loop below then
        // finds in persistentIndexList().
        Q_EMIT layoutAboutToBeChanged();
        layoutProxy_.clear();
        layoutSource_.clear();
        for (const QModelIndex& proxy : persistentIndexList()) {
            layoutProxy_.append(proxy);
            // The persistent source index follows its folder through the reordering: if a folder
            // moves from row 2 to row 0, the layoutChanged handler maps it back to row 0 and moves
            // the index here along.
            layoutSource_.append({RootOf(proxy), QPersistentModelIndex(MapToSource(proxy))});
        }
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        QModelIndexList from;
        QModelIndexList to;
        for (qsizetype i = 0; i < layoutProxy_.size(); ++i) {
            from.append(layoutProxy_.at(i));
            to.append(MapFromSource(layoutSource_.at(i).first, layoutSource_.at(i).second));
        }
        changePersistentIndexList(from, to);
        layoutProxy_.clear();
        layoutSource_.clear();
        Q_EMIT layoutChanged();
    });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this, root] {
        auto& entry = roots_[static_cast<std::size_t>(root)];
        // The reset made the stored root index invalid. It is looked up again before
        // endResetModel, since views may query the model at that moment.
        entry.index = QPersistentModelIndex(entry.model->index(entry.path));
        // Only the lookup is emptied; the Mapping objects live on in mappings_, so a pointer in an
        // old index does not dangle.
        lookup_.clear();
        endResetModel();
    });
    connect(model, &QFileSystemModel::directoryLoaded, this, &TFolderRootsModel::directoryLoaded);
}

int TFolderRootsModel::RootOf(const QModelIndex& index) const {
    if (!index.isValid())
        return -1;
    const auto* mapping = static_cast<const Mapping*>(index.internalPointer());
    return mapping ? mapping->root : index.row();
}

bool TFolderRootsModel::InRoot(int root, const QModelIndex& source) const {
    const QModelIndex top = roots_[static_cast<std::size_t>(root)].index;
    for (QModelIndex at = source; at.isValid(); at = at.parent()) {
        if (at == top)
            return true;
    }
    return false;
}

// Returns the same Mapping for the same parent, since QModelIndex compares the internal pointer:
// two Mappings for one folder would make the same row look different to a view.
TFolderRootsModel::Mapping* TFolderRootsModel::MappingFor(int root, const QModelIndex& sourceParent) const {
    const QPair<int, const void*> key(root, sourceParent.internalPointer());
    const auto found = lookup_.constFind(key);
    // A node freed by the source may leave its address to a new one: check the mapping still holds.
    if (found != lookup_.constEnd() && (*found)->sourceParent == sourceParent)
        return *found;
    mappings_.push_back(std::make_unique<Mapping>(Mapping{root, QPersistentModelIndex(sourceParent)}));
    Mapping* mapping = mappings_.back().get();
    lookup_.insert(key, mapping);
    return mapping;
}

QModelIndex TFolderRootsModel::MapToSource(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const auto* mapping = static_cast<const Mapping*>(index.internalPointer());
    if (!mapping)
        return roots_[static_cast<std::size_t>(index.row())].index;
    // The parent folder is gone. Going on with an invalid parent would address the source's top
    // level instead and could return an unrelated folder.
    if (!mapping->sourceParent.isValid())
        return {};
    return SourceModel(mapping->root)->index(index.row(), index.column(), mapping->sourceParent);
}

QModelIndex TFolderRootsModel::MapFromSource(int root, const QModelIndex& source) const {
    if (!source.isValid() || source.column() != 0)
        return {};
    // Must come before the general case: a root is shown at its number, not at its source row.
    // Root 1 at row 3 of its real parent becomes row 1 with a null pointer.
    if (source == roots_[static_cast<std::size_t>(root)].index)
        return createIndex(root, 0, nullptr);
    if (!InRoot(root, source))
        return {};
    return createIndex(source.row(), 0, MappingFor(root, source.parent()));
}

QModelIndex TFolderRootsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row < RootCount() ? createIndex(row, 0, nullptr) : QModelIndex();
    const QModelIndex sourceParent = MapToSource(parent);
    if (!sourceParent.isValid() || row >= SourceModel(RootOf(parent))->rowCount(sourceParent))
        return {};
    return createIndex(row, 0, MappingFor(RootOf(parent), sourceParent));
}

QModelIndex TFolderRootsModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const auto* mapping = static_cast<const Mapping*>(child.internalPointer());
    if (!mapping)
        return {};
    return MapFromSource(mapping->root, mapping->sourceParent);
}

int TFolderRootsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return RootCount();
    if (parent.column() != 0)
        return 0;
    const QModelIndex source = MapToSource(parent);
    return source.isValid() ? SourceModel(RootOf(parent))->rowCount(source) : 0;
}

int TFolderRootsModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Asks the source rather than counting rows: a folder not read yet has a rowCount of 0 but can
// still be shown as expandable.
bool TFolderRootsModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return RootCount() > 0;
    const QModelIndex source = MapToSource(parent);
    return source.isValid() && SourceModel(RootOf(parent))->hasChildren(source);
}

QVariant TFolderRootsModel::data(const QModelIndex& index, int role) const {
    const QModelIndex source = MapToSource(index);
    if (!source.isValid())
        return {};
    // The top-level folders show their whole path, so that "/" and the home folder read clearly.
    if (!index.internalPointer() && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return QDir::toNativeSeparators(roots_[static_cast<std::size_t>(index.row())].path);
    return source.data(role);
}

QVariant TFolderRootsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Folder");
    return {};
}

Qt::ItemFlags TFolderRootsModel::flags(const QModelIndex& index) const {
    const QModelIndex source = MapToSource(index);
    return source.isValid() ? (source.flags() & ~Qt::ItemIsEditable & ~Qt::ItemIsDragEnabled)
                            : Qt::NoItemFlags;
}

// An invalid parent maps to nothing and gives false; the top-level rows are all there from the
// constructor.
bool TFolderRootsModel::canFetchMore(const QModelIndex& parent) const {
    const QModelIndex source = MapToSource(parent);
    return source.isValid() && SourceModel(RootOf(parent))->canFetchMore(source);
}

void TFolderRootsModel::fetchMore(const QModelIndex& parent) {
    const QModelIndex source = MapToSource(parent);
    if (source.isValid())
        SourceModel(RootOf(parent))->fetchMore(source);
}

// Sorts inside each root only; the top-level rows keep the order given to the constructor. The new
// order reaches the views through the layout handlers in Connect.
void TFolderRootsModel::sort(int column, Qt::SortOrder order) {
    for (const Root& root : roots_)
        root.model->sort(column, order);
}

QString TFolderRootsModel::FilePath(const QModelIndex& index) const {
    const QModelIndex source = MapToSource(index);
    return source.isValid() ? SourceModel(RootOf(index))->filePath(source) : QString();
}

QModelIndex TFolderRootsModel::IndexForPath(const QString& path) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    int best = -1;
    qsizetype bestLength = -1;
    for (int root = 0; root < RootCount(); ++root) {
        const QString rootPath = QDir::cleanPath(roots_[static_cast<std::size_t>(root)].path);
        // The added "/" keeps "/home/user2" out of "/home/user". The root "/" needs its own test,
        // since adding a slash would give "//".
        const bool holds = clean == rootPath || rootPath == QStringLiteral("/") ||
                           clean.startsWith(rootPath + QLatin1Char('/'));
        // The longest root wins: for "/home/u/docs" with roots "/" and "/home/u", the lengths are
        // 1 and 7, so the second is taken. Of equal roots the first stays.
        if (holds && rootPath.size() > bestLength) {
            best = root;
            bestLength = rootPath.size();
        }
    }
    if (best < 0)
        return {};
    const QModelIndex source = SourceModel(best)->index(clean);
    if (!source.isValid() || !SourceModel(best)->isDir(source))
        return {};
    return MapFromSource(best, source);
}

} // namespace velmora
