// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the computer off through the system.
#include "syncwindow/UPowerOff.h"

#include <QProcess>

namespace velmora {

// Runs systemctl poweroff in a child process owned by this object. The connections are made before
// start(), so a launch that fails at once is still heard. A process that ran answers through
// finished, one that could not start through errorOccurred, so no request is answered twice.
void TSystemPowerOff::PowerOff(TDone done) {
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::finished, this, [process, done](int exitCode, QProcess::ExitStatus status) {
        const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
        // Deferred, as the process is still emitting the signal that runs this code.
        process->deleteLater();
        if (status == QProcess::NormalExit && exitCode == 0)
            done(QString());
        else
            done(output.isEmpty() ? QStringLiteral("systemctl poweroff ended with status %1").arg(exitCode)
                                  : output);
    });
    connect(process, &QProcess::errorOccurred, this, [process, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a read error ends in finished()
        process->deleteLater();
        done(QStringLiteral("systemctl could not be started: ") + process->errorString());
    });
    process->start(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}

} // namespace velmora
