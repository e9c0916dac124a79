// SPDX-License-Identifier: GPL-3.0-or-later
// A second start for the single-instance test: claims the job list and exits with the outcome
// (0 first, 1 handed over, 2 busy). Usage: single_instance_probe <job list> <wait ms>
#include <QCoreApplication>

#include "app/USingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 64;
    velmora::TSingleInstance instance(QString::fromLocal8Bit(argv[1]));
    switch (instance.Claim(std::chrono::milliseconds(std::atoi(argv[2])))) {
    case velmora::TSingleInstance::TOutcome::First:
        return 0;
    case velmora::TSingleInstance::TOutcome::HandedOver:
        return 1;
    case velmora::TSingleInstance::TOutcome::Busy:
        return 2;
    }
    return 3;
}
