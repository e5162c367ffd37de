/*
 * Keeps a zip's input and output in memory: reads come from one buffer, while written files are
 * strings stored by path. A MemoryFile holds no data itself; it looks up its path in the sink's
 * map on each write or rename, so the sink must outlive it. Both sides update one byte count,
 * which limits writes and feeds the free space answer, and log entries record the order of
 * operations.
 */
#include "memory_io.h"

#include <cstring>

namespace zip {

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  // Checking offset first keeps the subtraction from wrapping. With size_ 10, offset 8 and size 3
  // fail because 3 > 2, while offset 10 and size 0 succeed.
  if (offset > size_ || size > size_ - offset) return false;
  if (size) std::memcpy(buffer, data_ + offset, size);
  return true;
}

class MemoryFile : public OutputFile {
 public:
  MemoryFile(MemorySink* sink, std::wstring path, bool toKeep)
      : sink_(sink), path_(std::move(path)), toKeep_(toKeep) {}
  ~MemoryFile() override { Close(); }
  bool Write(const void* data, size_t size) override {
    auto it = sink_->files.find(path_);
    // A write is stored whole or not at all: with a limit of 100 and 90 bytes held, 10 more fit
    // but 11 are refused.
    if (closed_ || it == sink_->files.end() ||
        sink_->failWritesTo.count(path_) ||
        size > sink_->byteLimit_ - sink_->bytesHeld_)
      return false;
    it->second.append(static_cast<const char*>(data), size);
    sink_->bytesHeld_ += size;
    if (sink_->bytesHeld_ > sink_->peakBytes)
      sink_->peakBytes = sink_->bytesHeld_;
    return true;
  }
  // Can run repeatedly, as the destructor calls it again after an explicit close. The hold is
  // dropped under path_, which a successful rename has already updated.
  bool Close() override {
    if (kept_) sink_->keptOpen.erase(path_);
    kept_ = false;
    closed_ = true;
    return true;
  }
  Naming CloseAs(const std::wstring& path, bool replace) override {
    Close();
    return Name(L"rename ", path, replace);
  }
  Naming NameKeepingOpen(const std::wstring& path, bool replace) override {
    // Only a file created to be kept can stay open and held.
    if (!toKeep_) {
      Close();
      return Naming::kFailed;
    }
    const Naming naming = Name(L"rename keeping open ", path, replace);
    if (naming != Naming::kNamed) {
      Close();
      return naming;
    }
    kept_ = true;
    // Name has set path_ to the new name by now, so that is the name Remove will refuse.
    sink_->keptOpen.insert(path_);
    return naming;
  }

 private:
  Naming Name(const wchar_t* what, const std::wstring& path, bool replace) {
    sink_->log.push_back(what + path_ + L" -> " + path);
    auto it = sink_->files.find(path_);
    if (it == sink_->files.end() || sink_->failRenamesTo.count(path))
      return Naming::kFailed;
    // As on a real file system, a folder is never replaced by a file.
    if (sink_->folders.count(path))
      return replace ? Naming::kFailed : Naming::kNameTaken;
    auto old = sink_->files.find(path);
    if (old != sink_->files.end()) {
      if (!replace) return Naming::kNameTaken;
      // Only the replaced file's bytes are given back: moving 30 bytes over a 20-byte file takes
      // the count from 50 to 30.
      sink_->bytesHeld_ -= old->second.size();
      sink_->files.erase(old);
    }
    std::string data = std::move(it->second);
    sink_->files.erase(it);
    sink_->files[path] = std::move(data);
    path_ = path;
    return Naming::kNamed;
  }

  MemorySink* sink_;
  std::wstring path_;
  bool toKeep_;
  bool kept_ = false;
  bool closed_ = false;
};

bool MemorySink::FolderExists(const std::wstring& path) {
  return folders.count(path) != 0;
}

bool MemorySink::Exists(const std::wstring& path) {
  // Logged: each lookup of a name costs time on a real file system.
  log.push_back(L"exists " + path);
  return Has(path);
}

// Does not log, so the checks inside the create calls don't show up as lookups.
bool MemorySink::Has(const std::wstring& path) const {
  return folders.count(path) || files.count(path);
}

bool MemorySink::CreateFolder(const std::wstring& path) {
  log.push_back(L"mkdir " + path);
  const size_t cut = path.find_last_of(kPathSeparator);
  if (Has(path) || cut == std::wstring::npos ||
      !folders.count(path.substr(0, cut)))
    return false;
  folders.insert(path);
  heldFolders.insert(path);
  return true;
}

void MemorySink::ReleaseFolders() {
  log.push_back(L"release folders");
  heldFolders.clear();
}

std::unique_ptr<OutputFile> MemorySink::CreateNewFile(
    const std::wstring& path) {
  log.push_back(L"create " + path);
  if (Has(path)) return nullptr;
  // Adds an empty entry at once, which takes the name and lets Write find it.
  files[path];
  return std::make_unique<MemoryFile>(this, path, false);
}

std::unique_ptr<OutputFile> MemorySink::CreateNewFileToKeep(
    const std::wstring& path) {
  log.push_back(L"create to keep " + path);
  if (Has(path)) return nullptr;
  files[path];
  return std::make_unique<MemoryFile>(this, path, true);
}

bool MemorySink::Remove(const std::wstring& path) {
  log.push_back(L"remove " + path);
  // A file kept open is held: nobody deletes it.
  if (keptOpen.count(path)) return false;
  auto it = files.find(path);
  // A missing file counts as removed.
  if (it == files.end()) return true;
  bytesHeld_ -= it->second.size();
  files.erase(it);
  return true;
}

bool MemorySink::FreeSpace(const std::wstring& path, uint64_t* bytes) {
  log.push_back(L"free space " + path);
  // Preset answers are used in order and the last one repeats: 5, 3 gives 5, 3, 3.
  if (!freeSpaceAnswers.empty()) {
    *bytes = freeSpaceAnswers.front();
    if (freeSpaceAnswers.size() > 1)
      freeSpaceAnswers.erase(freeSpaceAnswers.begin());
    return true;
  }
  *bytes = volumeSize > bytesHeld_ ? volumeSize - bytesHeld_ : 0;
  return true;
}

}  // namespace zip
