// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window's sides over SSH: opened for each run off the window's thread, with the kept
// password and an unknown host key asked on the window's thread.
#pragma once
#include <functional>
#include <memory>

#include "base/UResult.h"
#include "engine/UFarSides.h"

class QWidget;

namespace velmora {

class ISecretStore;
class TSshSide;
struct TSshAddress;
struct TSshSideOptions;

// One side over SSH as a run needs it: what the analysis scans, what the synchronisation writes
// (null where the side cannot be written), a word on its connection.
struct TOpenedSshSide {
    std::shared_ptr<ISideSource> Source;
    std::shared_ptr<IFarFolder> Folder;
    std::function<void()> KeepAlive;
};

// Connects one side, on a run's thread; OpenSshSide by default, a fake in tests.
using TSshSideOpener =
    std::function<TResult<TOpenedSshSide>(const TSshAddress& address, const TSshSideOptions& options)>;

// The side opened through OpenSshSide.
TResult<TOpenedSshSide> OpenSideOverSsh(const TSshAddress& address, const TSshSideOptions& options);

// The folder the synchronisation writes an opened side through; null while the side has none.
std::shared_ptr<IFarFolder> FarFolderOf(const std::shared_ptr<TSshSide>& side);

// The far sides of the window's runs: each side's address read from the job, its password (when
// one is kept under "velmora/<job>/<left|right>") and a new host key asked on `window`'s thread
// through the message box, the connection made on the run's thread. Cancel (the job's stop flag)
// ends any wait at once. The secret store is DefaultSecretStore() at each run.
TFarSidesOpener WindowFarSides(QWidget* window);

// The opener the windows' runs use from now on (tests); an empty function restores OpenSideOverSsh.
void SetSshSideOpenerForTesting(TSshSideOpener open);

} // namespace velmora
