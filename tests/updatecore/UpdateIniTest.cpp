// SPDX-License-Identifier: GPL-3.0-or-later
// The update description file: sections, keys and values as the updater reads them.
#include <gtest/gtest.h>

#include "updatecore/UUpdateIni.h"

using namespace velmora;
using namespace velmora::update;

// Parses one small description with mixed line ends, comments and a repeated section, then reads
// it back by value and by section.
TEST(UpdateIni, SectionsIgnoreCaseValuesAreTrimmedAndKeepEverythingBehindTheFirstEquals) {
    const auto ini =
        TUpdateIni::Parse("; comment\r\n[version]\r\n  Ver = 3.1.126 \r\n"
                          "[HTTP]\nA=http://h/x?a=b;c\n%x=\"q\",1%\nno equals line\n[Http]\nB=second\n");
    EXPECT_EQ(ini.Value("Version", "VER"), "3.1.126");
    const auto http = ini.Section("HTTP");
    // [HTTP] and [Http] merge into one list in file order, and the line without an equals sign
    // yields no entry: A, %x and B make three.
    ASSERT_EQ(http.size(), 3u);
    EXPECT_EQ(http[0], (TUpdateIni::TEntry{"A", "http://h/x?a=b;c"}));
    EXPECT_EQ(http[1], (TUpdateIni::TEntry{"%x", "\"q\",1%"}));
    EXPECT_EQ(http[2].second, "second");
    EXPECT_FALSE(ini.Value("Version", "Missing"));
    EXPECT_TRUE(ini.Section("None").empty());
}
