// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The updater's window: lists the files of the signed "Update.ini", downloads each into a checked
// temporary file, swaps them all in (old files to their ".BAK" names), records the new version
// and starts Velmora again.
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updatecore/UInstallFiles.h"
#include "updatecore/UUpdatePlan.h"

class QFile;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace velmora {

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // programFolder ends with "/"; folderAddress is UpdateFolderAddress (empty: from the settings).
    explicit TMainForm(std::string programFolder, QString folderAddress = QString(),
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // Reads "Update.ini" (after checking "Update.ini.sig") into the list.
    void LoadFileList();
    // Downloads, checks and installs every listed file; ends with RunEnded.
    void RunUpdate();
    // Downloads row `row` into its temporary file; the run goes on from the download's end.
    void DownloadListedFile(int row);

    bool AbortRequested() const { return abortRequested_; }
    int CurrentRow() const { return currentRow_; }
    const QString& NewVersion() const { return newVersion_; }

    // How Velmora is started at the end, or again when the updater gives up; tests replace it.
    void SetLauncherForTesting(std::function<bool(const QString& program)> launcher) {
        launcher_ = std::move(launcher);
    }
    // A transfer that receives no byte for this long fails (30 seconds; tests wait less).
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    // The file operations of the swap; tests make one fail.
    void SetFileOpsForTesting(update::TInstallFileOps* ops) { ops_ = ops; }

Q_SIGNALS:
    // The run is over: complete (installed, version written, Velmora started) or not.
    void RunEnded(bool complete);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnDownloadFinished(int row);
    QString WhyDownloadFailed(int row, const QNetworkReply& reply) const;
    void InstallAll();
    void StopRun(const QString& message);
    // The updater gives up without a complete run: the Velmora that started it runs again.
    void GiveUp();
    void RemoveStagedFiles();

    std::string programFolder_;
    QString folderAddress_;
    QLabel* Image1;
    QTreeWidget* FileListView;
    QProgressBar* PB_Whole;
    QPushButton* btn_Update;
    QPushButton* Btn_Cancel;
    QNetworkAccessManager* IdHTTP1;

    std::optional<update::TUpdatePlan> plan_;
    QString refusal_; // why the list cannot be installed
    QString newVersion_;
    int currentRow_ = 0;
    bool abortRequested_ = false;
    bool running_ = false;
    bool startedOnce_ = false;
    bool complete_ = false;
    bool gaveUp_ = false;
    bool tooLong_ = false;  // the running transfer passed its signed size
    bool timedOut_ = false; // the running transfer stalled past stallLimit_
    std::chrono::milliseconds stallLimit_{std::chrono::seconds(30)};
    QPointer<QNetworkReply> reply_;
    QFile* staging_ = nullptr;
    std::vector<update::TStagedFile> staged_;
    update::TInstallFileOps defaultOps_;
    update::TInstallFileOps* ops_ = &defaultOps_;
    std::function<bool(const QString&)> launcher_;
};

extern const char* const kAbortQuestion;
extern const char* const kCompletedMessage;
extern const char* const kInstalledCopyRefusal;

// The exit status of Update started in a copy installed by the system's packages.
inline constexpr int kInstalledCopyStatus = 3;

// The files of an installed copy belong to the system's packages: Update replaces none of them.
// For such a copy says why (on stderr and in a box) and returns kInstalledCopyStatus; else 0.
int RefuseInstalledCopy(const std::string& programFolder);

} // namespace velmora
