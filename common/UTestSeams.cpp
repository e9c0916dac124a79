// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end test's hooks; compiled empty unless VELMORA_TEST_SEAMS is defined.
#include "common/UTestSeams.h"

#ifdef VELMORA_TEST_SEAMS
#include <QFile>
#include <QStringList>

#include "updatecore/UUpdateCrypto.h"
#endif

namespace velmora {

#ifdef VELMORA_TEST_SEAMS

// Lets environment variables steer and record a test run when the seams are compiled in. With its
// variable unset, a hook logs nothing, gives no answer, keeps the update key or reports false,
// which matches the empty versions in the other branch. Both branches keep the same signatures, so
// callers need no conditional code.
void TestSeamLog(const QString& line) {
    const QString path = qEnvironmentVariable("VELMORA_TEST_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

std::optional<QString> TestSeamNextAnswer() {
    // Being static, the list is split once, at the first call, and shrinks with each answer; later
    // changes of the variable have no effect. "Yes,,No" gives Yes, then No, then nothing.
    static QStringList answers =
        qEnvironmentVariable("VELMORA_TEST_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (answers.isEmpty())
        return std::nullopt;
    return answers.takeFirst();
}

void TestSeamApplyUpdateKey() {
    const QString key = qEnvironmentVariable("VELMORA_TEST_UPDATE_KEY");
    if (!key.isEmpty())
        update::SetTrustedUpdateKeyForTesting(key.toStdString());
}

bool TestSeamQuitAfterStart() {
    return qEnvironmentVariableIsSet("VELMORA_TEST_QUIT_AFTER_START");
}

#else

void TestSeamLog(const QString&) {}
std::optional<QString> TestSeamNextAnswer() {
    return std::nullopt;
}
void TestSeamApplyUpdateKey() {}
bool TestSeamQuitAfterStart() {
    return false;
}

#endif

} // namespace velmora
