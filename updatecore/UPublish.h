// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Publishing an update: the program files copied into a server folder with a signed "Update.ini".
#include <string>
#include <vector>

namespace velmora::update {

struct TPublishRequest {
    std::string filesFolder;   // the program files of the release
    std::string version;       // "Ver" of section "Version"
    std::string folderAddress; // where the server folder will be served, ending with "/"
    std::string secretKey;     // base64 Ed25519 secret key
    std::string outFolder;     // the server folder to write
};

// Writes the files, "Update.ini" (sections "Version", "HTTP", "SHA256") and "Update.ini.sig"
// into outFolder. Returns an empty text on success, else what went wrong.
std::string PublishUpdate(const TPublishRequest& request);

// The text of "Update.ini" for files already copied into a server folder (names in order).
std::string DescribeUpdate(const std::string& version, const std::string& folderAddress,
                           const std::string& serverFolder, const std::vector<std::string>& names);

// Writes a new key pair into folder as "update-key.public" and "update-key.secret" (owner-only).
std::string WriteKeyPair(const std::string& folder);

} // namespace velmora::update
