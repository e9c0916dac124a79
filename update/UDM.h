// TDM, the data module: the update check at start-up and from the Help menu.
#pragma once
#include <QObject>

#include <functional>

namespace velmora {

// The data module: created once at start-up, it runs the quiet update check when the setting
// CheckUpdate is on, and offers the check with messages to the Help menu.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Asks the update server for a newer release; verbose also reports "no update" and failures.
    // A hook until the update check lands: it only asks the test hook.
    void CheckForUpdate(bool verbose);

    // True once the user accepted an update and the updater was started: the program ends.
    bool QuitRequested() const { return quitRequested_; }

    // Test seam: called with the verbose flag whenever a check runs; true stands for an update
    // the user accepted, after which the program ends.
    static void SetCheckHookForTesting(std::function<bool(bool verbose)> hook);

private:
    bool quitRequested_ = false;
};

} // namespace velmora
