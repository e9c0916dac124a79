// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility interface of the picture controls.
#include "widgets/UAccessibility.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "widgets/ImageEx.h"

namespace velmora {
namespace {

// Registers a factory with Qt that hands assistive tools an interface for each picture control,
// and gives controls and fields the names those tools read out. The factory builds a
// TPictureAccessible, which adds a press action and a fallback name to Qt's widget interface and
// sends a press back to the control's PerformClick. Describe and LinkLabels store their text in
// the widget's own accessible properties, which the interface reads through its base class, so
// they also work on ordinary Qt widgets.
class TPictureAccessible : public QAccessibleWidget {
public:
    // The role is settled here once: a focus policy changed after the interface exists doesn't
    // turn a graphic into a button.
    explicit TPictureAccessible(TImageEx* picture)
        : QAccessibleWidget(picture, (picture->focusPolicy() & Qt::TabFocus) ? QAccessible::Button
                                                                             : QAccessible::Graphic) {
        if (role() == QAccessible::Button)
            addControllingSignal(QStringLiteral("OnClick(velmora::TImageEx*)"));
    }

    QString text(QAccessible::Text t) const override {
        // The base class is asked first, so a name set through Describe wins over the hint. With
        // the hint "Close\nEnds the program" and no name, the result is "Close".
        QString shown = QAccessibleWidget::text(t);
        // Without a name of its own a picture is named by the first line of its hint.
        if (t == QAccessible::Name && shown.isEmpty())
            shown = widget()->toolTip().section(QLatin1Char('\n'), 0, 0).trimmed();
        return shown;
    }

    QStringList actionNames() const override {
        if (role() != QAccessible::Button)
            return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        // The cast holds because PictureFactory creates this interface for a TImageEx only.
        if (actionName == pressAction() && role() == QAccessible::Button)
            static_cast<TImageEx*>(widget())->PerformClick();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* PictureFactory(const QString&, QObject* object) {
    // The cast also accepts classes derived from TImageEx. Null for other objects lets Qt go on to
    // its other factories.
    auto* picture = qobject_cast<TImageEx*>(object);
    return picture ? new TPictureAccessible(picture) : nullptr;
}

} // namespace

void InstallPictureAccessibility() {
    // The static's initialiser runs on the first call only, so the factory is installed once
    // however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(&PictureFactory);
        return true;
    }();
    (void)installed;
}

void Describe(QWidget* control, const QString& name, const QString& description) {
    if (!control)
        return;
    control->setAccessibleName(name);
    // The hint is copied now; a tool tip set later doesn't reach the description.
    control->setAccessibleDescription(description.isEmpty() ? control->toolTip() : description);
}

void LinkLabels(QWidget* window) {
    const auto fields = window->findChildren<QWidget*>();
    // Captions: labels, and the check boxes that switch a field on.
    QList<QWidget*> labels;
    for (QLabel* label : window->findChildren<QLabel*>())
        labels.append(label);
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        labels.append(box);
    const auto caption = [](QWidget* label) {
        if (auto* text = qobject_cast<QLabel*>(label))
            return text->text();
        // Only labels and check boxes are put in the list, so whatever isn't a QLabel here is a
        // QCheckBox.
        return static_cast<QCheckBox*>(label)->text();
    };
    for (QWidget* field : fields) {
        const bool isField = qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) ||
                             qobject_cast<QComboBox*>(field);
        // A spin box's own line edit is named through its box.
        if (!isField || !field->accessibleName().isEmpty() ||
            qobject_cast<QAbstractSpinBox*>(field->parent()) || qobject_cast<QComboBox*>(field->parent()))
            continue;
        // Field and captions may sit in different containers, so both are compared in window
        // coordinates.
        const QRect place(field->mapTo(window, QPoint(0, 0)), field->size());
        QWidget* best = nullptr;
        int bestGap = 0;
        for (QWidget* label : labels) {
            if (caption(label).trimmed().isEmpty())
                continue;
            const QRect at(label->mapTo(window, QPoint(0, 0)), label->size());
            const int middle = at.center().y();
            // QRect::right() is left + width - 1: a label at x 10, 80 wide, ends at 89, and a
            // field at 100 gives a gap of 11.
            const int gap = place.left() - at.right();
            // The caption's middle must lie within the field's height, give or take 2 pixels: a
            // field from y 40 to 63 takes middles from 38 to 65. A small overlap is allowed, and
            // captions over 160 pixels away are ignored.
            if (middle < place.top() - 2 || middle > place.bottom() + 2 || gap < -2 || gap > 160)
                continue;
            // On equal gaps the earlier candidate stays, so a label beats a check box.
            if (!best || gap < bestGap) {
                best = label;
                bestGap = gap;
            }
        }
        // Mnemonic and colon are dropped: "&Port:" becomes "Port".
        if (best)
            field->setAccessibleName(
                caption(best).remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed());
    }
}

} // namespace velmora
