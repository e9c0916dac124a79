// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGHUP and SIGINT turned into a close of the main window on its own thread.
#include "app/UCloseOnSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

// The write end, for the handler: only async-signal-safe calls happen there.
volatile std::sig_atomic_t writeEnd = -1;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous[3];

void OnSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (writeEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(writeEnd, &number, 1);
    }
    errno = saved;
}

} // namespace

TCloseOnSignals::TCloseOnSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        return;
    writeEnd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TCloseOnSignals::Read);
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
}

TCloseOnSignals::~TCloseOnSignals() {
    if (fds_[0] < 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    writeEnd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TCloseOnSignals::Read() {
    unsigned char number = 0;
    while (::read(fds_[0], &number, 1) == 1)
        Q_EMIT CloseRequested(number);
}

} // namespace velmora
