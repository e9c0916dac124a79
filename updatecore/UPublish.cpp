// SPDX-License-Identifier: GPL-3.0-or-later
// The release side of updates: key pairs, and signed description files with their program files.
#include "updatecore/UPublish.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/UTrim.h"
#include "updatecore/UUpdateAddress.h"
#include "updatecore/UUpdateCrypto.h"
#include "updatecore/UUpdatePlan.h"

namespace fs = std::filesystem;

namespace velmora::update {
namespace {

// Prepares the server folder of a release and makes the key pair that signs it. PublishUpdate
// checks the request, collects the names, copies the files and only then lets DescribeUpdate
// measure and hash the copies, so the description matches what lies in the server folder. The
// signature is made over the same string that WriteText stores in binary mode, since one changed
// byte would make it invalid.
bool WriteText(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // A write error such as a full disk shows up at the flush; the destructor would close the
        // stream without reporting it.
        if (!out.flush())
            return false;
    }
    return ::chmod(path.c_str(), mode) == 0;
}

} // namespace

std::string DescribeUpdate(const std::string& version, const std::string& folderAddress,
                           const std::string& serverFolder, const std::vector<std::string>& names) {
    // Both sections grow in one pass. A first file "a.txt" of 5 bytes gives "File1=" with its full
    // address in "HTTP", and "a.txt=5 " with its hash in "SHA256". Each file must exist, because
    // this form of file_size throws.
    std::string http = "[HTTP]\n";
    std::string sums = "[SHA256]\n";
    int number = 1;
    for (const std::string& name : names) {
        const fs::path path = fs::path(serverFolder) / name;
        http += "File" + std::to_string(number++) + "=" + folderAddress + name + "\n";
        sums += name + "=" + std::to_string(fs::file_size(path)) + " " +
                FileSha256Hex(path.string()).value_or("") + "\n";
    }
    return "[Version]\nVer=" + version + "\n" + http + sums;
}

std::string PublishUpdate(const TPublishRequest& request) {
    if (request.version.empty())
        return "the version is empty";
    if (!IsAcceptedFolderAddress(request.folderAddress))
        return "the address must be https (or http://127.0.0.1) and end with \"/\": " + request.folderAddress;
    std::error_code ec;
    if (!fs::is_directory(request.filesFolder, ec))
        return "not a folder: " + request.filesFolder;
    std::vector<std::string> names;
    // With `ec` the iterator reports errors instead of throwing; an error ends the loop and is
    // told apart from a normal end below.
    for (auto it = fs::recursive_directory_iterator(request.filesFolder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // is_regular_file follows links, so a link to a file needs the second test to be left out.
        if (!it->is_regular_file() || it->is_symlink())
            continue;
        const std::string name = fs::relative(it->path(), request.filesFolder).generic_string();
        // Beyond unsafe paths, this refuses names that Update.ini cannot carry: "=" would split
        // the name, a leading ";" or "[" would be read as a comment or section, and outer blanks
        // would be trimmed. Nothing has been written to outFolder yet.
        if (!IsSafeFileName(name) || name.find('=') != std::string::npos || name.front() == ';' ||
            name.front() == '[' || name != std::string(TrimBlanks(name)))
            return "a file name the updater would refuse: " + name;
        names.push_back(name);
    }
    if (ec)
        return "cannot list " + request.filesFolder + ": " + ec.message();
    if (names.empty())
        return "no files in " + request.filesFolder;
    // Directory order is unspecified; sorting gives the same files the same numbering each time.
    std::sort(names.begin(), names.end());

    fs::create_directories(request.outFolder, ec);
    for (const std::string& name : names) {
        const fs::path to = fs::path(request.outFolder) / name;
        fs::create_directories(to.parent_path(), ec);
        if (ec || !fs::copy_file(fs::path(request.filesFolder) / name, to,
                                 fs::copy_options::overwrite_existing, ec))
            return "cannot copy " + name + ": " + ec.message();
    }
    const std::string ini = DescribeUpdate(request.version, request.folderAddress, request.outFolder, names);
    const auto signature = SignDetached(ini, request.secretKey);
    if (!signature)
        return "the secret key is not a base64 Ed25519 secret key";
    if (!WriteText(fs::path(request.outFolder) / "Update.ini", ini) ||
        !WriteText(fs::path(request.outFolder) / "Update.ini.sig", *signature + "\n"))
        return "cannot write the description into " + request.outFolder;
    return {};
}

std::string WriteKeyPair(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path secret = fs::path(folder) / "update-key.secret";
    // An existing secret is never overwritten: programs built with its public key would reject
    // updates signed with another one.
    if (fs::exists(secret, ec))
        return "a key pair is there already: " + secret.string();
    const TKeyPair pair = MakeKeyPair();
    // The secret file is made owner-only before the key goes into it.
    if (!WriteText(secret, "", 0600) || !WriteText(secret, pair.secretKey + "\n", 0600) ||
        !WriteText(fs::path(folder) / "update-key.public", pair.publicKey + "\n"))
        return "cannot write the key pair into " + folder;
    return {};
}

} // namespace velmora::update
