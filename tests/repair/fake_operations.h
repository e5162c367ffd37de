// An in-memory stand-in for the platform: folders and files in maps, a log
// of every call, and failures injectable per operation and path.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "repair/repair.h"

namespace repair_test {

using repair::FileError;

struct FakeFile {
  std::string bytes;
  bool readOnly = false;
  bool inUse = false;  // held open by another program without sharing
};

class FakeOperations : public repair::RepairOperations {
 public:
  std::map<std::wstring, FakeFile> files;
  std::set<std::wstring> folders;
  std::vector<std::wstring> log;       // one line per call, in order
  std::vector<std::wstring> messages;  // texts of ShowMessage, in order

  std::wstring exePath = L"C:\\Tools\\ZeduzazuFix.exe";
  std::map<std::wstring, std::wstring> environment;
  bool confirmAnswer = true;

  // What the download does: report `downloadResult` and, when
  // `downloadWrites`, leave `archiveBytes` at the target path.
  bool downloadResult = true;
  bool downloadWrites = true;
  std::string archiveBytes = "PK-package";
  // The package the unpacker finds in any archive file: relative name
  // ("\" separated) to content.
  std::map<std::wstring, std::string> package;
  // Files whose content contains this are rejected by VerifySignature.
  std::string badSignatureMark = "<unsigned>";

  // Injected failures: operation name -> paths (target path for copies and
  // moves) -> error. RecycleFails keeps the folder where it is.
  std::map<std::wstring, std::map<std::wstring, FileError>> failures;
  std::set<std::wstring> recycleFails;
  // Lets that many calls of an injected failure's op and path succeed first.
  std::map<std::wstring, std::map<std::wstring, int>> passesBeforeFailure;
  // Throws from the named operation, to test the protected region.
  std::wstring throwFrom;
  // Called on every ShowMessage/Confirm, to look at the window then.
  std::function<void(const std::wstring&)> onMessage;
  // Makes FileExists(path) false for the first N asks after a download.
  int archiveLateCount = 0;

