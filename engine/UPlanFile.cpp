// SPDX-License-Identifier: GPL-3.0-or-later
// The plan file: written from the rows of an analysis, read back, checked, and built into rows again.
#include "engine/UPlanFile.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "base/UJsonText.h"
#include "base/UTrim.h"
#include "engine/UFileOps.h"
#include "engine/URowBuilder.h"
#include "engine/UWinFile.h"
#include "jobs/UWholeFile.h"
#include "platform/UDosTime.h"

namespace velmora {

namespace {

using Json = nlohmann::ordered_json;

// Turns the row tree of an analysis into JSON text and such text back into a tree. On the way out
// MakePlan flattens the tree, PlanText writes the text and SavePlan stores it; on the way in
// LoadPlan reads a file, ParsePlan checks it field by field, and BuildPlanRows makes the tree. The
// reading helpers stop at the first fault by throwing through Refuse, and ParsePlan turns that
// into an error naming the row. BuildPlanRows checks nothing itself and takes its folders from the
// job, so it relies on rows ParsePlan would accept and on a job PlanFitsJob agrees to.
constexpr const char* kHexDigits = "0123456789abcdef";

// The names a plan uses for a job's direction and a row's action.
const char* DirectionName(std::int32_t direction) {
    switch (direction) {
    case RightToLeft:
        return "right to left";
    case LeftToRight:
        return "left to right";
    // NoCopy lands here, as would any value other than the two above; ReadDirectionName reads
    // "two-way" back as NoCopy.
    default:
        return "two-way";
    }
}

// NoCopy is "none" here but "two-way" in DirectionName: for a row it means nothing is copied, for
// a job that neither way is ruled out. ReadDirectionName must know the same words, or a written
// plan can't be read back.
const char* ActionName(std::int32_t action) {
    switch (action) {
    case RightToLeft:
        return "right to left";
    case LeftToRight:
        return "left to right";
    default:
        return "none";
    }
}

// Leaves the check to the JSON library: dump() with its default, strict error handler throws
// type_error on a string that is not valid UTF-8. The dumped text itself is thrown away.
bool IsValidUtf8Text(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string Hex(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, the byte 0xE9 is negative and would index before the start of the
        // digits; as unsigned it gives 14 and 9, so "e9".
        const auto b = static_cast<unsigned char>(c);
        hex += kHexDigits[b >> 4];
        hex += kHexDigits[b & 0xF];
    }
    return hex;
}

// Gives 0 to 15, or -1 for any other character. Upper case is taken too, although Hex writes lower
// case only, since a plan may be edited by hand.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// All or nothing: an odd length or one wrong digit gives nullopt, not the bytes decoded so far. An
// empty string is valid and gives no bytes.
std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

// A text field; one that is not valid UTF-8 (which JSON cannot carry) also goes out as
// `key` + "Bytes", its bytes in hexadecimal, which a reader takes first.
void AddText(Json& object, const std::string& key, const std::string& text) {
    // Set even when the text is not valid UTF-8: PlanText dumps with replacement characters, so
    // this field stays readable for people while the "Bytes" field keeps the exact name.
    object[key] = text;
    if (!IsValidUtf8Text(text))
        object[key + "Bytes"] = Hex(text);
}

// Why reading a plan stopped.
struct TPlanFault {
    // The reason alone, without its place; ParsePlan puts the row's number and path before it.
    std::string what;
};

// Throwing lets a helper several calls deep end the whole parse without each caller passing an
// error on. It may only be reached from inside ParsePlan's try block, which is where TPlanFault is
// caught.
[[noreturn]] void Refuse(std::string what) {
    throw TPlanFault{std::move(what)};
}

// A text field: `key` + "Bytes" when there, else `key`; nothing when neither is there.
std::optional<std::string> ReadText(const Json& object, const std::string& key) {
    // Once this field is there, the plain one is not looked at, and a malformed value is refused
    // rather than passed over. Someone who edits a name by hand must therefore change or remove
    // its "Bytes" field too, or the edit has no effect.
    const auto bytes = object.find(key + "Bytes");
    if (bytes != object.end()) {
        if (!bytes->is_string())
            Refuse("\"" + key + "Bytes\" is not a string");
        auto decoded = FromHex(bytes->get<std::string>());
        if (!decoded)
            Refuse("\"" + key + "Bytes\" is not a string of hexadecimal byte values");
        return decoded;
    }
    const auto text = object.find(key);
    // A null counts as a missing field, while any other type that is not a string is refused.
    if (text == object.end() || text->is_null())
        return std::nullopt;
    if (!text->is_string())
        Refuse("\"" + key + "\" is not a string");
    return text->get<std::string>();
}

// Only the presence is checked: an empty string passes, and the caller has to judge the content,
// as ReadRow does with PathFault.
std::string RequiredText(const Json& object, const std::string& key) {
    auto text = ReadText(object, key);
    if (!text)
        Refuse("\"" + key + "\" is missing");
    return *text;
}

std::int64_t ReadInteger(const Json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end())
        Refuse(std::string("\"") + key + "\" is missing");
    // The parser stores a number without a minus sign as unsigned, so ordinary sizes are taken
    // here and negative numbers by the next test.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    // A number with a fraction or exponent ends here, even 1.0, because the parser holds it as
    // floating point; nothing is rounded.
    Refuse(std::string("\"") + key + "\" is not a whole number");
}

// 64-bit values travel as strings: many JSON tools read numbers as doubles, which keep 53 bits.
std::int64_t ReadDecimalString(const Json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string())
        Refuse(std::string("\"") + key + "\" is missing or not a string");
    const std::string& text = value->get_ref<const std::string&>();
    std::int64_t n = 0;
    // from_chars skips no blanks and stops at the first character that is not a digit, so success
    // alone is not enough: for "12x" it reads 12 and leaves `end` at the "x", which the comparison
    // with the text's end refuses. A value beyond 64 bits shows in `ec`.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        Refuse(std::string("\"") + key + "\" is not a whole number");
    return n;
}

