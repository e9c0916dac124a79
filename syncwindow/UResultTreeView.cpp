// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree's view: image-cell presses, the hover highlight and the cell painting.
#include "syncwindow/UResultTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>

#include "syncwindow/UResultTreeModel.h"
#include "syncwindow/URowClicks.h"
#include "syncwindow/UStateImageList.h"

namespace velmora {

namespace {

bool IsImageColumn(int column) {
    return column == ColLeftAttri || column == ColDirect || column == ColRightAttri;
}

} // namespace

TResultTreeView::TResultTreeView(TStateImageList& images, QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("VST1"));
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setRootIsDecorated(true);
    setIconSize(QSize(16, 16));
    setMouseTracking(true);
    setExpandsOnDoubleClick(true);
    // The item menu hangs on this request.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegate(new TResultCellDelegate(*this, images));
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(16);
    QFont headerFont(QStringLiteral("Arial"));
    headerFont.setPointSize(9);
    header()->setFont(headerFont);
    ShowSelection(false);
    // The smallest window still shows ten rows under the header.
    const int row = std::max(fontMetrics().height() + 4, iconSize().height() + 4);
    setMinimumHeight(QFontMetrics(headerFont).height() + 8 + 10 * row + 2 * frameWidth() +
                     horizontalScrollBar()->sizeHint().height());
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // A width the user (or a kept layout) set becomes the column's own.
        if (!fitting_ && column >= 0 && column < static_cast<int>(ownWidths_.size()))
            ownWidths_[static_cast<std::size_t>(column)] = width;
    });
}

void TResultTreeView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitColumns();
}

void TResultTreeView::FitColumns() {
    if (!model_ || ownWidths_.empty())
        return;
    int own = 0;
    int text = 0;
    for (std::size_t column = 0; column < ownWidths_.size(); ++column) {
        own += ownWidths_[column];
        if (!IsImageColumn(static_cast<int>(column)))
            text += ownWidths_[column];
    }
    // Room for the vertical scroll bar is kept, so that its coming and going never brings the
    // horizontal one.
    const int room = std::max(0, width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - own);
    fitting_ = true;
    int given = 0;
    for (std::size_t column = 0; column < ownWidths_.size(); ++column) {
        int width = ownWidths_[column];
        if (!IsImageColumn(static_cast<int>(column)) && text > 0) {
            const int share = static_cast<int>(static_cast<std::int64_t>(room) * ownWidths_[column] / text);
            width += share;
            given += share;
        }
        header()->resizeSection(static_cast<int>(column), width);
    }
    // What rounding left goes to the item column.
    if (room > given)
        header()->resizeSection(ColItem, header()->sectionSize(ColItem) + room - given);
    fitting_ = false;
}

void TResultTreeView::ShowSelection(bool shown) {
    selectionShown_ = shown;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Highlight, shown ? QColor(38, 87, 136) : QColor(Qt::white));
    colours.setColor(QPalette::HighlightedText, shown ? QColor(Qt::white) : QColor(Qt::black));
    setPalette(colours);
}

void TResultTreeView::focusInEvent(QFocusEvent* event) {
    ShowSelection(true);
    QTreeView::focusInEvent(event);
}

void TResultTreeView::focusOutEvent(QFocusEvent* event) {
    // The item menu takes the focus while it is open: the row it is for stays marked.
    if (event->reason() != Qt::PopupFocusReason)
        ShowSelection(false);
    QTreeView::focusOutEvent(event);
}

void TResultTreeView::SetResultModel(TResultTreeModel* model) {
    model_ = model;
    setModel(model);
    ownWidths_.assign(TResultTreeModel::kColumns, 0);
    fitting_ = true;
    for (int column = 0; column < TResultTreeModel::kColumns; ++column) {
        // A caption wider than its design width widens its column: every caption fits.
        const int width = std::max(TResultTreeModel::ColumnWidth(column),
                                   IsImageColumn(column) ? 0 : header()->sectionSizeHint(column));
        ownWidths_[static_cast<std::size_t>(column)] = width;
        header()->resizeSection(column, width);
    }
    fitting_ = false;
    FitColumns();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        hoverRow_ = nullptr;
        hoverColumn_ = -1;
    });
}

void TResultTreeView::ForgetHover() {
    hoverRow_ = nullptr;
    hoverColumn_ = -1;
}

void TResultTreeView::SetHover(const TItemNode* row, int column) {
    if (row == hoverRow_ && column == hoverColumn_)
        return;
    hoverRow_ = row;
    hoverColumn_ = row ? column : -1;
    viewport()->setCursor(row ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void TResultTreeView::VST1MouseMove(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (model_ && index.isValid() && IsImageColumn(index.column()))
        SetHover(model_->NodeOf(index), index.column());
    else
        SetHover(nullptr, -1);
}

void TResultTreeView::mousePressEvent(QMouseEvent* event) {
    QTreeView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        Q_EMIT CellPressed(index, event->button());
}

void TResultTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick double click came as a press already: on an image cell it
    // must not also open or close a folder.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && IsImageColumn(index.column()))
        return;
    QTreeView::mouseDoubleClickEvent(event);
}

void TResultTreeView::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    VST1MouseMove(event->position().toPoint());
}

void TResultTreeView::leaveEvent(QEvent* event) {
    QTreeView::leaveEvent(event);
    SetHover(nullptr, -1);
}

TResultCellDelegate::TResultCellDelegate(TResultTreeView& view, TStateImageList& images)
    : QStyledItemDelegate(&view), view_(view), images_(images) {}

void TResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given,
                                const QModelIndex& index) const {
    QStyleOptionViewItem option = given;
    if (!view_.SelectionShown())
        option.state &= ~QStyle::State_Selected; // the selection shows only while the tree has the focus
    const int column = index.column();
    if (IsImageColumn(column)) {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.icon = QIcon();
        cell.text.clear();
        cell.features &= ~QStyleOptionViewItem::HasDecoration;
        // The state images are drawn in the selection's own blue: on a selected row they lie on
        // a light shade of it, so that the plan of the row the Action menu acts on stays readable.
        cell.palette.setColor(QPalette::Highlight, QColor(196, 214, 234));
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        int image = index.data(TResultTreeModel::ImageIndexRole).toInt();
        const TResultTreeModel* model = view_.ResultModel();
        // The highlighted twin, for the pictures that have one.
        if (model && view_.HoverRow() == model->NodeOf(index) && view_.HoverColumn() == column &&
            image >= ImgCanMove && image < ImgFirstTypeIcon && image % 2 == 0)
            --image;
        const QIcon icon = images_.Image(image);
        if (!icon.isNull()) {
            const QRect target =
                QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(16, 16), option.rect);
            icon.paint(painter, target);
        }
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
    // Grid lines at the right and bottom of every cell.
    painter->save();
    painter->setPen(QColor(224, 224, 224));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

} // namespace velmora
