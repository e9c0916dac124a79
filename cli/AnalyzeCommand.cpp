// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli analyze: a job's or two folders' analysis, as lines and rows (text or JSON).
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "base/UJsonText.h"
#include "cli/Commands.h"
#include "cli/PlanCommand.h"
#include "cli/SshSides.h"
#include "engine/URowBuilder.h"

namespace velmora::cli {

namespace {

// Runs one analysis and prints the rows it made. AddAnalyzeCommand binds the command line to a
// shared set of options; once parsing is done, its callback checks the job choice and calls
// RunAnalyze, which picks the job, opens its SSH sides if it has them, and runs the analysis under
// an interrupt guard. Only then are the plan file and the output written, from the same row tree.
// How the run ended goes back to the caller through exitStatus.
struct TAnalyzeOptions {
    TJobChoice Choice;
    bool All = false;
    std::string Format = "text";
    std::string SavePlan; // the plan file to write, if any
    // Ad hoc jobs, as sync takes them; a job of the list follows its own IsDeleteFile and Conflicts.
    bool PropagateDeletions = false;
    int Conflicts = 0;
    TSshChoice Ssh;
};

// Flattens the tree depth first: a folder's row comes right before those of its children, and
// nesting shows only in the path. The node passed in gets no row itself, so the root is left out.
void AddJsonRows(const TItemNode& node, nlohmann::ordered_json& rows) {
    for (const auto& child : node.children) {
        const TItemData& d = child->data;
        nlohmann::ordered_json row;
        AddJsonPath(row, "path", RowPath(*child));
        row["folder"] = IsFolderRow(d);
        row["code"] = d.Code;
        row["direction"] = d.Direction;
        if (d.Choice != 0)
            row["choice"] = d.Choice; // what the job's settings chose (TRowChoice)
        rows.push_back(std::move(row));
        AddJsonRows(*child, rows);
    }
}

void PrintTextRows(const TItemNode& node) {
    for (const auto& child : node.children) {
        const TItemData& d = child->data;
        // A folder keeps the three columns with dashes for code and direction; the trailing slash
        // tells it from a file.
        if (IsFolderRow(d))
            std::cout << "- - " << EscapeForText(RowPath(*child)) << "/\n";
        else
            std::cout << d.Code << ' ' << d.Direction << ' ' << EscapeForText(RowPath(*child)) << '\n';
        PrintTextRows(*child);
    }
}

int RunAnalyze(const TGlobalOptions& global, const TAnalyzeOptions& options) {
    std::shared_ptr<TSyncTask> job = ChooseJob(global, options.Choice, std::cerr);
    if (!job)
        return kExitUsage;
    // An empty Job means an ad hoc job, as in ChooseJob. MakeAdHocJob does not take these two
    // settings, so they are set here, before the run starts.
    if (options.Choice.Job.empty()) {
        job->IsDeleteFile = options.PropagateDeletions ? 1 : 0;
        job->Conflicts = options.Conflicts;
    }
    TSideSources sources;
    if (MarkSshSides(*job) && !OpenSshSides(*job, options.Ssh, sources, std::cerr))
        return kExitFolders;
    // The log lines go out while the worker runs; JSON collects everything first.
    std::ostringstream silent;
    const bool json = options.Format == "json";
    // With JSON, standard output must hold one document only, so the log lines go into a stream
    // nobody prints. Errors still reach stderr.
    TConsoleEvents events(json ? static_cast<std::ostream&>(silent) : std::cout, std::cerr);
    // An interrupted run shows the rows made so far.
    TCliRun run(job, events, options.All ? ViewAll : ViewChanges, false, json ? nullptr : &std::cout,
                std::cerr, false, sources);
    {
        // The guard covers the analysis only. Interrupted() keeps its answer after the guard is
        // gone, and the code below relies on that.
        TInterruptGuard guard(*job);
        run.Analyze(false);
    }
    const TAnalysisOutcome& outcome = run.Analysis();
    // These ends return before the Roots pointers are followed below. A cancelled analysis goes
    // on, to print the rows it has.
    if (run.Refused() || outcome.End == TAnalysisEnd::Unreachable)
        return kExitFolders;
    if (outcome.End == TAnalysisEnd::Failed)
        return kExitSomeFailed;

    const TFileAttri& result = *outcome.Roots.Result;
    const TItemNode& root = run.Rows();
    const bool finished = outcome.End != TAnalysisEnd::Cancelled && !TInterruptGuard::Interrupted();
    // Without --save-plan this counts as saved, so it cannot turn the exit status into a failure.
    const bool planSaved =
        options.SavePlan.empty() ||
        SaveAnalysisPlan(options.SavePlan, root, *job, options.Choice, finished,
                         outcome.Roots.Left->FileCount, outcome.Roots.Right->FileCount, std::cerr);

    if (json) {
        nlohmann::ordered_json doc;
        // The cast widens the left count before the addition, so the sum is not made in a narrower
        // type.
        doc["filesTotal"] =
            static_cast<std::int64_t>(outcome.Roots.Left->FileCount) + outcome.Roots.Right->FileCount;
        doc["fileCount"] = result.FileCount;
        doc["leftChanges"] = result.LeftChanges;
        doc["rightChanges"] = result.RightChanges;
        // Created as an array up front, so that a run without unreadable folders gives [] and not
        // null.
        doc["unreadable"] = nlohmann::ordered_json::array();
        for (const TUnreadableFolder& folder : outcome.Unreadable) {
            nlohmann::ordered_json entry;
            AddJsonPath(entry, "path", folder.Path);
            entry["reason"] = folder.Message();
            doc["unreadable"].push_back(std::move(entry));
        }
        doc["rows"] = nlohmann::ordered_json::array();
        AddJsonRows(root, doc["rows"]);
        // With the replace handler, a path that is not valid UTF-8 gets replacement characters;
        // the default handler would throw. AddJsonPath has kept the exact bytes beside it.
        std::cout << EscapeJsonControls(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
                  << '\n';
    } else {
        std::cout << "All(" << result.FileCount << ")\n"
                  << "Changes(" << result.LeftChanges + result.RightChanges << ")\n";
        PrintTextRows(root);
    }
    std::cout.flush();
    // An interruption takes precedence over unreadable folders and an unsaved plan.
    if (outcome.End == TAnalysisEnd::Cancelled || TInterruptGuard::Interrupted())
        return kExitInterrupted;
    return outcome.Unreadable.empty() && planSaved ? kExitDone : kExitSomeFailed;
}

} // namespace

// Parsing writes into the options after this function has returned, so the callback shares their
// ownership. The global options and exitStatus are held by reference and must outlive the parsing.
void AddAnalyzeCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus) {
    auto o = std::make_shared<TAnalyzeOptions>();
    CLI::App* analyze = app.add_subcommand(
        "analyze", "Analyse a job (by name or index) or two folders, and print the rows of the Changes view");
    AddJobOptions(*analyze, o->Choice);
    AddSshOptions(*analyze, o->Ssh);
    analyze->add_flag("--all", o->All, "the All view instead of the Changes view");
    analyze->add_option("--format", o->Format, "text or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    CLI::Option* deletions = analyze->add_flag(
        "--propagate-deletions", o->PropagateDeletions,
        "a file deleted on one side since the last run is to be moved into __Save__ on the other side");
    // Tied to --left and barred with JOB, because RunAnalyze applies it to ad hoc jobs only. The
    // lookup by name needs AddJobOptions to have run first.
    deletions->needs(analyze->get_option("--left"));
    analyze->get_option("JOB")->excludes(deletions);
    CLI::Option* conflicts =
        analyze
            ->add_option("--conflicts", o->Conflicts,
                         "what a file changed on both sides since the last run becomes: skip (the default), "
                         "newer, left, right (that side's version wins) or keep-both")
            ->transform(CLI::CheckedTransformer(std::map<std::string, int>{
                {"skip", 0}, {"newer", 1}, {"left", 2}, {"right", 3}, {"keep-both", 4}}))
            ->type_name("CHOICE");
    conflicts->needs(analyze->get_option("--left"));
    analyze->get_option("JOB")->excludes(conflicts);
    analyze
        ->add_option("--save-plan", o->SavePlan,
                     "also write the rows of the view, their actions and the files as the analysis saw "
                     "them to FILE (JSON), for a later sync --plan FILE")
        ->type_name("FILE");
    analyze->callback([&options, &exitStatus, o, analyze] {
        CheckJobChoice(*analyze);
        exitStatus = RunAnalyze(options, *o);
    });
}

} // namespace velmora::cli