std::uint64_t ReadStamp(const Json& object) {
    const auto value = object.find("stamp");
    if (value == object.end() || !value->is_string())
        Refuse("\"stamp\" is missing or not a string");
    const std::string& text = value->get_ref<const std::string&>();
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 16);
    // Accepts the fixed width StampText writes, so a stamp that lost its leading zeros or a digit
    // in editing is refused instead of being read as another number.
    if (text.size() != 16 || ec != std::errc() || end != text.data() + text.size())
        Refuse("\"stamp\" is not 16 hexadecimal digits");
    if (n == 0)
        Refuse("\"stamp\" is 0, which identifies no file");
    return n;
}

std::string StampText(std::uint64_t stamp) {
    std::string text(16, '0');
    // Fills from the last digit backwards, taking the lowest four bits each time; what is left in
    // front stays '0'. 0x2f becomes fourteen zeros followed by "2f".
    for (int i = 15; i >= 0; --i, stamp >>= 4)
        text[static_cast<std::size_t>(i)] = kHexDigits[stamp & 0xF];
    return text;
}

Json SideOf(const TFileIdentity& identity) {
    Json side;
    // The size can stay a JSON number, since it outgrows a double's 53 bits only at 8 PiB.
    // Nanoseconds since 1970 are far beyond that already, at around 1.7e18 against 9e15, so the
    // time goes out as a string.
    side["size"] = identity.Size;
    side["mtimeNs"] = std::to_string(identity.MtimeNs);
    side["stamp"] = StampText(identity.Stamp);
    return side;
}

TFileIdentity ReadSide(const Json& side) {
    if (!side.is_object())
        Refuse("a side is neither null nor an object");
    TFileIdentity identity;
    identity.Size = ReadInteger(side, "size");
    // Only the size has this limit: a negative modification time is a moment before 1970 and stays
    // allowed.
    if (identity.Size < 0)
        Refuse("\"size\" is negative");
    identity.MtimeNs = ReadDecimalString(side, "mtimeNs");
    identity.Stamp = ReadStamp(side);
    return identity;
}

// Why a relative path may not be part of a plan; empty when it may.
std::string PathFault(std::string_view path) {
    // The path is later appended to a root's prefix as plain text, so these checks are what keeps
    // a row of an edited plan inside that root.
    if (path.empty())
        return "its path is empty";
    if (path.front() == '/')
        return "its path is absolute";
    if (path.find('\0') != std::string_view::npos)
        return "its path holds a NUL byte";
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // Without a further slash this is the rest of the path. "a//b" and "a/" both yield an
        // empty name here and are refused.
        const std::string_view name =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (name.empty())
            return "its path has an empty component";
        if (name == "." || name == "..")
            return "its path has a \"" + std::string(name) + "\" component";
        // Tested for each component, the last one included, so neither a file of that name nor
        // anything below such a folder can be a row.
        if (name == "__Save__" || name == "__FileSync__")
            return "its path passes through \"" + std::string(name) + "\"";
        if (slash == std::string_view::npos)
            return {};
        start = slash + 1;
    }
}

