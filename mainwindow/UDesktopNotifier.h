// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications (freedesktop Notifications over D-Bus) for runs nobody watched.
#pragma once
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace velmora {

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    // On the session bus unless a test gives its own.
    explicit TDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Sends a notification; a click on it (its default action) calls `clicked`. Nothing, and
    // false, when no notification service runs on the bus. Never waits for the service.
    bool Notify(const QString& summary, const QString& body, std::function<void()> clicked);

private Q_SLOTS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    QHash<uint, std::function<void()>> clicks_;
};

} // namespace velmora
