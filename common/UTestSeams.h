// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hooks for the end-to-end update test, which runs the real programs. They do something only in
// a build configured with VELMORA_TEST_SEAMS=ON; in every other build they are empty.
#include <QString>

#include <optional>

namespace velmora {

// Appends a line to the file named by VELMORA_TEST_LOG.
void TestSeamLog(const QString& line);
// The next answer of VELMORA_TEST_ANSWERS (comma-separated: Yes, No, Ok), taken in order.
std::optional<QString> TestSeamNextAnswer();
// Trusts the public key in VELMORA_TEST_UPDATE_KEY instead of the built-in one.
void TestSeamApplyUpdateKey();
// True when VELMORA_TEST_QUIT_AFTER_START is set: Velmora ends once its start-up is over.
bool TestSeamQuitAfterStart();

} // namespace velmora
