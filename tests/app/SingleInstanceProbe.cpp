// SPDX-License-Identifier: GPL-3.0-or-later
// A second start for the single-instance test: claims the job list and exits with the outcome
// (0 first, 1 handed over, 2 busy). Usage: single_instance_probe <job list> <wait ms> [-Scan]
// It writes "asking" on its output as it starts to claim, so that the test knows when.
#include <QCoreApplication>

#include <cstdio>
#include <string_view>

#include "app/USingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 64;
    velmora::TSingleInstance instance(QString::fromLocal8Bit(argv[1]));
    const auto wish = argc == 4 && std::string_view(argv[3]) == "-Scan"
                          ? velmora::TSingleInstance::TWish::RunStartTriggers
                          : velmora::TSingleInstance::TWish::Show;
    std::fputs("asking\n", stdout);
    std::fflush(stdout);
    switch (instance.Claim(wish, std::chrono::milliseconds(std::atoi(argv[2])))) {
    case velmora::TSingleInstance::TOutcome::First:
        return 0;
    case velmora::TSingleInstance::TOutcome::HandedOver:
        return 1;
    case velmora::TSingleInstance::TOutcome::Busy:
        return 2;
    }
    return 3;
}