// `action` picks the word that stands for NoCopy: "none" for a row, "two-way" for a job. An
// unknown word gives -1, and the callers take any negative value as failure, so the direction
// constants must not become negative.
std::int32_t ReadDirectionName(const std::string& name, bool action) {
    if (name == "right to left")
        return RightToLeft;
    if (name == "left to right")
        return LeftToRight;
    if (name == (action ? "none" : "two-way"))
        return NoCopy;
    return -1;
}

// Whether the sync window offers this action for a row of this code in a job of this direction:
// a copy needs a file on its source side and the other side not the same; a one-way job copies
// only its own way.
// Which sides of a row of this code have a file; a conflict or a row left alone may lack either.
bool LeftFileOf(std::int32_t code) {
    // Names the codes that lack a left file, so a code added later counts as having one until it
    // is listed. The answer means nothing for Conflict and Untouched, where ReadRow goes by the
    // sides actually present.
    return code != RightOnly && code != DeletedOnLeft && code != DeleteOnRight;
}
bool RightFileOf(std::int32_t code) {
    return code != LeftOnly && code != DeletedOnRight && code != DeleteOnLeft;
}

bool WindowCouldPick(std::int32_t code, std::int32_t action, std::int32_t syncDirection, bool leftFile,
                     bool rightFile) {
    if (action == NoCopy)
        return true;
    // NoCopy as the job's direction means two-way and restricts nothing; otherwise only the job's
    // own direction passes on to the test by code.
    if (syncDirection != NoCopy && action != syncDirection)
        return false;
    switch (code) {
    case LeftOnly:
    case DeletedOnRight: // copied back
        return action == LeftToRight;
    case RightOnly:
    case DeletedOnLeft:
        return action == RightToLeft;
    case RightNewer:
    case LeftNewer:
    case DeleteOnLeft: // the left's copy into "__Save__", or copied back
    case DeleteOnRight:
        return true;
    case Conflict:
    case Untouched:
        // Only these two codes use leftFile and rightFile, because only they leave open which side
        // has a file. With a file on the left alone, "left to right" passes and "right to left"
        // does not.
        return action == LeftToRight ? leftFile : rightFile;
    // Same ends here, since equal sides have nothing to copy; so does a code not listed above,
    // which then allows no action but NoCopy.
    default:
        return false;
    }
}

// Meant for an action WindowCouldPick has just turned down. It repeats those tests in order to
// find the reason, and the last message is what remains: the source side has no file.
std::string ActionFault(std::int32_t code, std::int32_t action, std::int32_t syncDirection) {
    if (code == Same)
        return "its sides are the same, so its action can only be \"none\"";
    if (syncDirection != NoCopy && action != syncDirection)
        return std::string("\"") + ActionName(action) + "\" goes against the job's direction \"" +
               DirectionName(syncDirection) + "\"";
    return std::string("\"") + ActionName(action) + "\" copies from the " +
           (action == RightToLeft ? "right" : "left") + " side, which has no file";
}

// Walks the display order and collects the file rows.
// The start of a side's row paths: a folder over SSH ("ssh://host/path") names its entries by
// their path on that machine.
std::string RowPrefixOf(const std::string& root) {
    if (::strncasecmp(root.c_str(), "ssh://", 6) == 0) {
        const std::size_t slash = root.find('/', 6);
        return slash == std::string::npos ? std::string("/") : FolderPrefixOf(root.substr(slash));
    }
    return FolderPrefixOf(root);
}

