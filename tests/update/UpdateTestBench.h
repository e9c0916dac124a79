// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every update test starts from: a trusted key pair made for the test, a scripted server on
// 127.0.0.1, an empty program folder, and settings that name the server and version 3.1.125.
#include <QString>

#include <memory>

#include "tests/update/ScriptedHttpServer.h"
#include "tests/update/UpdateTestFiles.h"
#include "updatecore/UUpdateCrypto.h"
#include "widgets/UDialogs.h"

namespace velmora::test {

class TUpdateTestBench {
protected:
    // Once per test program: the key the checks trust.
    void TrustANewKey() {
        key = update::MakeKeyPair();
        update::SetTrustedUpdateKeyForTesting(key.publicKey);
    }
    // Before each test: a fresh server, folder and settings, and no message box shown yet.
    void StartFresh() {
        server = std::make_unique<TScriptedHttpServer>();
        tmp = std::make_unique<TTempTree>("update");
        folder = QString::fromStdString(tmp->Root()) + QLatin1Char('/');
        Settings().clear();
        Settings().setValue(QStringLiteral("UpdateFolderAddress"), server->FolderAddress());
        Settings().setValue(QStringLiteral("Version"), QStringLiteral("3.1.125"));
        Settings().sync();
        TMessageBox::ClearShown();
    }

    update::TKeyPair key;
    std::unique_ptr<TScriptedHttpServer> server;
    std::unique_ptr<TTempTree> tmp;
    QString folder; // the program's folder, with its trailing "/"
};

} // namespace velmora::test
