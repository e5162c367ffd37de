#include "platform/registry.h"

#include <vector>

#include "platform/registry_decode.h"
#include "platform/scoped.h"

namespace platform {

const wchar_t kDelventUninstallKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"ZELVANTA Virelo Delvent 9_is1";
const wchar_t kDelventPlainUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"ZELVANTA Virelo Delvent 9_is1";
const wchar_t kInstallLocationValue[] = L"InstallLocation";

namespace {

std::optional<std::wstring> ReadKeyText(HKEY key, const wchar_t* value) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY)
    return std::nullopt;
  std::vector<unsigned char> data(size);
  DWORD read = size;
  // A value that grew between the two calls fails here (ERROR_MORE_DATA).
  if (RegQueryValueExW(key, value, nullptr, &type,
                       data.empty() ? nullptr : data.data(),
                       &read) != ERROR_SUCCESS)
    return std::nullopt;
  // Decode only what the second call wrote, never the whole buffer.
  return DecodeRegistryText(type, data.data(), read < size ? read : size);
}

}  // namespace

std::optional<std::wstring> ReadRegistryText(HKEY root, const wchar_t* subKey,
                                             const wchar_t* value) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return std::nullopt;
  return ReadKeyText(key.get(), value);
}

std::wstring DelventInstallLocation() {
  // The installer's record as a 32-bit program on 64-bit Windows sees it
  // first. That path exists nowhere on 32-bit Windows, and an installer
  // that wrote the 64-bit view left the record outside it: then the plain
  // path, in the 32-bit view and then in the 64-bit one (32-bit Windows
  // ignores both flags).
  struct Place {
    const wchar_t* key;
    REGSAM view;
  };
  static const Place kPlaces[] = {
      {kDelventUninstallKey, 0},
      {kDelventPlainUninstallKey, KEY_WOW64_32KEY},
      {kDelventPlainUninstallKey, KEY_WOW64_64KEY},
  };
  for (const Place& place : kPlaces) {
    ScopedRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, place.key, 0, KEY_READ | place.view,
                      key.receive()) != ERROR_SUCCESS)
      continue;
    // The first record that opens is the one: its value missing or of
    // another type is a failure, not a reason to look elsewhere.
    return ReadKeyText(key.get(), kInstallLocationValue)
        .value_or(std::wstring());
  }
  return std::wstring();
}

}  // namespace platform