// Folder rows give no plan row: their names survive only inside the paths below them, from which
// BuildPlanRows makes the folders again. A folder with no file row below it therefore leaves no
// trace in the plan.
void CollectRows(const TItemNode& node, const std::string& prefix, const std::string& leftPrefix,
                 const std::string& rightPrefix, std::vector<TPlanRow>& rows) {
    for (const auto& child : node.children) {
        const TItemData& d = child->data;
        const std::string path = prefix.empty() ? d.Name : prefix + "/" + d.Name;
        if (IsFolderRow(d)) {
            CollectRows(*child, path, leftPrefix, rightPrefix, rows);
            continue;
        }
        TPlanRow row;
        row.Path = path;
        row.Code = d.Code;
        row.Action = d.Direction;
        row.Choice = d.Choice;
        // The sides' own paths below their folders: the scan built them from these prefixes.
        if (!d.LeftPath.empty()) {
            // With the prefix "/l/", "/l/a/b.txt" becomes "a/b.txt"; a path that does not begin
            // with the prefix falls back to the row's own. An empty LeftPath is kept as the sign
            // that this side has no file.
            row.LeftPath = d.LeftPath.compare(0, leftPrefix.size(), leftPrefix) == 0
                               ? d.LeftPath.substr(leftPrefix.size())
                               : path;
            row.LeftIdentity = d.LeftIdentity;
        }
        if (!d.RightPath.empty()) {
            row.RightPath = d.RightPath.compare(0, rightPrefix.size(), rightPrefix) == 0
                                ? d.RightPath.substr(rightPrefix.size())
                                : path;
            row.RightIdentity = d.RightIdentity;
        }
        if ((d.Choice & ChoiceMoveTarget) && !d.MoveFrom.empty()) {
            // Renamed on the side without a file.
            const std::string& sidePrefix = d.LeftPath.empty() ? leftPrefix : rightPrefix;
            // An old name outside the side's folder can't be written as a relative path, so the
            // move is dropped.
            if (d.MoveFrom.compare(0, sidePrefix.size(), sidePrefix) == 0) {
                row.MoveFrom = d.MoveFrom.substr(sidePrefix.size());
                row.MoveFromIdentity = d.MoveFromIdentity;
            }
        }
        // ReadRow insists on "moveFrom" whenever this bit is set, so the bit must go when no old
        // name was kept. The row then stays in the plan as an ordinary copy.
        if (row.MoveFrom.empty())
            row.Choice &= static_cast<std::uint8_t>(~ChoiceMoveTarget);
        rows.push_back(std::move(row));
    }
}

// Returns a complete row or throws. The order matters: the code decides which sides may have a
// file, and the action can be judged only once the sides are known.
TPlanRow ReadRow(const Json& entry, std::int32_t syncDirection) {
    if (!entry.is_object())
        Refuse("it is not an object");
    TPlanRow row;
    row.Path = RequiredText(entry, "path");
    if (std::string fault = PathFault(row.Path); !fault.empty())
        Refuse(fault);
    const std::int64_t code = ReadInteger(entry, "code");
    // Compared while still 64 bits wide: 4294967296 would turn into 0 if it were narrowed first
    // and then pass as a valid code.
    if (code < Same || code > LastCode)
        Refuse("its code " + std::to_string(code) + " is not one of 0 to " + std::to_string(LastCode));
    row.Code = static_cast<std::int32_t>(code);
    if (entry.contains("choice")) {
        const std::int64_t choice = ReadInteger(entry, "choice");
        // The value has to fit the one byte of Choice, or 256 would be stored as 0. Having all the
        // bits of ChoiceWinnerMask set at once is refused as well.
        if (choice < 0 || choice > 255 || (choice & ChoiceWinnerMask) == ChoiceWinnerMask)
            Refuse("its choice " + std::to_string(choice) + " is not a valid choice");
        row.Choice = static_cast<std::uint8_t>(choice);
    }

    const auto action = entry.find("action");
    // The tests depend on their order: the string is fetched only once the field is known to exist
    // and to be a string, and the last test also stores the action in the row.
    if (action == entry.end() || !action->is_string() ||
        (row.Action = ReadDirectionName(action->get<std::string>(), true)) < 0)
        Refuse("its action is not \"none\", \"right to left\" or \"left to right\"");

    // For these two codes the code does not tell which sides have a file, so the loop only notes
    // what it finds in `present`, and the check for at least one file follows after it.
    const bool either = row.Code == Conflict || row.Code == Untouched;
    const bool leftFile = LeftFileOf(row.Code), rightFile = RightFileOf(row.Code);
    bool present[2] = {false, false};
    for (const bool left : {true, false}) {
        const char* key = left ? "left" : "right";
        const auto side = entry.find(key);
        // A missing key and a null mean the same: no file on this side.
        const bool has = side != entry.end() && !side->is_null();
        present[left ? 0 : 1] = has;
        if (!either && has != (left ? leftFile : rightFile))
            Refuse(std::string("its ") + key + " side " + (has ? "has a file" : "has no file") +
                   ", which code " + std::to_string(row.Code) + " does not allow");
        if (!has)
            continue;
        (left ? row.LeftIdentity : row.RightIdentity) = ReadSide(*side);
        // PlanText writes a side's path only where it differs from the row's, hence the fallback.
        // The path is never left empty here, because an empty one would later mean that the side
        // has no file.
        std::string path = ReadText(entry, left ? "leftPath" : "rightPath").value_or(row.Path);
        if (std::string fault = PathFault(path); !fault.empty())
            Refuse(std::string("its ") + key + " side: " + fault);
        (left ? row.LeftPath : row.RightPath) = std::move(path);
    }
    if (either && !present[0] && !present[1])
        Refuse("neither side has a file, which code " + std::to_string(row.Code) + " does not allow");
    if (!WindowCouldPick(row.Code, row.Action, syncDirection, present[0], present[1]))
        Refuse(ActionFault(row.Code, row.Action, syncDirection));
    if (row.Choice & ChoiceMoveTarget) {
        // The file renamed lies on the side without a file, which the action writes.
        if ((row.Code != LeftOnly && row.Code != RightOnly) ||
            row.Action != (row.Code == LeftOnly ? LeftToRight : RightToLeft))
            Refuse("only a file on one side, copied to the other, can be carried over as a move");
        // Read only when the choice has the move bit; without it these fields are ignored. The old
        // file's identity is required too, as ReadSide refuses a null.
        row.MoveFrom = RequiredText(entry, "moveFrom");
        if (std::string fault = PathFault(row.MoveFrom); !fault.empty())
            Refuse("its move: " + fault);
        const auto from = entry.find("moveFromSide");
        if (from == entry.end())
            Refuse("\"moveFromSide\" is missing");
        row.MoveFromIdentity = ReadSide(*from);
    }
    return row;
}

