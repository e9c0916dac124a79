// SPDX-License-Identifier: GPL-3.0-or-later
// TFolderSource: one side of a job, as the job list file stores it.
#pragma once
#include <cstdint>
#include <string>

namespace velmora {

// One side of a job. Field names are the keys of the job list file, letter for letter.
class TFolderSource {
public:
    std::int32_t DeviceType = 0; // 1: a local folder, the only kind acted on; 0: not yet chosen
    std::string FolerAllName;    // full path of the folder
    std::int32_t validate = 0;
    std::string UserName;
    std::string PWD; // carried only: never shown, logged or used
    std::int32_t ActiveMode = 0;
    std::int32_t FactTime = 0;
    std::string PrivateKey; // carried only: never shown, logged or used

    bool operator==(const TFolderSource&) const = default;
};

} // namespace velmora
