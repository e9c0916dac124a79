// The data module and its update check.
#include "update/UDM.h"

#include "common/PublicFunctionUnit.h"

namespace velmora {
namespace {

std::function<bool(bool)>& CheckHook() {
    static std::function<bool(bool)> hook;
    return hook;
}

} // namespace

TDM::TDM(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DM"));
    if (RegistryInfo.CheckUpdate)
        CheckForUpdate(false);
}

TDM::~TDM() = default;

void TDM::CheckForUpdate(bool verbose) {
    if (CheckHook() && CheckHook()(verbose))
        quitRequested_ = true;
}

void TDM::SetCheckHookForTesting(std::function<bool(bool verbose)> hook) {
    CheckHook() = std::move(hook);
}

} // namespace velmora
