// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture of the layer check: an engine header with includes it allows and two it refuses.
#pragma once

#include <nlohmann/json.hpp>

#include "../app/UStartup.h"
#include "engine/UFileSync.h"
#include "jobs/UTSyncTask.h"
#include "mainwindow/UQuillfenFom.h"
