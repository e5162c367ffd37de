#include "platform/module_path.h"

#include <vector>

namespace platform {

std::wstring ModuleFilePath(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = GetModuleFileNameW(module, buffer.data(), size);
    if (n == 0) return std::wstring();
    // A full buffer means the path may have been cut: try a larger one.
    if (n < size) return std::wstring(buffer.data(), n);
    if (size >= 32768) return std::wstring();
    buffer.resize(size * 2);
  }
}

}  // namespace platform
