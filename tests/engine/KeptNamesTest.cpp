// SPDX-License-Identifier: GPL-3.0-or-later
// The names of conflict copies and of older versions kept in "__Save__".
#include "engine/UKeptNames.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace velmora {
namespace {

// Checks the names given to conflict copies and to older saved versions by calling
// ConflictCopyName and OlderSavedName with a fixed calendar time and a predicate that says which
// names are taken. No file is created: that predicate alone stands for the folder's contents, so
// each expected name can be written out in full. Calendar turns ordinary numbers into a std::tm,
// which counts years from 1900 and months from 0. The last test compares LocalCalendarTime with
// localtime_r by way of the names both lead to.
std::tm Calendar(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The one-digit day, hour, minute and second show the zero padding: 7 December, 9:05:03 must come
// out as 20261207-090503.
const std::tm kWhen = Calendar(2026, 12, 7, 9, 5, 3);
const TNameTaken kFree = [](const std::string&) { return false; };

TEST(KeptNamesTest, AConflictCopyCarriesTheTimeBeforeTheExtension) {
    const struct {
        const char* path;
        const char* copy;
    } cases[] = {
        {"report.txt", "report.conflict-20261207-090503.txt"},
        {"docs/2026/report.txt", "docs/2026/report.conflict-20261207-090503.txt"},
        {"archive.tar.gz", "archive.tar.conflict-20261207-090503.gz"},
        {"Makefile", "Makefile.conflict-20261207-090503"},
        {".profile", ".profile.conflict-20261207-090503"},
        {"notes.", "notes..conflict-20261207-090503"},
        {"v1.0/readme", "v1.0/readme.conflict-20261207-090503"}, // a dot in a folder's name is no extension
        {"\xc3\xa9t\xc3\xa9.odt", "\xc3\xa9t\xc3\xa9.conflict-20261207-090503.odt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConflictCopyName(c.path, kWhen, kFree).ValueOr(""), c.copy) << c.path;
}

TEST(KeptNamesTest, ATakenNameGetsTheNextNumber) {
    // The plain name and "-2" are both taken, so the search must reach "-3"; there is no "-1".
    std::set<std::string> taken = {"d/a.conflict-20261207-090503.txt", "d/a.conflict-20261207-090503-2.txt"};
    const TNameTaken isTaken = [&taken](const std::string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(ConflictCopyName("d/a.txt", kWhen, isTaken).ValueOr(""), "d/a.conflict-20261207-090503-3.txt");
    EXPECT_EQ(OlderSavedName("__Save__/a.txt", kWhen, isTaken).ValueOr(""), "__Save__/a.20261207-090503.txt");
    taken.insert("__Save__/a.20261207-090503.txt");
    EXPECT_EQ(OlderSavedName("__Save__/a.txt", kWhen, isTaken).ValueOr(""),
              "__Save__/a.20261207-090503-2.txt");
    // Never a name that is taken, even when every one is: then none.
    EXPECT_EQ(ConflictCopyName("a.txt", kWhen, [](const std::string&) { return true; }).Errno(), EEXIST);
}

TEST(KeptNamesTest, ALongNameIsShortenedOnACharacterBoundaryToFitAFileName) {
    std::string stem;
    // Stops at 252 bytes, 84 characters, which with the 29 bytes of time and extension would make
    // 281, over the limit of 255.
    while (stem.size() < 250)
        stem += "\xe2\x82\xac"; // three bytes each
    const std::string copy = ConflictCopyName("folder/" + stem + ".txt", kWhen, kFree).ValueOr("");
    ASSERT_EQ(copy.rfind("folder/", 0), 0u);
    const std::string name = copy.substr(7);
    EXPECT_LE(name.size(), 255u);
    // The time part takes 25 bytes and ".txt" 4, which leaves 226 for the stem; 226 is no multiple
    // of 3, so at most 75 characters (225 bytes) fit.
    EXPECT_EQ(name.substr(name.size() - 29), ".conflict-20261207-090503.txt");
    const std::string kept = name.substr(0, name.size() - 29);
    EXPECT_EQ(kept.size() % 3, 0u); // whole characters only
    EXPECT_EQ(stem.rfind(kept, 0), 0u);

    // An "extension" that leaves no room is part of the name.
    const std::string odd = "a." + std::string(250, 'x');
    // The part from the dot on is 251 bytes; with the 25 of the time it is already past 255, so
    // the time goes at the very end.
    const std::string oddCopy = ConflictCopyName(odd, kWhen, kFree).ValueOr("");
    EXPECT_LE(oddCopy.size(), 255u);
    EXPECT_EQ(oddCopy.substr(oddCopy.size() - 25), ".conflict-20261207-090503");
}

TEST(KeptNamesTest, TheLocalCalendarTimeIsTheOneInTheName) {
    const std::time_t t = 1'765'000'000;
    std::tm expected{};
    localtime_r(&t, &expected);
    const std::tm got = LocalCalendarTime(t);
    EXPECT_EQ(ConflictCopyName("a", got, kFree).ValueOr(""),
              ConflictCopyName("a", expected, kFree).ValueOr(""));
}

} // namespace
} // namespace velmora
