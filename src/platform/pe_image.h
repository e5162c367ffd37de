// Is a file a Windows program? The PE header rules, portable so that they
// are tested natively; the Win32 side reads the bytes through a held handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

/// Reads exactly `size` bytes at `offset` into `buffer`; false when the
/// source cannot (also when fewer bytes are there).
using ReadBytesAt =
    std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

/// True only for a valid PE image of an executable program: "MZ", an
/// e_lfanew at or after the DOS header whose headers lie inside the file,
/// "PE\0\0", a known machine, at least one section, IMAGE_FILE_EXECUTABLE_IMAGE
/// set and IMAGE_FILE_DLL clear, an optional header of magic 0x10b or 0x20b at
/// least as long as that format's fixed fields and its data directories,
/// and a section table inside the file. A DLL, a cabinet, an object file or
/// anything cut short is not a program.
bool IsExecutableImage(const ReadBytesAt& read);

}  // namespace platform

namespace platform {

/// What a program's version resource says, as far as the checks use it.
struct VersionResource {
  bool hasFixed = false;             ///< a VS_FIXEDFILEINFO was found
  std::uint16_t fileVersion[4] = {};  ///< its file version, major first
  /// The first string table's OriginalFilename (UTF-16 code units; empty
  /// when no table names one).
  std::u16string originalName;
};

/// Reads the first RT_VERSION resource of the PE image that `read` reads
/// (the first name, the first language). False when the image has none
/// or it cannot be read whole; a resource that parses only partly gives
/// what could be read.
bool ReadVersionResource(const ReadBytesAt& read, VersionResource* out);

/// Parses a VS_VERSIONINFO block of `size` bytes (as stored in the
/// resource). Never reads outside it.
void ParseVersionInfo(const unsigned char* data, std::size_t size,
                      VersionResource* out);

}  // namespace platform
