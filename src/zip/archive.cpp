#include "zip/archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "zip/entry_names.h"

namespace zip {
namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// A data descriptor: signature (optional), CRC-32, two sizes of 4 or 8.
constexpr size_t kMinDescriptorSize = 12;
constexpr size_t kMaxDescriptorSize = 24;
// A directory larger than this is refused rather than held in memory.
constexpr uint64_t kMaxDirectorySize = 64u << 20;
// Deflate cannot expand a stream by more than about 1032:1.
constexpr uint64_t kMaxDeflateRatio = 1032;

uint16_t Get16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const unsigned char* p) {
  return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// True when [offset, offset + size) lies inside [0, limit).
bool Fits(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

// Applies the ZIP64 extended information field: it holds, in this order,
// only those values whose 32-bit (16-bit) field is all ones.
bool ApplyZip64Extra(const unsigned char* extra, size_t size, Entry* e,
                     bool needUncompressed, bool needCompressed,
                     bool needOffset, uint32_t* disk, bool needDisk) {
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint16_t id = Get16(extra + pos);
    const uint16_t len = Get16(extra + pos + 2);
    if (len > size - pos - 4) return false;
    const unsigned char* field = extra + pos + 4;
    if (id == 0x0001) {
      size_t at = 0;
      auto take64 = [&](uint64_t* value) {
        if (at + 8 > len) return false;
        *value = Get64(field + at);
        at += 8;
        return true;
      };
      if (needUncompressed && !take64(&e->uncompressedSize)) return false;
      if (needCompressed && !take64(&e->compressedSize)) return false;
      if (needOffset && !take64(&e->localHeaderOffset)) return false;
      if (needDisk) {
        if (at + 4 > len) return false;
        *disk = Get32(field + at);
      }
      return true;
    }
    pos += 4 + len;
  }
  // The 32-bit fields said "see ZIP64" but there is no ZIP64 field.
  return !(needUncompressed || needCompressed || needOffset || needDisk);
}

// Whether the four bytes at `offset` are `signature`.
bool SignatureAt(ByteSource& source, uint64_t offset, uint32_t signature) {
  unsigned char bytes[4];
  return Fits(offset, sizeof bytes, source.Size()) &&
         source.ReadAt(offset, bytes, sizeof bytes) &&
         Get32(bytes) == signature;
}

// Whether the directory that a plain end record at `endOffset` describes
// takes in any of the `size` bytes at `offset`. The directory lies where
// the record says or, in an archive with bytes put in front of it, right
// before the record.
bool PlainDirectoryOverlaps(ByteSource& source, uint64_t directoryOffset,
                            uint64_t directorySize, uint64_t endOffset,
                            uint64_t offset, uint64_t size) {
  uint64_t start = directoryOffset;
  if (directorySize != 0 && directorySize <= endOffset &&
      !SignatureAt(source, directoryOffset, kCentralHeaderSig) &&
      SignatureAt(source, endOffset - directorySize, kCentralHeaderSig))
    start = endOffset - directorySize;
  return directorySize != 0 && start < offset + size &&
         (offset < start || offset - start < directorySize);
}

// Whether the `size` bytes of a data descriptor agree with the directory's
// CRC-32 and sizes. Writers differ in whether it starts with a signature
// and whether its sizes take 8 bytes (ZIP64): it agrees when one of those
// forms, read from the bytes there, holds the directory's values.
bool DescriptorAgrees(const unsigned char* d, size_t size, const Entry& e) {
  for (size_t start : {size_t{0}, size_t{4}}) {
    if (start != 0 && Get32(d) != kDescriptorSig) continue;
    for (size_t width : {size_t{4}, size_t{8}}) {
      if (size < start + 4 + 2 * width) continue;
      const unsigned char* p = d + start;
      const uint64_t compressed = width == 4 ? Get32(p + 4) : Get64(p + 4);
      const uint64_t uncompressed = width == 4 ? Get32(p + 8) : Get64(p + 12);
      if (Get32(p) == e.crc32 && compressed == e.compressedSize &&
          uncompressed == e.uncompressedSize)
        return true;
    }
  }
  return false;
}

}  // namespace

