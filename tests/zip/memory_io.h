// The archive component's sources and sinks over memory, for the tests and
// the fuzzer: the reader runs on bytes in memory, the extraction writes into
// an in-memory file system that keeps the OutputSink contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zip/zip_io.h"

namespace zip {

/// A source over bytes held by the caller (which must outlive it).
class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

 private:
  const unsigned char* data_;
  size_t size_;
};

/// An in-memory file system for tests and the fuzzer, following the
/// OutputSink contract. Folders and files are keyed by their full path; it
/// can be told to fail on chosen paths.
class MemorySink : public OutputSink {
 public:
  /// `byteLimit` caps the total bytes held (writes past it fail).
  explicit MemorySink(uint64_t byteLimit = UINT64_MAX)
      : byteLimit_(byteLimit) {}

  bool FolderExists(const std::wstring& path) override;
  bool Exists(const std::wstring& path) override;
  bool CreateFolder(const std::wstring& path) override;
  void ReleaseFolders() override;
  std::unique_ptr<OutputFile> CreateNewFile(const std::wstring& path) override;
  std::unique_ptr<OutputFile> CreateNewFileToKeep(
      const std::wstring& path) override;
  bool Remove(const std::wstring& path) override;
  /// `volumeSize` less the bytes held.
  bool FreeSpace(const std::wstring& path, uint64_t* bytes) override;

  std::set<std::wstring> folders;
  std::map<std::wstring, std::string> files;
  /// The files named with NameKeepingOpen and still open (held) now.
  std::set<std::wstring> keptOpen;
  /// The folders CreateFolder made and holds now.
  std::set<std::wstring> heldFolders;
  /// Writes to a file created at one of these paths fail.
  std::set<std::wstring> failWritesTo;
  /// Giving a file one of these final names fails.
  std::set<std::wstring> failRenamesTo;
  /// The size of the pretended volume, for FreeSpace.
  uint64_t volumeSize = UINT64_MAX;
  /// When not empty, FreeSpace answers these instead, one per call and the
  /// last one from then on: the disk as other programs fill it meanwhile.
  std::vector<uint64_t> freeSpaceAnswers;
  /// The most bytes held at any time.
  uint64_t peakBytes = 0;
  /// Every call, as "op path" lines, in order.
  std::vector<std::wstring> log;

 private:
  friend class MemoryFile;
  bool Has(const std::wstring& path) const;
  uint64_t byteLimit_;
  uint64_t bytesHeld_ = 0;
};

}  // namespace zip
