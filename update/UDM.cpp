#include "update/UDM.h"

#include "app/PublicFunctionUnit.h"

namespace velmora {
namespace {

std::function<void(bool)>& CheckHook() {
    static std::function<void(bool)> hook;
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
    if (CheckHook())
        CheckHook()(verbose);
}

void TDM::SetCheckHookForTesting(std::function<void(bool verbose)> hook) {
    CheckHook() = std::move(hook);
}

} // namespace velmora
