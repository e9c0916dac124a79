// SPDX-License-Identifier: GPL-3.0-or-later
// Notifications through the desktop's notification service.
#include "mainwindow/UDesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace velmora {
namespace {

// Shows desktop notifications over D-Bus and runs a callback when one is clicked. Notify sends the
// request without blocking and, once the service has answered with an id, files the callback in
// clicks_ under that id. The two signal slots take it out again: ActionInvoked removes and runs
// it, NotificationClosed drops it unrun.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected())
        return;
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(ActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(NotificationClosed(uint, uint)));
}

bool TDesktopNotifier::Notify(const QString& summary, const QString& body, std::function<void()> clicked) {
    if (!bus_.isConnected() || !bus_.interface() || !bus_.interface()->isServiceRegistered(kService).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The 0 asks for a new notification rather than a replacement, and -1 leaves the display time
    // to the service.
    call << QStringLiteral("Velmora") << uint(0) << QStringLiteral("velmora") << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << QVariantMap() << int(-1);
    // Asynchronous: the window never waits on the desktop.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, clicked = std::move(clicked)](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                // A failed call or an empty callback leaves no entry, so ActionInvoked never calls
                // an empty function.
                if (!reply.isError() && clicked)
                    clicks_.insert(reply.value(), clicked);
                done->deleteLater();
            });
    // True means the request was sent, not that it was shown.
    return true;
}

void TDesktopNotifier::ActionInvoked(uint id, const QString& action) {
    const auto click = clicks_.find(id);
    if (click == clicks_.end() || action != QStringLiteral("default"))
        return;
    // Copied and erased before the call, because the callback may itself change clicks_ and so
    // invalidate the iterator.
    const std::function<void()> clicked = click.value();
    clicks_.erase(click);
    clicked();
}

void TDesktopNotifier::NotificationClosed(uint id, uint) {
    clicks_.remove(id);
}

} // namespace velmora
