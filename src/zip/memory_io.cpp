#include <cstring>

#include "zip_io.h"

namespace zip {

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (offset > size_ || size > size_ - offset) return false;
  if (size) std::memcpy(buffer, data_ + offset, size);
  return true;
}

class MemoryFile : public OutputFile {
 public:
  MemoryFile(MemorySink* sink, std::wstring path)
      : sink_(sink), path_(std::move(path)) {}
  bool Write(const void* data, size_t size) override {
    auto it = sink_->files.find(path_);
    if (closed_ || it == sink_->files.end() ||
        sink_->failWritesTo.count(path_) ||
        size > sink_->byteLimit_ - sink_->bytesHeld_)
      return false;
    it->second.append(static_cast<const char*>(data), size);
    sink_->bytesHeld_ += size;
    return true;
  }
  bool Close() override {
    closed_ = true;
    return true;
  }

 private:
  MemorySink* sink_;
  std::wstring path_;
  bool closed_ = false;
};

bool MemorySink::FolderExists(const std::wstring& path) {
  return folders.count(path) != 0;
}

bool MemorySink::Exists(const std::wstring& path) {
  return folders.count(path) || files.count(path);
}

bool MemorySink::CreateFolder(const std::wstring& path) {
  log.push_back(L"mkdir " + path);
  if (files.count(path)) return false;
  folders.insert(path);
  return true;
}

std::unique_ptr<OutputFile> MemorySink::CreateNewFile(
    const std::wstring& path) {
  log.push_back(L"create " + path);
  if (Exists(path)) return nullptr;
  files[path];
  return std::make_unique<MemoryFile>(this, path);
}

bool MemorySink::Rename(const std::wstring& from, const std::wstring& to,
                        bool replace) {
  log.push_back(L"rename " + from + L" -> " + to);
  auto it = files.find(from);
  if (it == files.end() || folders.count(to)) return false;
  if (files.count(to)) {
    if (!replace) return false;
    bytesHeld_ -= files[to].size();
  }
  std::string data = std::move(it->second);
  files.erase(it);
  files[to] = std::move(data);
  return true;
}

bool MemorySink::Remove(const std::wstring& path) {
  log.push_back(L"remove " + path);
  auto it = files.find(path);
  if (it == files.end()) return false;
  bytesHeld_ -= it->second.size();
  files.erase(it);
  return true;
}

}  // namespace zip
