#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"velmora-cli: list, analyse and synchronise Velmora jobs without windows"};
    app.require_subcommand(1);
    app.add_subcommand("list", "List the jobs of the job list");
    CLI11_PARSE(app, argc, argv);
    return 0;
}
