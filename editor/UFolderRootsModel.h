// SPDX-License-Identifier: GPL-3.0-or-later
// TFolderRootsModel: the folder chooser's tree model over several file system roots.
#pragma once
#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QFileSystemModel;

namespace velmora {

// The folder tree of the folder chooser: a few folders at the top level (the file system's root
// and the user's home stand in for the computer folder), each the root of a folders-only file
// system model of its own, with one column, the folder's name.
class TFolderRootsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFolderRootsModel(const QStringList& roots, QObject* parent = nullptr);
    ~TFolderRootsModel() override;

    // The folder's path; empty for an invalid index.
    QString FilePath(const QModelIndex& index) const;
    // The index of a folder, loading the folders on the way as needed; the folder is taken
    // under the deepest top-level folder that holds it. Invalid when it is not a folder.
    QModelIndex IndexForPath(const QString& path);
    QFileSystemModel* SourceModel(int root) const;
    int RootCount() const { return static_cast<int>(roots_.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

Q_SIGNALS:
    // A folder's entries have been read.
    void directoryLoaded(const QString& path);

private:
    struct Root {
        QFileSystemModel* model = nullptr;
        QString path;
        QPersistentModelIndex index;
    };
    // The source parent under which a proxy index's row lies; referred to by internal pointers,
    // so mappings live as long as the model.
    struct Mapping {
        int root = 0;
        QPersistentModelIndex sourceParent;
    };

    void Connect(int root);
    int RootOf(const QModelIndex& index) const;
    QModelIndex MapToSource(const QModelIndex& index) const;
    QModelIndex MapFromSource(int root, const QModelIndex& source) const;
    bool InRoot(int root, const QModelIndex& source) const;
    Mapping* MappingFor(int root, const QModelIndex& sourceParent) const;

    // The desktop's folder icons (the widget style's where the desktop has no theme).
    std::unique_ptr<QFileIconProvider> icons_;
    std::vector<Root> roots_;
    mutable std::deque<std::unique_ptr<Mapping>> mappings_;
    mutable QHash<QPair<int, const void*>, Mapping*> lookup_;
    std::vector<bool> insertForwarded_;
    std::vector<bool> removeForwarded_;
    QList<QPersistentModelIndex> layoutProxy_;
    QList<QPair<int, QPersistentModelIndex>> layoutSource_;
};

} // namespace velmora
