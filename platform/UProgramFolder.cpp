// The program's folder from /proc/self/exe.
#include "platform/UProgramFolder.h"

#include <filesystem>
#include <system_error>

namespace velmora {

std::string ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    auto folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace velmora