// A tree has one row per place: no path twice, and none below a file row.
class TPlacesSeen {
public:
    // Returns the fault, or an empty string once the path is recorded. For "a/b/c.txt" it looks up
    // "a" and "a/b" among the file rows and notes both as folders, so a clash is found whichever
    // of the two rows comes first.
    std::string Add(const std::string& path) {
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            if (files_.count(folder) != 0)
                return "it lies below the file row \"" + folder + "\"";
            folders_.insert(folder);
        }
        if (files_.count(path) != 0)
            return "its path appears twice";
        if (folders_.count(path) != 0)
            return "it is a file row where other rows have a folder";
        files_.insert(path);
        return {};
    }

private:
    // A path is in at most one of the two sets: Add looks into the other set before each
    // insertion.
    std::set<std::string> files_;
    std::set<std::string> folders_;
};

std::int64_t FloorSeconds(std::int64_t nanos) {
    std::int64_t seconds = nanos / 1000000000;
    // Division rounds toward zero, which is one second late for a time before 1970 with a
    // fraction: -1500000000 gives -1, and the correction makes it -2. Whole seconds leave no
    // remainder and stay as they are.
    if (nanos % 1000000000 < 0)
        --seconds;
    return seconds;
}

// The images a click in the window leaves on a row whose action differs from its code's default.
void ApplyAction(TItemData& d, std::int32_t action) {
    // The default comes first, both to learn whether the action differs from it and because the
    // cases below replace only some of the images; the others keep what the default set.
    ApplyDefaultAction(d);
    if (action == d.Direction)
        return;
    d.Direction = action;
    switch (action) {
    case NoCopy:
        d.LeftImage = ImgEmpty;
        d.RightImage = ImgEmpty;
        d.DirectionImage = ImgDontMove;
        break;
    case RightToLeft:
        d.LeftImage = ImgMoveLeft;
        // A row with a file on the right only keeps the right image the default gave it; the same
        // holds on the left in the next case.
        if (d.Code != RightOnly)
            d.RightImage = ImgCanMoveRight;
        d.DirectionImage = ImgCanMove;
        break;
    case LeftToRight:
        d.RightImage = ImgMoveRight;
        if (d.Code != LeftOnly)
            d.LeftImage = ImgCanMoveLeft;
        d.DirectionImage = ImgCanMove;
        break;
    default:
        break;
    }
}

