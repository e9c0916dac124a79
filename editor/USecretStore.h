// SPDX-License-Identifier: GPL-3.0-or-later
// Passwords of SSH sides in the desktop's secret store, behind a seam, never in the job file.
#pragma once
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// The key a side's password is kept under: "velmora/<job>/<left|right>".
QString SecretKey(const QString& jobName, bool left);

// A store of passwords by key. Every answer comes on the window's thread, at once or later;
// no password ever reaches a log.
class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // The password, std::nullopt when none is kept; `error` is "" unless the store failed.
    using TReadDone = std::function<void(std::optional<QString> password, QString error)>;
    // `error` is "" on success.
    using TDone = std::function<void(QString error)>;
    virtual void ReadPassword(const QString& key, TReadDone done) = 0;
    virtual void WritePassword(const QString& key, const QString& password, TDone done) = 0;
    virtual void DeletePassword(const QString& key, TDone done) = 0;
};

// The desktop's secret store (Secret Service or KWallet) through QtKeychain.
class TKeychainSecretStore : public ISecretStore {
public:
    void ReadPassword(const QString& key, TReadDone done) override;
    void WritePassword(const QString& key, const QString& password, TDone done) override;
    void DeletePassword(const QString& key, TDone done) override;
};

// The store the editor uses when none is handed to it; tests set a fake.
std::shared_ptr<ISecretStore> DefaultSecretStore();
void SetDefaultSecretStore(std::shared_ptr<ISecretStore> store);

} // namespace velmora
