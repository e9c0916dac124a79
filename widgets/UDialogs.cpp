// SPDX-License-Identifier: GPL-3.0-or-later
// The message box seam.
#include "widgets/UDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>

#include <utility>

#include "common/UTestSeams.h"

namespace velmora {
namespace {

// Puts message, input and file dialogs behind static functions that look for a prepared answer
// before they open a real Qt dialog. The prepared answers, the list of message boxes and the last
// prompt are file-level variables shared by all callers and not locked, so they belong to the GUI
// thread. A prepared answer serves one call and is then gone, so it has to be set before the call
// it is meant for.
std::optional<QMessageBox::StandardButton> nextMessageAnswer;
QList<TShownMessage> shownMessages;
// A separate flag is needed because an empty optional is itself an answer, namely a cancelled box.
// fileNameSet does the same for file names.
bool inputAnswerSet = false;
std::optional<QString> nextInputAnswer;
QString lastPrompt;
bool fileNameSet = false;
std::optional<QString> nextFileName;

std::optional<QString> TakeNextFileName() {
    fileNameSet = false;
    // The exchange is needed because a moved-from optional still counts as holding a value.
    return std::exchange(nextFileName, std::nullopt);
}

std::optional<QString> NonEmpty(const QString& fileName) {
    // Qt's file dialogs return an empty string on cancel. Prepared names don't pass through here
    // and are returned as set.
    if (fileName.isEmpty())
        return std::nullopt;
    return fileName;
}

} // namespace

QMessageBox::StandardButton TMessageBox::Show(QWidget* parent, const QString& text, const QString& caption,
                                              QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
    // Recorded before an answer is looked for, so boxes that never open are listed too.
    shownMessages.append({caption, text, icon});
    TestSeamLog(QStringLiteral("box: ") + caption + QLatin1Char('|') + text);
    // This source comes before SetNextAnswer, whose answer then stays waiting. Any text but "Yes"
    // or "No" counts as Ok, whether or not the box offers that button.
    if (const auto answer = TestSeamNextAnswer())
        return *answer == QLatin1String("Yes")  ? QMessageBox::Yes
               : *answer == QLatin1String("No") ? QMessageBox::No
                                                : QMessageBox::Ok;
    if (nextMessageAnswer) {
        // Copied first, since reset destroys the stored value.
        const auto answer = *nextMessageAnswer;
        nextMessageAnswer.reset();
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
    nextMessageAnswer = answer;
}

const QList<TShownMessage>& TMessageBox::Shown() {
    // This is the live list: later Show and ClearShown calls change what the caller's reference
    // sees.
    return shownMessages;
}

void TMessageBox::ClearShown() {
    shownMessages.clear();
}

std::optional<QString> TInputBox::Ask(QWidget* parent, const QString& title, const QString& prompt,
                                      const QString& initial) {
    // Kept before the answer is chosen, so LastPrompt works for prepared and real boxes alike.
    lastPrompt = prompt;
    if (inputAnswerSet) {
        inputAnswerSet = false;
        return std::exchange(nextInputAnswer, std::nullopt);
    }
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, initial, &ok);
    // The flag tells a cancel from an empty text that the user accepted.
    if (!ok)
        return std::nullopt;
    return answer;
}

void TInputBox::SetNextAnswer(std::optional<QString> answer) {
    inputAnswerSet = true;
    nextInputAnswer = std::move(answer);
}

bool TInputBox::ClearNextAnswer() {
    const bool pending = inputAnswerSet;
    inputAnswerSet = false;
    nextInputAnswer.reset();
    return pending;
}

QString TInputBox::LastPrompt() {
    return lastPrompt;
}

std::optional<QString> TFileDialog::GetOpenFileName(QWidget* parent, const QString& caption,
                                                    const QString& filter) {
    // Open and save share one prepared name; whichever dialog is asked for first takes it.
    if (fileNameSet)
        return TakeNextFileName();
    return NonEmpty(QFileDialog::getOpenFileName(parent, caption, QString(), filter));
}

std::optional<QString> TFileDialog::GetSaveFileName(QWidget* parent, const QString& caption,
                                                    const QString& filter) {
    if (fileNameSet)
        return TakeNextFileName();
    // The caller adds the extension and replaces an existing file as the user chose.
    return NonEmpty(QFileDialog::getSaveFileName(parent, caption, QString(), filter));
}

void TFileDialog::SetNextFileName(std::optional<QString> fileName) {
    fileNameSet = true;
    nextFileName = std::move(fileName);
}

bool TFileDialog::ClearNextFileName() {
    const bool pending = fileNameSet;
    fileNameSet = false;
    nextFileName.reset();
    return pending;
}

void ReportApplicationError(QWidget* parent, const QString& text) {
    // The text goes in as an argument, so a percent sign in it isn't read as a format.
    qWarning("%s", qPrintable(text));
    // Being an ordinary Show, an error box also uses up a prepared message answer.
    TMessageBox::Show(parent, text, QGuiApplication::applicationDisplayName(), QMessageBox::Critical);
}

} // namespace velmora