void FillFileRow(TItemData& d, const TPlanRow& row, const std::string& name, const std::string& leftPrefix,
                 const std::string& rightPrefix) {
    d.Kind = FileRow;
    d.Name = name;
    d.IconIndex = (row.Choice & ChoiceEmptyFolder) ? ImgFolder : ImgDocument;
    d.Code = row.Code;
    d.Choice = row.Choice;
    if (!row.MoveFrom.empty()) {
        // The old name lies on the side without a file, the one the copy will write, by the same
        // rule CollectRows used to cut the prefix off.
        d.MoveFrom = (row.LeftPath.empty() ? leftPrefix : rightPrefix) + row.MoveFrom;
        d.MoveFromIdentity = row.MoveFromIdentity;
    }
    // One lambda serves both sides, so left and right are filled by the same rules; the results go
    // out through the reference parameters.
    const auto side = [](const std::string& relative, const TFileIdentity& identity,
                         const std::string& prefix, std::string& path, std::int64_t& size, std::int32_t& time,
                         std::uint32_t& attr, TFileIdentity& into) {
        attr = 0xFFFFFFFFu; // not in the plan: the copy takes the permissions of the file it opens
        if (relative.empty()) {
            path.clear();
            size = 0;
            time = -1;
            into = {};
            return;
        }
        path = prefix + relative;
        size = identity.Size;
        // The packed time is made from whole seconds only; the exact nanoseconds stay available in
        // the identity.
        time = PackDosTime(static_cast<std::time_t>(FloorSeconds(identity.MtimeNs)));
        into = identity;
    };
    side(row.LeftPath, row.LeftIdentity, leftPrefix, d.LeftPath, d.LeftSize, d.LeftTime, d.LeftAttr,
         d.LeftIdentity);
    side(row.RightPath, row.RightIdentity, rightPrefix, d.RightPath, d.RightSize, d.RightTime, d.RightAttr,
         d.RightIdentity);
    // Comes last because ApplyAction reads the row's code, which has to be set by then.
    ApplyAction(d, row.Action);
}

// As the analysis counts them (URowClassify).
void CountChange(TItemData& d, std::int32_t code) {
    // Side 0 counts as left, any higher value as right, and a negative one means the code is no
    // change and counts nowhere.
    if (const int side = ChangeSideOf(code); side >= 0)
        ++(side == 0 ? d.LeftChanges : d.RightChanges);
}

} // namespace

// LeftFiles and RightFiles are not filled in here: the tree and the job are the only sources used,
// so a caller that wants the totals in the plan has to set them itself.
TPlan MakePlan(const TItemNode& root, const TSyncTask& job, bool fromJobList) {
    TPlan plan;
    plan.FromJobList = fromJobList;
    // PlanText writes the "job" field only for a job from the list, and ParsePlan takes the mere
    // presence of that field as FromJobList.
    plan.JobName = fromJobList ? job.SyncName : std::string();
    plan.LeftRoot = job.LFolder.FolerAllName;
    plan.RightRoot = job.RFolder.FolerAllName;
    plan.SyncDirection = job.SyncDirection;
    plan.KeepPrevious = IsOn(job.SaveOldFile);
    CollectRows(root, {}, RowPrefixOf(plan.LeftRoot), RowPrefixOf(plan.RightRoot), plan.Rows);
    return plan;
}

