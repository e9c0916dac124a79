// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result tree's view (VST1): presses and the hover highlight of the image cells, and the
// delegate that draws image cells, cell colours and grid lines.
#include <QStyledItemDelegate>
#include <QTreeView>

#include <vector>

namespace velmora {

class TStateImageList;
class TResultTreeModel;
struct TItemNode;

class TResultTreeView : public QTreeView {
    Q_OBJECT
public:
    TResultTreeView(TStateImageList& images, QWidget* parent = nullptr);

    void SetResultModel(TResultTreeModel* model);
    TResultTreeModel* ResultModel() const { return model_; }

    // The image cell drawn highlighted (image number − 1): a row and its column 4, 5 or 6.
    // Only the view knows it; the rows keep their image numbers.
    const TItemNode* HoverRow() const { return hoverRow_; }
    int HoverColumn() const { return hoverColumn_; }
    // Forgets the highlighted cell (a press that sets a row's images anew).
    void ForgetHover();
    // The selection shows while the tree has the focus or its item menu is open.
    bool SelectionShown() const { return selectionShown_; }

Q_SIGNALS:
    // A press of a mouse button on a cell (VST1MouseDown).
    void CellPressed(const QModelIndex& index, Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text columns share the room beyond their widths; the image columns keep theirs.
    void FitColumns();
    // Highlights the image cell under the mouse, or none.
    void VST1MouseMove(const QPoint& position);
    void SetHover(const TItemNode* row, int column);
    // The selection shows only while the tree has the focus.
    void ShowSelection(bool shown);

    TResultTreeModel* model_ = nullptr;
    const TItemNode* hoverRow_ = nullptr;
    int hoverColumn_ = -1;
    bool selectionShown_ = false;
    // Each column's own width (its design width, its caption's, or the user's), and whether the
    // view is setting the widths itself.
    std::vector<int> ownWidths_;
    bool fitting_ = false;
};

class TResultCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TResultCellDelegate(TResultTreeView& view, TStateImageList& images);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TResultTreeView& view_;
    TStateImageList& images_;
};

} // namespace velmora
