// SPDX-License-Identifier: GPL-3.0-or-later
// A folder field that takes a dropped folder (a local path or a file URL) and a typed or pasted
// path, checked before the side takes it.
#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QMimeData;

namespace velmora {

// The local folder a path or a file URL names, or why it is none (the user's text).
struct TDroppedFolder {
    QString folder;  // absolute, as the user gave it; empty when refused
    QString problem; // empty when taken
};

// What a drop carries: its first URL (a file URL only), else its text as a path.
TDroppedFolder FolderFromDrop(const QMimeData& data);
// A typed path or file URL, checked: it must name an existing local folder.
TDroppedFolder CheckFolderPath(const QString& text);

// Makes `field` editable and droppable. `take` receives a checked folder; a refused one is told
// through the message box, and the field shows `shown()` again.
class TFolderField : public QObject {
    Q_OBJECT
public:
    TFolderField(QLineEdit* field, std::function<QString()> shown, std::function<void(const QString&)> take);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the field's text is taken (or unchanged).
    bool TakeTyped();
    bool Take(const TDroppedFolder& folder);

    QLineEdit* field_;
    std::function<QString()> shown_;
    std::function<void(const QString&)> take_;
};

} // namespace velmora