std::string PlanText(const TPlan& plan) {
    // An indent of -1 keeps a value on one line, and the replace handler puts replacement
    // characters where the default one would throw on a name that is not valid UTF-8.
    const auto dump = [](const Json& value) {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    Json head;
    head["format"] = kPlanFormat;
    head["version"] = kPlanVersion;
    if (plan.FromJobList)
        AddText(head, "job", plan.JobName);
    AddText(head, "leftRoot", plan.LeftRoot);
    AddText(head, "rightRoot", plan.RightRoot);
    head["direction"] = DirectionName(plan.SyncDirection);
    head["keepPrevious"] = plan.KeepPrevious;
    head["leftFiles"] = plan.LeftFiles;
    head["rightFiles"] = plan.RightFiles;

    // One field a line, one row a line: a plan is meant to be read and edited.
    std::string text = "{\n";
    // The outer braces and commas are written by hand, since dump() alone would give either a
    // single line or a line for every nested value. Each field may end in a comma because "rows"
    // always follows.
    for (const auto& [key, value] : head.items())
        text += "  " + dump(Json(key)) + ": " + dump(value) + ",\n";
    text += "  \"rows\": [";
    for (std::size_t i = 0; i < plan.Rows.size(); ++i) {
        const TPlanRow& row = plan.Rows[i];
        Json entry;
        AddText(entry, "path", row.Path);
        if (!row.LeftPath.empty() && row.LeftPath != row.Path)
            AddText(entry, "leftPath", row.LeftPath);
        if (!row.RightPath.empty() && row.RightPath != row.Path)
            AddText(entry, "rightPath", row.RightPath);
        entry["code"] = row.Code;
        entry["action"] = ActionName(row.Action);
        if (row.Choice != 0)
            entry["choice"] = row.Choice;
        // The key is written even without a file, as null, so a reader sees both sides of each
        // row.
        entry["left"] = row.LeftPath.empty() ? Json() : SideOf(row.LeftIdentity);
        entry["right"] = row.RightPath.empty() ? Json() : SideOf(row.RightIdentity);
        if (!row.MoveFrom.empty()) {
            AddText(entry, "moveFrom", row.MoveFrom);
            entry["moveFromSide"] = SideOf(row.MoveFromIdentity);
        }
        // The separator goes before each row but the first, so no comma is left before the closing
        // bracket, which JSON would not allow.
        text += (i == 0 ? "\n    " : ",\n    ") + dump(entry);
    }
    text += plan.Rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return EscapeJsonControls(text);
}

TResult<TPlan> ParsePlan(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        return TextError(std::string("it is not JSON: ") + e.what());
    }
    // Declared outside the try block so that the handler can still name the row. 0 means the fault
    // lies in the fields before the rows; the rows themselves count from 1.
    std::size_t rowNumber = 0;
    std::string rowPath;
    try {
        if (!doc.is_object() || !doc.contains("format") || doc["format"] != std::string(kPlanFormat))
            Refuse("it is not a Velmora plan (its \"format\" is not \"" + std::string(kPlanFormat) + "\")");
        const auto version = doc.find("version");
        // Checked before the remaining fields, so a plan of another version is reported as such
        // and not as one with some field missing.
        if (version == doc.end() || !version->is_number_integer() || *version != kPlanVersion)
            Refuse("its version is " + (version == doc.end() ? std::string("missing") : version->dump()) +
                   ", and this program reads version " + std::to_string(kPlanVersion));
        TPlan plan;
        if (auto job = ReadText(doc, "job")) {
            plan.FromJobList = true;
            plan.JobName = *job;
        }
        plan.LeftRoot = RequiredText(doc, "leftRoot");
        plan.RightRoot = RequiredText(doc, "rightRoot");
        if (TrimBlanks(plan.LeftRoot).empty() || TrimBlanks(plan.RightRoot).empty())
            Refuse("a side's folder is empty");
        // Has to be read before the rows, because ReadRow judges each action against the job's
        // direction.
        const auto direction = doc.find("direction");
        if (direction == doc.end() || !direction->is_string() ||
            (plan.SyncDirection = ReadDirectionName(direction->get<std::string>(), false)) < 0)
            Refuse("its direction is not \"two-way\", \"right to left\" or \"left to right\"");
        const auto keep = doc.find("keepPrevious");
        if (keep == doc.end() || !keep->is_boolean())
            Refuse("\"keepPrevious\" is missing or neither true nor false");
        plan.KeepPrevious = keep->get<bool>();
        if (doc.contains("leftFiles"))
            plan.LeftFiles = ReadInteger(doc, "leftFiles");
        if (doc.contains("rightFiles"))
            plan.RightFiles = ReadInteger(doc, "rightFiles");
        const auto rows = doc.find("rows");
        if (rows == doc.end() || !rows->is_array())
            Refuse("\"rows\" is missing or not a list");
        TPlacesSeen places;
        plan.Rows.reserve(rows->size());
        for (const Json& entry : *rows) {
            ++rowNumber;
            // Cleared first, or a fault in a row that is not an object, or whose path can't be
            // read, would be reported under the path of the row before.
            rowPath.clear();
            if (entry.is_object())
                rowPath = ReadText(entry, "path").value_or(std::string());
            plan.Rows.push_back(ReadRow(entry, plan.SyncDirection));
            if (std::string fault = places.Add(plan.Rows.back().Path); !fault.empty())
                Refuse(fault);
        }
        return plan;
    } catch (const TPlanFault& fault) {
        return TextError(rowNumber == 0
                             ? fault.what
                             : "row " + std::to_string(rowNumber) + " (\"" + rowPath + "\"): " + fault.what);
    } catch (const Json::exception& e) {
        // Catches what the JSON library itself throws on an unexpected type, so that it too
        // becomes an error result and no such exception leaves the function.
        return TextError(std::string("it is not a Velmora plan: ") + e.what());
    }
}

