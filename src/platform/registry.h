// Reading a text value from the registry, as the window's folder lookup does.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace platform {

/// The uninstall key of Delvent's installer, below HKEY_LOCAL_MACHINE, as
/// a 32-bit program on 64-bit Windows finds it.
extern const wchar_t kDelventUninstallKey[];
/// The same key's plain path, without WOW6432Node.
extern const wchar_t kDelventPlainUninstallKey[];
/// The value naming Delvent's install folder.
extern const wchar_t kInstallLocationValue[];

/// The text of `value` under `root`\`subKey`, opened with KEY_READ and no
/// registry-view flag; REG_SZ, REG_EXPAND_SZ (unexpanded) and REG_BINARY
/// (as UTF-16) count, without terminating zeros. Nothing on any failure.
/// The key is closed on every path.
std::optional<std::wstring> ReadRegistryText(HKEY root, const wchar_t* subKey,
                                             const wchar_t* value);

/// Delvent's install folder from its uninstall record; "" on any failure.
/// The record is kDelventUninstallKey; only when that cannot be opened,
/// kDelventPlainUninstallKey in the 32-bit registry view, then in the
/// 64-bit view. The first key that opens decides.
std::wstring DelventInstallLocation();

}  // namespace platform
