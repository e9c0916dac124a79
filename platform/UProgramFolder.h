// The program's folder: the folder of the running executable.
#pragma once
#include <string>

namespace velmora {

// The folder of the running executable, with its trailing "/"; empty when it cannot be found.
std::string ProgramFolder();

} // namespace velmora
