// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Switching the computer off, behind an interface: the program asks the system, tests a fake.
#include <QObject>
#include <QString>

#include <functional>

namespace velmora {

class IPowerOff {
public:
    // Runs on the caller's thread once the request is answered: an empty text when the system
    // took it, otherwise why it did not.
    using TDone = std::function<void(const QString& failure)>;

    virtual ~IPowerOff() = default;
    // Asks the system to switch the computer off. The session's own checks (inhibitors, rights)
    // are never forced: a refusal comes back as a failure.
    virtual void PowerOff(TDone done) = 0;
};

// Asks systemd (`systemctl poweroff`, which goes through logind) without --force or
// --ignore-inhibitors.
class TSystemPowerOff : public QObject, public IPowerOff {
    Q_OBJECT
public:
    explicit TSystemPowerOff(QObject* parent = nullptr) : QObject(parent) {}
    void PowerOff(TDone done) override;
};

} // namespace velmora
