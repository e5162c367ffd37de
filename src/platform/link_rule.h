// Which reparse points are links. Portable: the values are the file
// system's own (FILE_ATTRIBUTE_REPARSE_POINT, the name-surrogate bit of a
// reparse tag).
#pragma once

namespace platform {

/// True when an entry with these attributes and reparse tag stands for
/// another name: a junction, a symbolic link, or any tag with the
/// name-surrogate bit. A reparse point whose tag is unknown (0) counts as
/// one. The tags file-system filters put on plain files and folders (the
/// placeholders of a synced cloud folder, deduplication, ...) do not: a
/// tool on a synced Desktop must still work.
inline bool IsLinkReparse(unsigned long attributes, unsigned long tag) {
  constexpr unsigned long kInvalidAttributes = 0xFFFFFFFFul;
  constexpr unsigned long kReparsePoint = 0x400;        // the attribute
  constexpr unsigned long kNameSurrogate = 0x20000000;  // bit of the tag
  if (attributes == kInvalidAttributes || !(attributes & kReparsePoint)) {
    return false;
  }
  return tag == 0 || (tag & kNameSurrogate) != 0;
}

/// True when a listed entry with these attributes and reparse tag is a
/// plain file: neither a folder nor a link (IsLinkReparse). A synced
/// cloud placeholder is one.
inline bool IsPlainFileListing(unsigned long attributes, unsigned long tag) {
  constexpr unsigned long kInvalidAttributes = 0xFFFFFFFFul;
  constexpr unsigned long kDirectory = 0x10;  // the attribute
  return attributes != kInvalidAttributes && !(attributes & kDirectory) &&
         !IsLinkReparse(attributes, tag);
}

}  // namespace platform
