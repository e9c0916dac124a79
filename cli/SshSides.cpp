// SPDX-License-Identifier: GPL-3.0-or-later
// The sides of a command's job that are folders over SSH: their options, their connections.
#include "cli/SshSides.h"

#include <strings.h>

#include <chrono>
#include <thread>

#include "cli/CliCommon.h"
#include "engine/URootLock.h"
#include "remote/USshSide.h"

namespace velmora::cli {

// Turns a command's SSH options into open connections and locked far folders. AddSshOptions binds
// the options to a TSshChoice that must live until parsing is over, since the parser writes into
// it by reference. MarkSshSides must run before OpenSshSides, which skips a side whose DeviceType
// is not 3. OpenSshSides fills the sources for the analysis and, on request, the far folders that
// LockFarSides then takes for the run.
void AddSshOptions(CLI::App& command, TSshChoice& choice) {
    command.add_flag("--accept-new-host-key", choice.AcceptNewHostKey,
                     "an SSH side's host key that known_hosts does not hold yet is accepted and added there");
    command
        .add_option("--ssh-folder", choice.SshFolder,
                    "the folder holding the SSH config, known_hosts and keys, instead of ~/.ssh")
        ->type_name("DIR");
    command
        .add_option("--ssh-helper", choice.Helper,
                    "velmora-cli's absolute path on the far machine (else its PATH, then ~/.local/bin there)")
        ->type_name("PATH");
    command.add_flag("--ssh-sftp", choice.Sftp,
                     "reach SSH sides over plain SFTP, without starting velmora-cli on the far machine");
}

bool IsSshFolder(const std::string& folder) {
    return ::strncasecmp(folder.c_str(), "ssh://", 6) == 0;
}

bool MarkSshSides(TSyncTask& job) {
    bool any = false;
    // The loop goes over pointers so that the mark lands in the job itself, and it does not stop
    // at the first hit, because both sides may need it. Another side keeps the DeviceType it came
    // with.
    for (auto* side : {&job.LFolder, &job.RFolder}) {
        if (IsSshFolder(side->FolerAllName)) {
            side->DeviceType = 3;
            any = true;
        }
    }
    return any;
}

bool OpenSshSides(const TSyncTask& job, const TSshChoice& choice, TSideSources& sources, std::ostream& err,
                  TFarSides* far) {
    bool ok = true;
    for (const auto* side : {&job.LFolder, &job.RFolder}) {
        if (side->DeviceType != 3 || !IsSshFolder(side->FolerAllName))
            continue;
        TResult<TSshAddress> address = TSshAddress::Parse(side->FolerAllName);
        if (!address) {
            err << EscapeForText(side->FolerAllName) << ": " << EscapeForText(address.Error().Message())
                << '\n';
            // A failure is remembered and the loop goes on, so one run reports the trouble of both
            // sides. A side that did open stays in sources even though the result is then false.
            ok = false;
            continue;
        }
        TSshSideOptions options;
        options.SshFolder = choice.SshFolder;
        options.HelperCommand = choice.Helper;
        options.ForceSftp = choice.Sftp;
        // This is the address of the job's own flag, so a cancel set later can be seen through it;
        // the job has to outlive its use.
        options.Cancel = &job.Cancelled;
        // The callback answers yes to a new key without asking and leaves a line about it. It
        // holds err by reference, so the stream must exist whenever the callback runs.
        if (choice.AcceptNewHostKey)
            options.HostKeyQuestion = [&err](const std::string& host, const std::string& fingerprint) {
                err << "The host key of " << EscapeForText(host) << " (" << fingerprint
                    << ") is new: accepted and added to known_hosts\n";
                return true;
            };
        TResult<std::shared_ptr<TSshSide>> opened = OpenSshSide(*address, options);
        if (!opened) {
            err << EscapeForText(opened.Error().Message()) << '\n';
            ok = false;
            continue;
        }
        std::shared_ptr<TSshSide> sshSide = std::move(opened).Value();
        // The folder is fetched before the move below, which leaves sshSide empty. Comparing
        // addresses tells left from right even when both sides hold the same text.
        if (far)
            (side == &job.LFolder ? far->Left : far->Right) = sshSide->Folder();
        (side == &job.LFolder ? sources.Left : sources.Right) = std::move(sshSide);
    }
    return ok;
}

bool LockFarSides(const TFarSides& far, const std::atomic<bool>& cancelled, IEngineEvents& events,
                  std::ostream& err) {
    for (IFarFolder* folder : {far.Left.get(), far.Right.get()}) {
        if (!folder)
            continue;
        // Kept for each folder, so a wait on both sides is announced once for each of them, not
        // once per poll.
        bool told = false;
        for (;;) {
            const TStatus locked = folder->Lock();
            if (locked)
                break;
            // These two codes mean that the lock is held elsewhere and worth another try. Another
            // error would not go away by waiting, so it ends the run.
            if (locked.Errno() != EWOULDBLOCK && locked.Errno() != EBUSY) {
                err << EscapeForText(folder->Where()) << ": the folder cannot be locked for this run ("
                    << EscapeForText(locked.Error().Message()) << ")\n";
                return false;
            }
            if (!told) {
                events.WaitingForRoot(folder->Where());
                told = true;
            }
            // Tested only after a failed try, so a free lock is taken even when the flag is
            // already set. No line goes to err here: RunSync reads the same flag to tell an
            // interruption from a failed lock.
            if (cancelled.load())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(TRootLocks::kPollMilliseconds));
        }
    }
    return true;
}

} // namespace velmora::cli
