// SPDX-License-Identifier: GPL-3.0-or-later
// TDM, the data module: the update check at start-up and from the Help menu.
#pragma once
// The data module: the update check. It asks the update server for a newer release, checks the
// signed description file and, when the user agrees, starts Update and ends the program.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

class TDM : public QObject {
    Q_OBJECT
public:
    // Runs the quiet check at once when the setting CheckUpdate is on; the check ends later,
    // with CheckFinished.
    explicit TDM(std::string programFolder, QObject* parent = nullptr);
    ~TDM() override;

    // The whole check with its dialogue; verbose (a check the user asked for) always answers: the
    // update question, "You have the latest version", why the server could not be reached, or
    // that the list is not signed with the release key. It runs in the event loop and ends with
    // CheckFinished; a call while a check runs is ignored.
    void CheckForUpdate(bool verbose);
    bool CheckRunning() const { return running_; }

    // Downloads "Update.ini" with its signature and compares the versions; ends with
    // NewVersionChecked. A failed or unsigned download ends the whole check instead.
    void IsNewVersionAvailable(bool verbose);
    // Fetches one resource of at most maxBytes; `done` gets the body, or the check ends (saying
    // why when verbose). missingMeansUnsigned: a 404 is a list without a signature, not a
    // server out of reach.
    void DownloadToFile(const QString& address, bool verbose, qint64 maxBytes,
                        std::function<void(QByteArray)> done, bool missingMeansUnsigned = false);
    // "Version" of the settings store; its default is written when it is missing or empty.
    QString GetInstalledVersion() const;

    // True once the user accepted an update and the updater was started: the program ends.
    bool QuitRequested() const { return quitRequested_; }

    // Test seam: when set, replaces the network check; called with the verbose flag, true stands
    // for an update the user accepted, after which the program ends.
    static void SetCheckHookForTesting(std::function<bool(bool verbose)> hook);
    // Test seam: how long a download may stay silent before the check gives it up, for every
    // check from now on (5 seconds; zero or less brings that back).
    static void SetReadTimeoutForTesting(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void NewVersionChecked(bool available);
    // The update question is about to be asked.
    void QuestionComing();
    // The check is over, whatever its outcome.
    void CheckFinished();

private:
    void OnNewVersionChecked(bool available);
    void Finish();

    std::string programFolder_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    bool running_ = false;
    bool verbose_ = false;
    bool quitRequested_ = false;
};

// The message texts of the check.
extern const char* const kUpdateQuestion;
extern const char* const kNoUpdateMessage;      // followed by a blank line and the installed version
extern const char* const kCannotConnectMessage; // followed by a blank line and why
extern const char* const kNotSignedMessage;
extern const char* const kRefusedListMessage; // followed by a blank line and why
extern const char* const kNotSavedMessage;    // followed by a blank line and why
extern const char* const kInstalledCopyMessage;
extern const char* const kUpdaterNotStartedMessage;

} // namespace velmora
