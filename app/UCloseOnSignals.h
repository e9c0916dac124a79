// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, Ctrl-C) into a request to close the
// main window on the user-interface thread, so that the program ends as by its close button.
#include <QObject>

class QSocketNotifier;

namespace velmora {

class TCloseOnSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object at a time. The previous handlers come back when it goes.
    explicit TCloseOnSignals(QObject* parent = nullptr);
    ~TCloseOnSignals() override;

Q_SIGNALS:
    void CloseRequested(int signalNumber);

private:
    void Read();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velmora