TResult<TPlan> LoadPlan(const std::string& path) {
    const TResult<std::string> file = ReadWholeFile(path, kMaxPlanBytes);
    // Tested before the general case, which would match as well, to give a missing file its own
    // message.
    if (!file && file.Errno() == ENOENT)
        return TextError("there is no such file", path, ENOENT);
    if (!file)
        return TextError(file.Error().Message(), path, file.Errno());
    // Errors from here carry no path, unlike the two above, because ParsePlan sees only the text.
    return ParsePlan(*file);
}

TStatus SavePlan(const std::string& path, const TPlan& plan) {
    // Mode 0600 lets only the owner read or write the plan, which lists file names from both
    // folders.
    if (const TStatus saved = ReplaceFileAtomically(path, PlanText(plan), 0600); !saved)
        return SystemError(saved.Errno(), path);
    return {};
}

// Reports the first difference only. The job's name and its setting for keeping previous files are
// not compared, so a change in those does not make a plan unfit.
TStatus PlanFitsJob(const TPlan& plan, const TSyncTask& job) {
    // Compared by the prefix made from each folder, so two spellings that give the same prefix
    // count as the same folder.
    const auto differs = [](const std::string& a, const std::string& b) {
        return FolderPrefixOf(a) != FolderPrefixOf(b);
    };
    if (differs(plan.LeftRoot, job.LFolder.FolerAllName))
        return TextError("the job's left folder is now " + job.LFolder.FolerAllName + ", the plan's is " +
                         plan.LeftRoot);
    if (differs(plan.RightRoot, job.RFolder.FolerAllName))
        return TextError("the job's right folder is now " + job.RFolder.FolerAllName + ", the plan's is " +
                         plan.RightRoot);
    if (plan.SyncDirection != job.SyncDirection)
        return TextError(std::string("the job's direction is now \"") + DirectionName(job.SyncDirection) +
                         "\", the plan's is \"" + DirectionName(plan.SyncDirection) + "\"");
    return {};
}

// Gives a plan without a listed job the settings a run needs. SyncName is not set, and SaveOldFile
// is written as the number that MakePlan tests with IsOn.
std::shared_ptr<TSyncTask> PlanAdHocJob(const TPlan& plan) {
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = 1;
    job->LFolder.FolerAllName = plan.LeftRoot;
    job->RFolder.DeviceType = 1;
    job->RFolder.FolerAllName = plan.RightRoot;
    job->SyncDirection = plan.SyncDirection;
    job->SaveOldFile = plan.KeepPrevious ? 1 : 0;
    return job;
}

std::unique_ptr<TItemNode> BuildPlanRows(const TPlan& plan, const TSyncTask& job) {
    auto root = std::make_unique<TItemNode>();
    ResetTree(*root, job);
    const std::string leftPrefix = RowPrefixOf(job.LFolder.FolerAllName);
    const std::string rightPrefix = RowPrefixOf(job.RFolder.FolerAllName);
    // The folder rows made so far, by their path.
    std::map<std::string, TItemNode*, std::less<>> folders;
    for (const TPlanRow& row : plan.Rows) {
        TItemNode* parent = root.get();
        // The root counts each row, and line by line down the path so does every folder passed, so
        // a folder's totals cover all the changes below it.
        CountChange(parent->data, row.Code);
        std::size_t start = 0;
        // For "a/b/c.txt" the loop visits "a" and "a/b", and `start` ends at "c.txt", which the
        // call after the loop uses as the file's name. In the step `start` must move first, since
        // the next search begins there.
        for (std::size_t slash = row.Path.find('/'); slash != std::string::npos;
             start = slash + 1, slash = row.Path.find('/', start)) {
            const std::string folderPath = row.Path.substr(0, slash);
            // A path not met before is inserted with a null pointer, which marks the folder as
            // still to be made. The reference then stores the new node in the map, so later rows
            // below the same folder share it.
            auto& folder = folders[folderPath];
            if (folder == nullptr) {
                folder = parent->AddChild();
                TItemData& d = folder->data;
                d.Kind = FolderRow;
                d.Name = row.Path.substr(start, slash - start);
                d.IconIndex = ImgFolder;
                d.LeftImage = ImgFolderLeft;
                d.RightImage = ImgFolderRight;
                d.DirectionImage = ImgCanMove;
            }
            parent = folder;
            CountChange(parent->data, row.Code);
        }
        FillFileRow(parent->AddChild()->data, row, row.Path.substr(start), leftPrefix, rightPrefix);
    }
    return root;
}

} // namespace velmora