  // -- helpers for tests ---------------------------------------------------
  void AddFolderTree(const std::wstring& folder) {
    std::wstring path = folder;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    while (!path.empty()) {
      folders.insert(path);
      const auto slash = path.find_last_of(L'\\');
      if (slash == std::wstring::npos) break;
      path.resize(slash);
    }
  }
  void PutFile(const std::wstring& path, const std::string& bytes) {
    files[path].bytes = bytes;
  }
  std::string Bytes(const std::wstring& path) const {
    auto it = files.find(path);
    return it == files.end() ? std::string("<missing>") : it->second.bytes;
  }
  size_t Count(const std::wstring& prefix) const {
    size_t n = 0;
    for (const auto& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  size_t CountExact(const std::wstring& line) const {
    size_t n = 0;
    for (const auto& l : log) n += l == line;
    return n;
  }
  size_t IndexOf(const std::wstring& prefix) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return i;
    return log.size();
  }

  // -- RepairOperations ----------------------------------------------------
  bool FolderExists(const std::wstring& path) override {
    Enter(L"FolderExists", path);
    std::wstring p = path;
    if (!p.empty() && p.back() == L'\\') p.pop_back();
    return !p.empty() && folders.count(p) > 0;
  }
  bool FileExists(const std::wstring& path) override {
    Enter(L"FileExists", path);
    if (path == lateArchive_ && archiveLateCount > 0) {
      --archiveLateCount;
      return false;
    }
    return !path.empty() && files.count(path) > 0;
  }
  void CreateFolderWithParents(const std::wstring& path) override {
    Enter(L"CreateFolderWithParents", path);
    if (Failure(L"CreateFolderWithParents", path) == FileError::None)
      AddFolderTree(path);
  }
  void DeleteFolderToRecycleBin(const std::wstring& path) override {
    Enter(L"DeleteFolderToRecycleBin", path);
    if (recycleFails.count(path)) return;
    const std::wstring prefix = path + L"\\";
    for (auto it = files.begin(); it != files.end();) {
      it = it->first.rfind(prefix, 0) == 0 ? files.erase(it) : std::next(it);
    }
    for (auto it = folders.begin(); it != folders.end();) {
      it = (*it == path || it->rfind(prefix, 0) == 0) ? folders.erase(it)
                                                      : std::next(it);
    }
    recycled.push_back(path);
  }
  void RemoveFile(const std::wstring& path) override {
    Enter(L"RemoveFile", path);
    auto it = files.find(path);
    if (it == files.end() || it->second.inUse || it->second.readOnly) return;
    if (Failure(L"RemoveFile", path) != FileError::None) return;
    files.erase(it);
  }
  FileError CopyFileOver(const std::wstring& source,
                         const std::wstring& target) override {
    Enter(L"CopyFileOver", source + L" -> " + target);
    return Copy(L"CopyFileOver", source, target, true);
  }
  FileError CopyToNewFile(const std::wstring& source,
                          const std::wstring& target) override {
    Enter(L"CopyToNewFile", source + L" -> " + target);
    return Copy(L"CopyToNewFile", source, target, false);
  }
  FileError MoveReplace(const std::wstring& source,
                        const std::wstring& target) override {
    Enter(L"MoveReplace", source + L" -> " + target);
    FileError injected = Failure(L"MoveReplace", target);
    if (injected != FileError::None) return injected;
    auto src = files.find(source);
    if (src == files.end()) return FileError::NotFound;
    auto dst = files.find(target);
    if (dst != files.end()) {
      if (dst->second.inUse) return FileError::InUse;
      if (dst->second.readOnly) return FileError::AccessDenied;
    }
    if (!FolderOf(target)) return FileError::NotFound;
    FakeFile moved = src->second;
    files.erase(src);
    files[target] = moved;
    return FileError::None;
  }
  bool Download(const std::wstring& address,
                const std::wstring& path) override {
    Enter(L"Download", address + L" -> " + path);
    if (downloadWrites) {
      files[path].bytes = archiveBytes;
      lateArchive_ = path;
    }
    return downloadResult;
  }
  void Wait(unsigned milliseconds) override {
    Enter(L"Wait", std::to_wstring(milliseconds));
    waitedMs += milliseconds;
  }
  void PumpMessages() override { Enter(L"PumpMessages", L""); }
  void ShowMessage(const std::wstring& text) override {
    Enter(L"ShowMessage", text);
    if (onMessage) onMessage(text);
    messages.push_back(text);
  }
  bool Confirm(const std::wstring& text) override {
    Enter(L"Confirm", text);
    if (onMessage) onMessage(text);
    return confirmAnswer;
  }
  bool VerifySignature(const std::wstring& path) override {
    Enter(L"VerifySignature", path);
    auto it = files.find(path);
    return it != files.end() &&
           it->second.bytes.find(badSignatureMark) == std::string::npos;
  }
  void Unpack(const std::wstring& archive,
              const std::wstring& baseFolder) override {
    Enter(L"Unpack", archive + L" -> " + baseFolder);
    if (!files.count(archive) || !folders.count(baseFolder)) return;
    for (const auto& [name, bytes] : package) {
      const std::wstring path = baseFolder + L"\\" + name;
      const auto slash = path.find_last_of(L'\\');
      AddFolderTree(path.substr(0, slash));
      files.emplace(path, FakeFile{bytes});  // never overwrites
    }
  }
  std::wstring ExecutablePath() override {
    Enter(L"ExecutablePath", L"");
    return exePath;
  }
  std::wstring EnvironmentValue(const std::wstring& name) override {
    Enter(L"EnvironmentValue", name);
    auto it = environment.find(name);
    return it == environment.end() ? std::wstring() : it->second;
  }

  unsigned waitedMs = 0;
  std::vector<std::wstring> recycled;

 private:
  void Enter(const std::wstring& op, const std::wstring& args) {
    log.push_back(op + L" " + args);
    if (op == throwFrom) throw std::runtime_error("injected failure");
  }
  FileError Failure(const std::wstring& op, const std::wstring& path) {
    auto byOp = failures.find(op);
    if (byOp == failures.end()) return FileError::None;
    auto byPath = byOp->second.find(path);
    if (byPath == byOp->second.end()) return FileError::None;
    int& passes = passesBeforeFailure[op][path];
    if (passes > 0) {
      --passes;
      return FileError::None;
    }
    return byPath->second;
  }
  bool FolderOf(const std::wstring& path) const {
    const auto slash = path.find_last_of(L'\\');
    return slash != std::wstring::npos && folders.count(path.substr(0, slash));
  }
  FileError Copy(const std::wstring& op, const std::wstring& source,
                 const std::wstring& target, bool overwrite) {
    FileError injected = Failure(op, target);
    if (injected != FileError::None) return injected;
    auto src = files.find(source);
    if (src == files.end()) return FileError::NotFound;
    if (src->second.inUse) return FileError::InUse;
    auto dst = files.find(target);
    if (dst != files.end()) {
      if (!overwrite) return FileError::Other;  // already exists
      if (dst->second.inUse) return FileError::InUse;
      if (dst->second.readOnly) return FileError::AccessDenied;
    }
    if (!FolderOf(target)) return FileError::NotFound;
    files[target] = FakeFile{src->second.bytes};
    return FileError::None;
  }

  std::wstring lateArchive_;
};

class FakeWindow : public repair::RepairWindow {
 public:
  explicit FakeWindow(std::vector<std::wstring>* log) : log_(log) {}

  std::wstring folderText = L"C:\\Apps\\Suite9\\Delvent";
  bool enabled = true;
  std::wstring caption = L"Zeduzazu Fix İşlemine Başla";
  std::wstring hint = L"Zeduzazu Fix İşlemine Başla";
  int repaints = 0;

  std::wstring FolderText() override {
    log_->push_back(L"Window.FolderText");
    return folderText;
  }
  void SetStartEnabled(bool value) override {
    log_->push_back(value ? L"Window.Enable" : L"Window.Disable");
    enabled = value;
  }
  void SetStartCaption(const std::wstring& value) override {
    log_->push_back(L"Window.Caption " + value);
    caption = value;
  }
  std::wstring StartHint() override { return hint; }
  void RepaintStart() override {
    log_->push_back(L"Window.Repaint");
    ++repaints;
  }

 private:
  std::vector<std::wstring>* log_;
};

}  // namespace repair_test
