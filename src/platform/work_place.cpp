#include "platform/work_place.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/held_files.h"
#include "platform/source_rules.h"
#include "repair/repair.h"

namespace platform {
namespace {

using repair::FileError;

// The folder that holds the work folder of a run from the network.
std::wstring LocalToolFolder() {
  std::wstring base = EnvironmentValue(L"LOCALAPPDATA");
  // Only a full local path: a relative or network one would defeat the
  // purpose.
  if (base.size() < 3 || base[1] != L':' || base[2] != L'\\') {
    return std::wstring();
  }
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  return base + L"\\ZeduzazuFix";
}

}  // namespace

std::wstring EnvironmentValue(const std::wstring& name) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    // Too small: n is the size needed, terminating zero included.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

bool IsOnNetwork(const std::wstring& exePath) {
  if (IsUncPath(exePath)) return true;
  if (exePath.size() < 3 || exePath[1] != L':' || exePath[2] != L'\\') {
    return false;
  }
  const wchar_t root[] = {exePath[0], L':', L'\\', 0};
  return GetDriveTypeW(root) == DRIVE_REMOTE;
}

std::wstring ToolWorkFolder(const std::wstring& exePath) {
  if (!IsOnNetwork(exePath)) return repair::WorkFolder(exePath);
  const std::wstring local = LocalToolFolder();
  return local.empty() ? std::wstring() : local + L"\\Updates";
}

std::wstring PreparedToolWorkFolder(const std::wstring& exePath) {
  if (!IsOnNetwork(exePath)) return repair::WorkFolder(exePath);
  const std::wstring local = LocalToolFolder();
  if (local.empty()) return std::wstring();
  // The user's own profile, where every program of the user writes: a link
  // or junction put there would take an administrator's run elsewhere. The
  // plain folder is made and held while the tool runs, so that none can be
  // put in its place; Updates itself is then made and held by the run like
  // any work folder. When it cannot be held (a link is there), it is named
  // as the work folder itself: the run then refuses it, as it refuses a link
  // at any work folder, and says where.
  static std::unique_ptr<repair::Hold> held;
  if (!held && HoldFolder(local, false, &held) != FileError::None) return local;
  return local + L"\\Updates";
}

}  // namespace platform
