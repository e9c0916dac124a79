// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-release: makes the update key pair and publishes a signed update folder.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "updatecore/UPublish.h"

// Does one of two jobs per call, making a key pair or publishing an update folder. The command
// line is parsed straight into local strings and the publish request, then the chosen subcommand's
// function does the work and reports failure as a non-empty text. That text goes to stderr with
// exit code 1; an empty one means success.
int main(int argc, char** argv) {
    CLI::App app("Velmora's release tool: sign and publish updates");
    // Exactly one subcommand is accepted, so when keygen was not parsed, publish was.
    app.require_subcommand(1);

    std::string keyFolder;
    CLI::App* keygen =
        app.add_subcommand("keygen", "make a key pair: update-key.public and update-key.secret");
    keygen->add_option("DIR", keyFolder, "folder for the two key files")->required();

    velmora::update::TPublishRequest request;
    std::string keyFile;
    CLI::App* publish =
        app.add_subcommand("publish", "write a server folder with the files and a signed Update.ini");
    publish->add_option("--files", request.filesFolder, "folder of the program files of the release")
        ->required();
    publish->add_option("--version", request.version, "the release's version")->required();
    publish->add_option("--address", request.folderAddress, "the address the server folder is served at")
        ->required();
    publish->add_option("--key", keyFile, "the secret key file (update-key.secret)")->required();
    publish->add_option("--out", request.outFolder, "the server folder to write")->required();

    // Returns from main on a bad command line or a help request, before any key or folder is
    // touched.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    if (keygen->parsed()) {
        error = velmora::update::WriteKeyPair(keyFolder);
    } else {
        std::ifstream in(keyFile);
        std::ostringstream key;
        key << in.rdbuf();
        // A key file that did not open sets the error, and PublishUpdate is then not called.
        if (!in)
            error = "cannot read the key file " + keyFile;
        request.secretKey = key.str();
        if (error.empty())
            error = velmora::update::PublishUpdate(request);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "velmora-release: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
