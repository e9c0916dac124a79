// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing a job element, field by field, in the file's fixed order.
#include "jobs/UTaskListFile.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "jobs/UTaskListValues.h"

namespace velmora {
namespace {

// The file's layout, in the writer's order, walked by a reader and by a writer alike so that the
// two can never disagree. `Job` is TSyncTask or const TSyncTask.
template <class Visitor, class Side> void VisitSide(Visitor& v, Side& side) {
    // The reader looks these keys up and the writer puts them out exactly as spelled here, so the
    // spelling is part of the file format, odd or not. After a change, an existing file would fail
    // on a renamed number and silently give an empty string for a renamed text.
    v.Integer("DeviceType", side.DeviceType);
    v.Text("FolerAllName", side.FolerAllName);
    v.Integer("validate", side.validate);
    v.Text("UserName", side.UserName);
    v.Text("PWD", side.PWD);
    // Comes before ActiveMode although the struct declares the two the other way round: the order
    // of these calls, not of the fields, decides the order in the file.
    v.Integer("FactTime", side.FactTime);
    v.Integer("ActiveMode", side.ActiveMode);
    v.Text("PrivateKey", side.PrivateKey);
}

// Runs inside an open IncludeFilter or ExcludeFilter group, which is what keeps the same four keys
// of the two filters apart.
template <class Visitor, class Bounds> void VisitBounds(Visitor& v, Bounds& bounds) {
    v.Integer("FileTimeMin", bounds.FileTimeMin);
    v.Integer("FileTimeMax", bounds.FileTimeMax);
    v.Size("FileSizeMin", bounds.FileSizeMin);
    v.Size("FileSizeMax", bounds.FileSizeMax);
}

// A visitor supplies Integer, Size, Text, Lines and Group; the reader assigns through the
// references it gets, while the writer and the collector walk a const job. One line added here
// therefore extends reading, writing and comparing together. A new Integer or Size also makes
// every older job element without that key unreadable, since a missing number is an error.
template <class Visitor, class Job> void VisitJob(Visitor& v, Job& job) {
    // Must stay first: when a later field fails, LoadTaskList takes the job's name from what was
    // already read.
    v.Text("SyncName", job.SyncName);
    v.Text("SyncID", job.SyncID);
    v.Integer("SyncDirection", job.SyncDirection);
    v.Integer("ForcedOrVerified", job.ForcedOrVerified);
    v.Integer("IsDeleteFile", job.IsDeleteFile);
    v.Integer("SaveOldFile", job.SaveOldFile);
    v.Integer("UseTempFile", job.UseTempFile);
    v.Integer("CheckNoChange", job.CheckNoChange);
    v.Integer("EstimateDiskSpace", job.EstimateDiskSpace);
    // The lambdas capture by reference, which holds because every visitor's Group runs them before
    // it returns.
    v.Group("LFolder", [&] { VisitSide(v, job.LFolder); });
    v.Group("RFolder", [&] { VisitSide(v, job.RFolder); });
    v.Group("Filter", [&] {
        v.Integer("ExcludeEmtpyFolder", job.ExcludeEmtpyFolder);
        v.Integer("ExcludeHiddenFile", job.ExcludeHiddenFile);
        v.Integer("ExcludeSystemFile", job.ExcludeSystemFile);
        v.Group("IncludeFilter", [&] {
            v.Lines("IncludeFilterr", job.IncludeFilterr);
            VisitBounds(v, job.IncludeFilter);
        });
        v.Group("ExcludeFilter", [&] {
            v.Lines("ExcludeFilterr", job.ExcludeFilterr);
            VisitBounds(v, job.ExcludeFilter);
        });
    });
    v.Group("Auto", [&] {
        v.Integer("StartAnalyze", job.StartAnalyze);
        v.Integer("StartSync", job.StartSync);
        v.Integer("ConnectAnalyze", job.ConnectAnalyze);
        v.Integer("ConnectSync", job.ConnectSync);
        v.Integer("LogoffAnalyze", job.LogoffAnalyze);
        v.Integer("LogoffSync", job.LogoffSync);
        v.Integer("PeriodAnalyze", job.PeriodAnalyze);
        v.Integer("PeriodSync", job.PeriodSync);
        v.Integer("Hours", job.Hours);
        v.Integer("minutes", job.minutes);
        v.Text("TaskScheduler", job.TaskScheduler);
        v.Integer("TSsync", job.TSsync);
        v.Integer("TSanalyze", job.TSanalyze);
        v.Integer("Conflicts", job.Conflicts);
        v.Integer("EnsureFolderTags", job.EnsureFolderTags);
    });
}

// Reads values until the first error, which it keeps; later calls do nothing.
class TJobReader {
public:
    // The job element stays at the bottom of the stack for the reader's whole life, as Group pops
    // only what it pushed, so back() is always valid.
    explicit TJobReader(TXmlElement job) { parents_.push_back(job); }