bool Entry::IsFolder() const {
  if (!rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\'))
    return true;
  // MS-DOS folder attribute, for writers that do not end the name with "/".
  return (externalAttributes & 0x10) && uncompressedSize == 0;
}

bool ReadDirectory(ByteSource& source, Directory* directory,
                   std::string* reason) {
  directory->entries.clear();
  directory->comment.clear();
  const uint64_t fileSize = source.Size();
  if (fileSize < kEndSize) {
    *reason = "the file is too short to be a Zip archive";
    return false;
  }

  // The end record is the last thing in the file, followed only by the
  // archive comment (at most 65535 bytes).
  const size_t tailSize =
      static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + 0xFFFF));
  std::vector<unsigned char> tail(tailSize);
  const uint64_t tailStart = fileSize - tailSize;
  if (!source.ReadAt(tailStart, tail.data(), tailSize)) {
    *reason = "the file cannot be read";
    return false;
  }
  size_t endAt = SIZE_MAX;
  for (size_t i = tailSize - kEndSize + 1; i-- > 0;) {
    if (Get32(&tail[i]) == kEndSig &&
        i + kEndSize + Get16(&tail[i + 20]) <= tailSize) {
      endAt = i;
      break;
    }
  }
  if (endAt == SIZE_MAX) {
    *reason = "no end of central directory record was found";
    return false;
  }
  const unsigned char* end = &tail[endAt];
  const uint64_t endOffset = tailStart + endAt;
  directory->comment.assign(reinterpret_cast<const char*>(end + kEndSize),
                            Get16(end + 20));
  uint32_t diskNumber = Get16(end + 4);
  uint32_t directoryDisk = Get16(end + 6);
  uint64_t entriesOnDisk = Get16(end + 8);
  uint64_t entryCount = Get16(end + 10);
  uint64_t directorySize = Get32(end + 12);
  uint64_t directoryOffset = Get32(end + 16);
  uint64_t directoryLimit = endOffset;
  // All ones in a field: the true value is in the ZIP64 end record.
  const bool zip64Marked = diskNumber == 0xFFFF || directoryDisk == 0xFFFF ||
                           entriesOnDisk == 0xFFFF || entryCount == 0xFFFF ||
                           directorySize == 0xFFFFFFFF ||
                           directoryOffset == 0xFFFFFFFF;
  bool zip64 = false;
  uint64_t recordShift = 0;

  // A ZIP64 locator sits right before the end record. Its signature alone
  // proves nothing: those 20 bytes may be the directory's last ones (a
  // comment or a name that happens to start with it). So it is read only
  // when the end record points to the ZIP64 record, or when it lies
  // outside the directory that the end record describes.
  if (endOffset >= kZip64LocatorSize) {
    const uint64_t locatorOffset = endOffset - kZip64LocatorSize;
    unsigned char locator[kZip64LocatorSize];
    if (!source.ReadAt(locatorOffset, locator, sizeof locator)) {
      *reason = "the file cannot be read";
      return false;
    }
    if (Get32(locator) == kZip64LocatorSig &&
        (zip64Marked || !PlainDirectoryOverlaps(
                            source, directoryOffset, directorySize, endOffset,
                            locatorOffset, kZip64LocatorSize))) {
      const uint64_t recordOffset = Get64(locator + 8);
      if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) {
        *reason = "archives split over several disks are not supported";
        return false;
      }
      // Where the locator says; in an archive with bytes put in front of
      // it, that many bytes later: right before the locator.
      uint64_t recordAt = recordOffset;
      if (!Fits(recordOffset, kZip64EndSize, locatorOffset) ||
          !SignatureAt(source, recordOffset, kZip64EndSig)) {
        recordAt = locatorOffset - kZip64EndSize;
        if (locatorOffset < kZip64EndSize || recordAt <= recordOffset ||
            !SignatureAt(source, recordAt, kZip64EndSig)) {
          *reason = "the ZIP64 end of central directory record is missing";
          return false;
        }
        recordShift = recordAt - recordOffset;
      }
      unsigned char record[kZip64EndSize];
      if (!source.ReadAt(recordAt, record, sizeof record)) {
        *reason = "the file cannot be read";
        return false;
      }
      diskNumber = Get32(record + 16);
      directoryDisk = Get32(record + 20);
      entriesOnDisk = Get64(record + 24);
      entryCount = Get64(record + 32);
      directorySize = Get64(record + 40);
      directoryOffset = Get64(record + 48);
      directoryLimit = recordAt;
      zip64 = true;
    }
  }
  if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != entryCount) {
    *reason = "archives split over several disks are not supported";
    return false;
  }

  // An archive with bytes put in front of it whose offsets were left as
  // they were: its directory is not where the end record says but that
  // many bytes later, right before the record that follows it. The same
  // shift then applies to every offset in the archive.
  uint64_t shift = 0;
  if (entryCount != 0 &&
      !(Fits(directoryOffset, directorySize, directoryLimit) &&
        SignatureAt(source, directoryOffset, kCentralHeaderSig)) &&
      directorySize <= directoryLimit &&
      directoryLimit - directorySize > directoryOffset &&
      SignatureAt(source, directoryLimit - directorySize, kCentralHeaderSig))
    shift = directoryLimit - directorySize - directoryOffset;
  // Without entries only the ZIP64 record tells the shift.
  if (zip64 && entryCount == 0) shift = recordShift;
  if (zip64 && recordShift != shift) {
    *reason = "the archive's offsets do not agree with each other";
    return false;
  }
  directoryOffset += shift;
  if (!Fits(directoryOffset, directorySize, directoryLimit)) {
    *reason = "the central directory lies outside the file";
    return false;
  }
  if (directorySize > kMaxDirectorySize ||
      entryCount > directorySize / kCentralHeaderSize) {
    *reason = "the central directory's size does not fit its entry count";
    return false;
  }

  std::vector<unsigned char> cd(static_cast<size_t>(directorySize));
  if (!source.ReadAt(directoryOffset, cd.data(), cd.size())) {
    *reason = "the central directory cannot be read";
    return false;
  }
  directory->entries.reserve(static_cast<size_t>(entryCount));
  size_t pos = 0;
  for (uint64_t n = 0; n < entryCount; ++n) {
    if (cd.size() - pos < kCentralHeaderSize ||
        Get32(&cd[pos]) != kCentralHeaderSig) {
      *reason = "the central directory is damaged";
      return false;
    }
    const unsigned char* h = &cd[pos];
    const size_t nameLength = Get16(h + 28);
    const size_t extraLength = Get16(h + 30);
    const size_t commentLength = Get16(h + 32);
    if (cd.size() - pos - kCentralHeaderSize <
        nameLength + extraLength + commentLength) {
      *reason = "the central directory is damaged";
      return false;
    }
    Entry e;
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.crc32 = Get32(h + 16);
    e.compressedSize = Get32(h + 20);
    e.uncompressedSize = Get32(h + 24);
    e.externalAttributes = Get32(h + 38);
    e.localHeaderOffset = Get32(h + 42);
    uint32_t disk = Get16(h + 34);
    const unsigned char* name = h + kCentralHeaderSize;
    e.rawName.assign(reinterpret_cast<const char*>(name), nameLength);
    if (!ApplyZip64Extra(
            name + nameLength, extraLength, &e,
            e.uncompressedSize == 0xFFFFFFFF, e.compressedSize == 0xFFFFFFFF,
            e.localHeaderOffset == 0xFFFFFFFF, &disk, disk == 0xFFFF)) {
      *reason = "an entry's ZIP64 sizes are missing or damaged";
      return false;
    }
    if (disk != 0) {
      *reason = "archives split over several disks are not supported";
      return false;
    }
    if (e.localHeaderOffset > UINT64_MAX - shift) {
      *reason = "entries overlap or lie outside the archive";
      return false;
    }
    e.localHeaderOffset += shift;
    if (e.flags & 0x0800) {
      e.nameDecoded = DecodeUtf8(e.rawName, &e.name);
      if (!e.nameDecoded) e.name = DecodeCp437(e.rawName);
    } else {
      e.name = DecodeCp437(e.rawName);
    }
    directory->entries.push_back(std::move(e));
    pos += kCentralHeaderSize + nameLength + extraLength + commentLength;
  }
  if (pos != cd.size()) {
    *reason = "the central directory's size does not match its entries";
    return false;
  }

  // Every entry owns the bytes from its local header up to the next
  // entry's header: no two entries may share data, and none may reach into
  // the directory. The minimum an entry needs is its header, its name (the
  // local name must be the same) and its compressed data.
  auto& entries = directory->entries;
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    Entry& e = entries[order[i]];
    e.regionEnd = i + 1 < order.size() ? entries[order[i + 1]].localHeaderOffset
                                       : directoryOffset;
    const uint64_t minimum = kLocalHeaderSize + e.rawName.size();
    if (!Fits(e.localHeaderOffset, minimum, e.regionEnd) ||
        e.compressedSize > e.regionEnd - e.localHeaderOffset - minimum) {
      *reason = "entries overlap or lie outside the archive";
      return false;
    }
  }
  // The shift was found at the directory alone: every entry must bear it
  // out, or the archive's offsets are not shifted alike.
  if (shift != 0) {
    for (const Entry& e : entries) {
      if (!SignatureAt(source, e.localHeaderOffset, kLocalHeaderSig)) {
        *reason = "the archive's offsets do not agree with each other";
        return false;
      }
    }
  }
  return true;
}

