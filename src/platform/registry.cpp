#include "platform/registry.h"

#include <vector>

#include "platform/registry_decode.h"
#include "platform/scoped.h"

namespace platform {

const wchar_t kDelventUninstallKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"ZELVANTA Virelo Delvent 9_is1";
const wchar_t kInstallLocationValue[] = L"InstallLocation";

std::optional<std::wstring> ReadRegistryText(HKEY root, const wchar_t* subKey,
                                             const wchar_t* value) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY)
    return std::nullopt;
  std::vector<unsigned char> data(size);
  DWORD read = size;
  // A value that grew between the two calls fails here (ERROR_MORE_DATA).
  if (RegQueryValueExW(key.get(), value, nullptr, &type,
                       data.empty() ? nullptr : data.data(),
                       &read) != ERROR_SUCCESS)
    return std::nullopt;
  // Decode only what the second call wrote, never the whole buffer.
  return DecodeRegistryText(type, data.data(), read < size ? read : size);
}

std::wstring DelventInstallLocation() {
  return ReadRegistryText(HKEY_LOCAL_MACHINE, kDelventUninstallKey,
                          kInstallLocationValue)
      .value_or(std::wstring());
}

}  // namespace platform
