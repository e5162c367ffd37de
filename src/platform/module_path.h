#pragma once

#include <windows.h>

#include <string>

namespace platform {

/// The full path of `module` (nullptr: the running executable), read with a
/// growing buffer so long paths are not cut; "" on failure.
std::wstring ModuleFilePath(HMODULE module = nullptr);

}  // namespace platform