struct EntryReader::Inflater {
  z_stream stream{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

EntryReader::EntryReader()
    : in_(kBufferSize), out_(kBufferSize), inflater_(new Inflater) {}

EntryReader::~EntryReader() = default;

const char* EntryReader::Unsupported(const Entry& entry) {
  if (entry.IsEncrypted() || (entry.flags & 0x0040))
    return "the entry is encrypted, which is not supported";
  if (entry.method != 0 && entry.method != 8)
    return "the entry's compression method is not supported";
  return nullptr;
}

bool EntryReader::Extract(ByteSource& source, const Entry& e, OutputFile& out,
                          std::string* reason) {
  if (const char* why = Unsupported(e)) {
    *reason = why;
    return false;
  }
  // One read brings the local header together with the first piece of the
  // data (for a small entry, all of it).
  const uint64_t region = e.regionEnd - e.localHeaderOffset;
  size_t have = static_cast<size_t>(std::min<uint64_t>(region, kBufferSize));
  if (!source.ReadAt(e.localHeaderOffset, in_.data(), have)) {
    *reason = "the archive cannot be read";
    return false;
  }
  const unsigned char* h = in_.data();
  if (have < kLocalHeaderSize || Get32(h) != kLocalHeaderSig) {
    *reason = "the entry's local header is missing";
    return false;
  }
  const uint16_t localFlags = Get16(h + 6);
  const size_t nameLength = Get16(h + 26);
  const size_t headerSize = kLocalHeaderSize + nameLength + Get16(h + 28);
  if (headerSize > region) {
    *reason = "the entry's local header overlaps the next entry";
    return false;
  }
  if (nameLength != e.rawName.size() ||
      std::memcmp(h + kLocalHeaderSize, e.rawName.data(), nameLength) != 0 ||
      Get16(h + 8) != e.method || (localFlags & 1) != (e.flags & 1)) {
    *reason = "the entry's local header differs from the central directory";
    return false;
  }
  if (!(localFlags & 0x0008)) {
    // Without a data descriptor the local header carries the real values;
    // all ones means they are in its ZIP64 field.
    const uint32_t crc = Get32(h + 14), csize = Get32(h + 18),
                   usize = Get32(h + 22);
    if (crc != e.crc32 || (csize != 0xFFFFFFFF && csize != e.compressedSize) ||
        (usize != 0xFFFFFFFF && usize != e.uncompressedSize)) {
      *reason = "the entry's local header differs from the central directory";
      return false;
    }
  }
  if (e.compressedSize > region - headerSize) {
    *reason = "the entry's data overlaps the next entry";
    return false;
  }
  if (localFlags & 0x0008) {
    // The data descriptor right after the data repeats the CRC-32 and the
    // sizes; where it contradicts the directory the entry is damaged,
    // whatever its data turns out to be. It is in the first read unless
    // the data is large.
    const uint64_t at = headerSize + e.compressedSize;
    const size_t size = static_cast<size_t>(
        std::min<uint64_t>(region - at, kMaxDescriptorSize));
    unsigned char descriptor[kMaxDescriptorSize];
    if (size < kMinDescriptorSize) {
      *reason = "the entry's data descriptor is missing";
      return false;
    }
    if (at + size <= have) {
      std::memcpy(descriptor, h + at, size);
    } else if (!source.ReadAt(e.localHeaderOffset + at, descriptor, size)) {
      *reason = "the archive cannot be read";
      return false;
    }
    if (!DescriptorAgrees(descriptor, size, e)) {
      *reason =
          "the entry's data descriptor differs from the central "
          "directory";
      return false;
    }
  }
  if (e.method == 0 && e.compressedSize != e.uncompressedSize) {
    *reason = "the stored entry's sizes do not agree";
    return false;
  }
  if (e.method == 8 &&
      e.uncompressedSize / kMaxDeflateRatio > e.compressedSize + 1) {
    *reason = "the entry's size is impossible for its compressed data";
    return false;
  }

  // The data already read, then further reads of whole buffers.
  uint64_t dataOffset = e.localHeaderOffset + have;
  uint64_t unread = e.compressedSize;
  size_t chunkStart = headerSize;
  size_t chunkSize = have > headerSize ? have - headerSize : 0;
  if (chunkSize > unread) chunkSize = static_cast<size_t>(unread);
  unread -= chunkSize;
  auto nextChunk = [&]() {
    chunkStart = 0;
    chunkSize = static_cast<size_t>(std::min<uint64_t>(unread, kBufferSize));
    if (chunkSize && !source.ReadAt(dataOffset, in_.data(), chunkSize))
      return false;
    dataOffset += chunkSize;
    unread -= chunkSize;
    return true;
  };

  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t written = 0;
  if (e.method == 0) {
    while (true) {
      if (chunkSize) {
        crc = crc32(crc, in_.data() + chunkStart, static_cast<uInt>(chunkSize));
        const bool done = chunkStart == 0
                              ? out.WriteBuffer(&in_, chunkSize)
                              : out.Write(in_.data() + chunkStart, chunkSize);
        if (!done) {
          *reason = "the file cannot be written";
          return false;
        }
        written += chunkSize;
      }
      if (!unread) break;
      if (!nextChunk()) {
        *reason = "the archive cannot be read";
        return false;
      }
    }
  } else {
    z_stream& z = inflater_->stream;
    if (!inflater_->ready) {
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        *reason = "out of memory";
        return false;
      }
      inflater_->ready = true;
    } else {
      inflateReset(&z);
    }
    z.next_in = in_.data() + chunkStart;
    z.avail_in = static_cast<uInt>(chunkSize);
    bool ended = false;
    while (!ended) {
      if (z.avail_in == 0 && unread) {
        if (!nextChunk()) {
          *reason = "the archive cannot be read";
          return false;
        }
        z.next_in = in_.data();
        z.avail_in = static_cast<uInt>(chunkSize);
      }
      z.next_out = out_.data();
      z.avail_out = static_cast<uInt>(out_.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      const size_t produced = out_.size() - z.avail_out;
      if (status == Z_STREAM_END) {
        ended = true;
      } else if (status == Z_BUF_ERROR && z.avail_in == 0 && !unread) {
        *reason = "the compressed data is truncated";
        return false;
      } else if (status != Z_OK) {
        *reason = status == Z_MEM_ERROR ? "out of memory"
                                        : "the compressed data is damaged";
        return false;
      }
      if (produced > e.uncompressedSize - written) {
        *reason = "the entry holds more data than its recorded size";
        return false;
      }
      if (produced) {
        crc = crc32(crc, out_.data(), static_cast<uInt>(produced));
        if (!out.WriteBuffer(&out_, produced)) {
          *reason = "the file cannot be written";
          return false;
        }
        written += produced;
      }
    }
  }
  if (written != e.uncompressedSize) {
    *reason = "the entry's data is shorter than its recorded size";
    return false;
  }
  if (crc != e.crc32) {
    *reason = "the entry's CRC-32 does not match (the data is damaged)";
    return false;
  }
  return true;
}

}  // namespace zip
