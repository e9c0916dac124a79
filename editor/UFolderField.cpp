// SPDX-License-Identifier: GPL-3.0-or-later
// Folder fields that take drops and typed paths.
#include "editor/UFolderField.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "widgets/UDialogs.h"

namespace velmora {

// Turns what the user types, pastes or drops on a line edit into a checked local folder. The event
// filter catches drops and Enter, and the end of an edit arrives through editingFinished. A path
// found this way is checked by CheckFolderPath, and Take then either hands it to the take_
// callback or reports the problem in a message box. The accepted value lives outside the field:
// shown_() returns it, and Take sets the text back from it after each attempt.
TDroppedFolder CheckFolderPath(const QString& text) {
    QString path = text.trimmed();
    if (path.startsWith(QStringLiteral("file:"))) {
        const QUrl url(path);
        if (!url.isLocalFile())
            return {{}, QStringLiteral("\"%1\" is not a local folder.").arg(text)};
        path = url.toLocalFile();
    }
    if (path.isEmpty())
        return {{}, QStringLiteral("No folder was given.")};
    if (!QDir::isAbsolutePath(path))
        return {{}, QStringLiteral("\"%1\" is no full path of a folder.").arg(path)};
    const QFileInfo info(path);
    // Tested before the next check so that an existing file gets its own message; the isDir test
    // alone would call it missing.
    if (info.exists() && !info.isDir())
        return {{}, QStringLiteral("\"%1\" is a file, not a folder: drop or type a folder here.").arg(path)};
    if (!info.isDir())
        return {{}, QStringLiteral("The folder \"%1\" does not exist.").arg(path)};
    // Kept with a trailing "/" off, as the chooser gives folders; the root stays "/".
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return {path, {}};
}

// URLs win over text, because one drop may carry both; a lone URL that is not local is refused
// without trying the text. With text only, the first line counts: "/a" followed by "/b" on a
// second line is checked as "/a".
TDroppedFolder FolderFromDrop(const QMimeData& data) {
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        if (urls.size() > 1)
            return {{}, QStringLiteral("Drop one folder here.")};
        if (!urls.isEmpty()) {
            if (!urls.first().isLocalFile())
                return {{}, QStringLiteral("\"%1\" is not a local folder.").arg(urls.first().toString())};
            return CheckFolderPath(urls.first().toLocalFile());
        }
    }
    if (data.hasText())
        return CheckFolderPath(data.text().section(QLatin1Char('\n'), 0, 0).trimmed());
    return {{}, QStringLiteral("Drop a folder here.")};
}

TFolderField::TFolderField(QLineEdit* field, std::function<QString()> shown,
                           std::function<void(const QString&)> take)
    : QObject(field), field_(field), shown_(std::move(shown)), take_(std::move(take)) {
    field->setReadOnly(false);
    field->setAcceptDrops(true);
    field->setPlaceholderText(QStringLiteral("Drop, type or paste a folder"));
    field->installEventFilter(this);
    connect(field, &QLineEdit::editingFinished, this, [this] { TakeTyped(); });
}

bool TFolderField::Take(const TDroppedFolder& folder) {
    if (!folder.problem.isEmpty()) {
        // Reset before the box opens: the box can take the focus from the field, and
        // editingFinished then calls TakeTyped again, which finds the text equal to shown_() and
        // stops.
        field_->setText(shown_());
        TMessageBox::Show(field_->window(), folder.problem, QStringLiteral("Velmora"), QMessageBox::Warning);
        return false;
    }
    take_(folder.folder);
    field_->setText(shown_());
    return true;
}

bool TFolderField::TakeTyped() {
    // Unchanged text returns early without a check, so leaving a field alone, even while it is
    // still empty, brings up no message.
    if (field_->text() == shown_())
        return true;
    return Take(CheckFolderPath(field_->text()));
}

bool TFolderField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->acceptProposedAction();
        Take(FolderFromDrop(*drop->mimeData()));
        // Stops the line edit from inserting the dropped text itself.
        return true;
    }
    case QEvent::KeyPress: {
        // Enter takes the path first; a refused one keeps the dialog open.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !TakeTyped())
            return true;
        return false;
    }
    default:
        return false;
    }
}

} // namespace velmora
