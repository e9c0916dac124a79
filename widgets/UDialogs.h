// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes through one seam, so that tests set the answer and no window opens.
#pragma once
#include <QList>
#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

namespace velmora {

// A message box as the program asked for it.
struct TShownMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Message boxes of the program. Tests set the next answer, so that no window opens, and read
// what was asked for.
class TMessageBox {
public:
    static QMessageBox::StandardButton Show(QWidget* parent, const QString& text, const QString& caption,
                                            QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // The next Show returns this answer at once instead of opening a box.
    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // Every box asked for since the last ClearShown.
    static const QList<TShownMessage>& Shown();
    static void ClearShown();
};

// The one-line input box. Tests set the next answer (std::nullopt: the user cancelled).
class TInputBox {
public:
    static std::optional<QString> Ask(QWidget* parent, const QString& title, const QString& prompt,
                                      const QString& initial = QString());
    static void SetNextAnswer(std::optional<QString> answer);
    // Drops a next answer that no box took; true when there was one.
    static bool ClearNextAnswer();
    // The prompt of the last box asked for.
    static QString LastPrompt();
};

// The open and save file dialogs. Tests set the next file name (std::nullopt: the user
// cancelled), so that no dialog opens.
class TFileDialog {
public:
    static std::optional<QString> GetOpenFileName(QWidget* parent, const QString& caption,
                                                  const QString& filter);
    static std::optional<QString> GetSaveFileName(QWidget* parent, const QString& caption,
                                                  const QString& filter);
    static void SetNextFileName(std::optional<QString> fileName);
    // Drops a next name that no dialog took; true when there was one.
    static bool ClearNextFileName();
};

// The general error box: an unexpected failure inside an event handler is shown and the
// program goes on.
void ReportApplicationError(QWidget* parent, const QString& text);

} // namespace velmora
