// SPDX-License-Identifier: GPL-3.0-or-later
// One running Velmora per job list: a later start hands its wish to the running one and ends.
#pragma once
#include <QObject>
#include <QString>

#include <chrono>

class QDeadlineTimer;
class QLocalServer;
class QWidget;

namespace velmora {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class TOutcome {
        First,      // this start is the running program now
        HandedOver, // the running program took the wish; this start ends
        Busy,       // another program holds the job list and did not end in time
    };

    // Keyed on the job list's path; the lock and the socket live in the user's runtime folder.
    explicit TSingleInstance(const QString& jobListPath, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // What a later start asks of the running program.
    enum class TWish {
        Show,             // a plain start (the menu, a launcher): the window comes to the front
        RunStartTriggers, // a scheduled start ("-Scan"): the jobs' start triggers run, as at a fresh start
    };

    // Becomes the running program, or hands the wish to the running one. A program that is
    // quitting is waited for (it still writes the job list) up to `wait`.
    TOutcome Claim(TWish wish = TWish::Show, std::chrono::milliseconds wait = std::chrono::seconds(15));

    // Stops taking wishes; called as soon as the program starts to quit. The job list stays
    // held until the process ends.
    void GiveUp();

    QString SocketPath() const { return socketPath_; }

Q_SIGNALS:
    // Another start asked: come to the front, and with runStartTriggers (a scheduled start) run
    // the start triggers of the jobs.
    void WishReceived(bool runStartTriggers);

private:
    enum class THandOver { Taken, Unanswered, NoProgram };
    THandOver HandOver(TWish wish, const QDeadlineTimer& deadline);
    bool Listen();

    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

// The answer to a wish: the main window comes to the front; for a scheduled start it also runs the
// start triggers of its jobs in the windows that are not busy (its slot RunStartTriggers).
void AnswerWish(QWidget* mainWindow, bool runStartTriggers);

} // namespace velmora
