// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A power-off that only counts: tests never reach the system's.
#include <QString>

#include <functional>
#include <vector>

#include "syncwindow/UPowerOff.h"

namespace velmora::test {

class FakePowerOff : public IPowerOff {
public:
    void PowerOff(TDone done) override {
        ++calls;
        if (whenCalled)
            whenCalled();
        done(failure);
    }
    int calls = 0;
    QString failure;                  // what the next requests answer; empty: taken
    std::function<void()> whenCalled; // looks at the program's state at the moment of the request
};

} // namespace velmora::test