    // On a failure the field keeps the value it had.
    void Integer(const char* name, std::int32_t& field) {
        if (auto value = ReadNumber(name))
            field = *value;
    }
    // Sizes are read as 32-bit numbers and widened with their sign.
    void Size(const char* name, std::int64_t& field) {
        if (auto value = ReadNumber(name))
            field = *value;
    }
    void Text(const char* name, std::string& field) {
        if (auto text = ReadText(name))
            field = std::move(*text);
    }
    void Lines(const char* name, std::vector<std::string>& field) {
        // A missing element reads as empty text and so gives an empty list, not an error.
        if (auto text = ReadText(name))
            field = SplitPatternLines(*text);
    }
    // An absent group is not reported itself; the first number inside it is. Without an
    // IncludeFilter element, IncludeFilterr reads as empty and the error then names
    // "Filter/IncludeFilter/FileTimeMin".
    void Group(const char* name, const std::function<void()>& visitChildren) {
        if (error_)
            return;
        path_.push_back(name);
        parents_.push_back(parents_.back().FirstChild(name)); // may be null: its values then read as missing
        visitChildren();
        // Reached after an error inside the group too, as the visits then return without effect,
        // so both stacks stay in step.
        parents_.pop_back();
        path_.pop_back();
    }

    // Moves the error out, so it is to be called once, when the walk is over.
    TStatus TakeError() {
        if (!error_)
            return {};
        return std::move(*error_);
    }

private:
    std::optional<std::int32_t> ReadNumber(const char* name) {
        if (error_)
            return std::nullopt;
        const TXmlElement element = parents_.back().FirstChild(name);
        if (!element) {
            Fail(name, "is missing");
            return std::nullopt;
        }
        if (element.HasChildElements()) {
            Fail(name, "holds elements instead of a value");
            return std::nullopt;
        }
        // An element that is there but empty fails here as not a number, where an absent one was
        // told as missing above.
        auto value = ParseInt32(element.Text());
        if (!value)
            Fail(name, "is not a 32-bit whole number");
        return value;
    }

    // A missing text element reads as empty.
    std::optional<std::string> ReadText(const char* name) {
        if (error_)
            return std::nullopt;
        const TXmlElement element = parents_.back().FirstChild(name);
        if (!element)
            return std::string();
        if (element.HasChildElements()) {
            Fail(name, "holds elements instead of a value");
            return std::nullopt;
        }
        return element.Text();
    }

    // The path is put together at once because path_ shrinks again as the groups close. With
    // "Filter" and "IncludeFilter" open, the name "FileSizeMax" gives
    // "Filter/IncludeFilter/FileSizeMax". Both callers return early once error_ is set, so the
    // first error is not overwritten.
    void Fail(const char* name, const char* problem) {
        std::string path;
        for (const char* part : path_)
            path.append(part).append("/");
        path += name;
        error_ = TextError(problem, std::move(path));
    }

    std::vector<TXmlElement> parents_;
    // Bare pointers suffice: the names are string literals in the Visit functions.
    std::vector<const char*> path_;
    std::optional<TError> error_; // the first error; none while every value read
};

// Appends one child per call, so the order of calls becomes the order in the file. Defaults and
// empty texts are written as well, which gives the reader every number it insists on.
class TJobWriter {
public:
    explicit TJobWriter(TXmlElement job) { parents_.push_back(job); }

    void Integer(const char* name, std::int32_t value) {
        parents_.back().AppendChild(name, FormatInteger(value));
    }
    void Size(const char* name, std::int64_t value) {
        parents_.back().AppendChild(name, FormatInteger(value));
    }
    void Text(const char* name, const std::string& value) {
        parents_.back().AppendChild(name, XmlSafeText(value));
    }
    void Lines(const char* name, const std::vector<std::string>& entries) {
        parents_.back().AppendChild(name, XmlSafeText(JoinPatternLines(entries)));
    }
    void Group(const char* name, const std::function<void()>& visitChildren) {
        // The new element is appended to the current parent first and then becomes the parent for
        // the children's calls.
        parents_.push_back(parents_.back().AppendChild(name));
        visitChildren();
        parents_.pop_back();
    }

private:
    std::vector<TXmlElement> parents_;
};

// Gathers every stored value in file order, so that two jobs compare by exactly what the file keeps.
class TValueCollector {
public:
    using TValue = std::variant<std::int64_t, std::string, std::vector<std::string>>;

    // Widened to 64 bits so that Integer and Size share one alternative of the variant.
    void Integer(const char*, std::int32_t value) { values_.emplace_back(std::int64_t{value}); }
    void Size(const char*, std::int64_t value) { values_.emplace_back(value); }
    void Text(const char*, const std::string& value) { values_.emplace_back(value); }
    void Lines(const char*, const std::vector<std::string>& entries) { values_.emplace_back(entries); }
    // Names and nesting are dropped: every job is walked in the same sequence, so a value's
    // position alone identifies its field.
    void Group(const char*, const std::function<void()>& visitChildren) { visitChildren(); }

    const std::vector<TValue>& Values() const { return values_; }

private:
    std::vector<TValue> values_;
};

} // namespace

// Both walks yield equally long lists, compared position by position. A stored field left out of
// VisitJob would be ignored here too.
bool TSyncTask::SameStoredFields(const TSyncTask& other) const {
    TValueCollector mine;
    TValueCollector theirs;
    VisitJob(mine, *this);
    VisitJob(theirs, other);
    return mine.Values() == theirs.Values();
}

// Fields after the faulty one keep what `job` held before, so the caller passes a fresh job for
// each element.
TStatus ReadJobElement(TXmlElement element, TSyncTask& job) {
    TJobReader reader(element);
    VisitJob(reader, job);
    return reader.TakeError();
}

void WriteJobElement(const TSyncTask& job, TXmlElement root) {
    // The element joins the tree before it is filled; its name is not checked on reading.
    TJobWriter writer(root.AppendChild("Tast"));
    VisitJob(writer, job);
}

} // namespace velmora
