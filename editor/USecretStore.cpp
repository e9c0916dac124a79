// SPDX-License-Identifier: GPL-3.0-or-later
// The QtKeychain store and the default stores of the editor.
#include "editor/USecretStore.h"

#include <qt6keychain/keychain.h>

namespace velmora {
namespace {

// The service name the desktop's store files our passwords under.
const QString kService = QStringLiteral("Velmora");

// A store job's failure in the user's words; "" when it worked.
QString JobError(const QKeychain::Job& job) {
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

// The static is built on the first call, so the slot is ready whichever of the two functions below
// comes first.
std::shared_ptr<ISecretStore>& StoreSlot() {
    static std::shared_ptr<ISecretStore> store;
    return store;
}

} // namespace

// Job "Docs" gives "velmora/Docs/left" or "velmora/Docs/right". Both values go in with one arg
// call, so a "%2" inside a job name stays as typed. The name is part of the key, so a renamed job
// looks under another key.
QString SecretKey(const QString& jobName, bool left) {
    return QStringLiteral("velmora/%1/%2")
        .arg(jobName, left ? QStringLiteral("left") : QStringLiteral("right"));
}

// Returns before the answer is there: `done` runs from the job's finished signal, and the job then
// deletes itself, so nobody here keeps the pointer.
void TKeychainSecretStore::ReadPassword(const QString& key, TReadDone done) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        // The signal passes the base type; the cast holds because this handler is connected to a
        // ReadPasswordJob alone, and textData needs that type.
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // A missing entry is an answer, not a failure: no password and no error text.
        if (read->error() == QKeychain::EntryNotFound)
            done(std::nullopt, QString());
        else if (read->error() != QKeychain::NoError)
            done(std::nullopt, JobError(*read));
        else
            done(read->textData(), QString());
    });
    job->start();
}

void TKeychainSecretStore::WritePassword(const QString& key, const QString& password, TDone done) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(password);
    // `done` is moved into the handler because the parameter is gone by the time the signal fires.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done)](QKeychain::Job* finished) { done(JobError(*finished)); });
    job->start();
}

void TKeychainSecretStore::DeletePassword(const QString& key, TDone done) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* finished) {
        // Nothing kept under the key is what a deletion wants.
        done(finished->error() == QKeychain::EntryNotFound ? QString() : JobError(*finished));
    });
    job->start();
}

std::shared_ptr<ISecretStore> DefaultSecretStore() {
    // An empty slot, at first use or after a null store was set, is filled with the keychain
    // store.
    if (!StoreSlot())
        StoreSlot() = std::make_shared<TKeychainSecretStore>();
    return StoreSlot();
}

void SetDefaultSecretStore(std::shared_ptr<ISecretStore> store) {
    StoreSlot() = std::move(store);
}

} // namespace velmora
