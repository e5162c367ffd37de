// An in-memory stand-in for the platform: folders and files in maps, a log
// of every call, and failures injectable per operation and path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "repair/repair.h"
#include "repair/sha256.h"

namespace repair_test {

using repair::FileError;
using repair::Publisher;
using repair::SignatureCheck;

// Whom the fake's signature check names for a file: the text between
// "<signer=" and ">" in its bytes ("organization|common name"), else this.
inline Publisher DefaultSigner() { return {L"Zelvanta", L"Zelvanta Yazılım"}; }

struct FakeFile {
  std::string bytes;
  bool readOnly = false;
  bool inUse = false;  // held open by another program without sharing
};

// An installed program of that name whose signature is intact.
inline repair::InstalledProgram IntactProgram(const std::wstring& name,
                                              const Publisher& signer) {
  repair::InstalledProgram program;
  program.name = name;
  program.check.verdict = SignatureCheck::Verdict::Trusted;
  program.check.intact = true;
  program.check.signer = signer;
  return program;
}

// A program that is there, with no intact signature.
inline repair::InstalledProgram BrokenProgram(const std::wstring& name) {
  repair::InstalledProgram program;
  program.name = name;
  return program;
}

// The lookup's answer with both updaters signed by `signer`.
inline repair::InstalledSigners InstalledBy(const Publisher& signer) {
  repair::InstalledSigners installed;
  installed.updaters[0] = IntactProgram(L"vupdater.exe", signer);
  installed.updaters[1] = IntactProgram(L"vupdater9.exe", signer);
  return installed;
}

// The operations a test can make fail, each on a path.
enum class Op {
  LockHeldFolder,  // keyed by the folder's Identity
  HoldProductFolder,
  HoldFolder,
  HoldFile,
  RemoveFile,
  CopyToNewFile,      // keyed by the target
  CopyHeldToNewFile,  // keyed by the target
  MoveReplace,        // keyed by the target
  CreatePackageFile,
};

// The operations a test can make throw, to try the run's protected region.
enum class Throwing {
  Nothing,
  Confirm,
  Download,
  Unpack,
  CheckUpdater,
  MoveReplace
};

inline const wchar_t* NameOf(Throwing op) {
  switch (op) {
    case Throwing::Nothing:
      return L"";
    case Throwing::Confirm:
      return L"Confirm";
    case Throwing::Download:
      return L"Download";
    case Throwing::Unpack:
      return L"Unpack";
    case Throwing::CheckUpdater:
      return L"CheckUpdater";
    case Throwing::MoveReplace:
      return L"MoveReplace";
  }
  return L"";
}

class FakeOperations : public repair::RepairOperations {
 public:
  // The tool's own folder exists, as it does for any running program.
  FakeOperations() { AddFolderTree(L"C:\\Tools"); }

  std::map<std::wstring, FakeFile> files;
  std::set<std::wstring> folders;
  std::vector<std::wstring> log;       // one line per call, in order
  std::vector<std::wstring> messages;  // texts of ShowMessage, in order

  std::wstring exePath = L"C:\\Tools\\ZeduzazuFix.exe";
  std::map<std::wstring, std::wstring> environment;
  bool confirmAnswer = true;

  // What the download does: report `downloadResult` and, when
  // `downloadWrites`, write `archiveBytes` into the held package file.
  // `downloadResults`, while not empty, gives each call's result in turn.
  // Each call's time on the clock is its result's `milliseconds`; the limit
  // each call was given is kept in `downloadLimits`.
  bool downloadResult = true;
  std::vector<repair::DownloadResult> downloadResults;
  std::vector<unsigned long> downloadLimits;
  bool downloadWrites = true;
  std::string archiveBytes = "PK-package";
  // The package the unpacker finds in any archive file: relative name
  // ("\" separated) to content.
  std::map<std::wstring, std::string> package;
  // Files whose content contains this fail the signature check; files
  // with the second mark are no Windows program.
  std::string badSignatureMark = "<unsigned>";
  std::string notProgramMark = "<not-a-program>";
  // Names of the package (as in `package`) that the unpacker fails to write;
  // any of them makes the unpack incomplete.
  std::set<std::wstring> unpackFails;
  // Links planted at these paths: they look like folders, and what they
  // point to is outside. `linksRemovable`: removing one removes the link.
  std::set<std::wstring> links;
  bool linksRemovable = true;
  // Paths that lead to another folder's place: a path starting with a key
  // (another drive letter for the same folder, its short name) is the
  // folder named by the value plus the rest.
  std::map<std::wstring, std::wstring> sameFolderAs;
  // The folders (by Identity) whose lock another run holds.
  std::set<std::wstring> lockedByOthers;
  // The folders (by Identity) this run has locked now.
  std::set<std::wstring> locks;
  // Called inside Download, e.g. to look at what is held then, or to
  // plant a file as another program might.
  std::function<void()> duringDownload;
  // Called when Unpack has written the package, before the run goes on:
  // lets a test plant or replace files as another program might.
  std::function<void()> afterUnpack;
  // What the installed-signer lookup answers, whatever the files are: by
  // default both updaters, intact and signed by DefaultSigner().
  repair::InstalledSigners installed = InstalledBy(DefaultSigner());
  // Called right after CheckUpdater looked at a file, with its path: lets a
  // test rewrite the unpacked file "the moment the check closed it".
  std::function<void(const std::wstring&)> afterCheck;

  // Injected failures: operation -> paths (target path for copies and
  // moves) -> error. RecycleFails keeps the folder where it is.
  std::map<Op, std::map<std::wstring, FileError>> failures;
  std::set<std::wstring> recycleFails;
  // Lets that many calls of an injected failure's op and path succeed first.
  std::map<Op, std::map<std::wstring, int>> passesBeforeFailure;
  // Throws from this operation, to test the protected region.
  Throwing throwFrom = Throwing::Nothing;
  // Called on every ShowMessage/Confirm, to look at the window then.
  std::function<void(const std::wstring&)> onMessage;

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
  /// Another program puts a link at `path`, as the system lets it: not
  /// while the run holds the path. True when it got there.
  bool PlantLink(const std::wstring& path) {
    if (IsHeld(path)) return false;
    files.erase(path);
    links.insert(path);
    return true;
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
  /// Passes when a line starting with `earlier` was logged and, after it, a
  /// line starting with `later` (the first of each). A line never logged
  /// fails: a step that did not happen did not happen in order.
  testing::AssertionResult Before(const std::wstring& earlier,
                                  const std::wstring& later) const {
    const size_t first = Find(earlier), second = Find(later);
    if (first == log.size() || second == log.size()) {
      return testing::AssertionFailure()
             << "never logged: "
             << testing::PrintToString(first == log.size() ? earlier : later)
             << LogText();
    }
    if (first < second) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << testing::PrintToString(earlier) << " (line " << first
           << ") is not before " << testing::PrintToString(later) << " (line "
           << second << ")" << LogText();
  }
  /// The log, one numbered line each, for a failure's message.
  std::string LogText() const {
    std::string text = "\nthe log:";
    for (size_t i = 0; i < log.size(); ++i)
      text += "\n  " + std::to_string(i) + " " + testing::PrintToString(log[i]);
    return text;
  }

  // -- RepairOperations ----------------------------------------------------
  bool FolderExists(const std::wstring& path) override {
    Enter(L"FolderExists", path);
    std::wstring p = path;
    if (!p.empty() && p.back() == L'\\') p.pop_back();
    return !p.empty() && (folders.count(p) > 0 || links.count(p) > 0);
  }
  bool FileExists(const std::wstring& path) override {
    Enter(L"FileExists", path);
    return !path.empty() && files.count(path) > 0;
  }
  // What stays the same for one folder whatever path reaches it (as the
  // volume and file ID do): the path through sameFolderAs, without a
  // trailing "\", in upper case.
  std::wstring Identity(const std::wstring& path) const {
    std::wstring p = path;
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    for (const auto& [alias, folder] : sameFolderAs) {
      if (p == alias || p.rfind(alias + L"\\", 0) == 0) {
        p = folder + p.substr(alias.size());
        break;
      }
    }
    for (auto& c : p) c = static_cast<wchar_t>(std::towupper(c));
    return p;
  }
  FileError LockHeldFolder(repair::Hold& folder,
                           std::unique_ptr<repair::Hold>* lock) override {
    lock->reset();
    auto* held = dynamic_cast<Held*>(&folder);
    const std::wstring identity = held ? held->identity : std::wstring();
    Enter(L"LockHeldFolder", identity);
    if (identity.empty()) return FileError::Other;  // no folder hold
    FileError injected = Failure(Op::LockHeldFolder, identity);
    if (injected != FileError::None) return injected;
    if (lockedByOthers.count(identity) || locks.count(identity)) {
      return FileError::InUse;
    }
    locks.insert(identity);
    *lock = std::make_unique<Held>(this, L"Lock " + identity,
                                   [this, identity] { locks.erase(identity); });
    return FileError::None;
  }
  FileError HoldProductFolder(const std::wstring& path,
                              std::unique_ptr<repair::Hold>* hold) override {
    Enter(L"HoldProductFolder", path);
    hold->reset();
    FileError injected = Failure(Op::HoldProductFolder, path);
    if (injected != FileError::None) return injected;
    std::wstring p = path;
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    if (!folders.count(p)) return FileError::NotFound;
    auto held = std::make_unique<Held>(this, L"Folder " + p, [this, p] {
      heldPaths.erase(heldPaths.find(p));
    });
    held->identity = Identity(p);
    heldPaths.insert(p);
    *hold = std::move(held);
    return FileError::None;
  }
  FileError HoldFolder(const std::wstring& path, bool createNew,
                       std::unique_ptr<repair::Hold>* hold) override {
    Enter(L"HoldFolder", path + (createNew ? L" new" : L""));
    hold->reset();
    FileError injected = Failure(Op::HoldFolder, path);
    if (injected != FileError::None) return injected;
    if (links.count(path)) return FileError::Link;
    if (files.count(path)) return FileError::Exists;
    if (folders.count(path)) {
      if (createNew) return FileError::Exists;
    } else {
      if (!FolderOf(path)) return FileError::NotFound;
      folders.insert(path);
    }
    auto held = std::make_unique<Held>(this, L"Folder " + path, [this, path] {
      heldPaths.erase(heldPaths.find(path));
    });
    held->identity = Identity(path);
    heldPaths.insert(path);
    *hold = std::move(held);
    return FileError::None;
  }
  FileError HoldFile(const std::wstring& path,
                     std::unique_ptr<repair::HeldFile>* file) override {
    Enter(L"HoldFile", path);
    file->reset();
    FileError injected = Failure(Op::HoldFile, path);
    if (injected != FileError::None) return injected;
    if (links.count(path)) return FileError::Link;
    if (!files.count(path)) return FileError::NotFound;
    *file = HoldBytes(L"File ", path);
    return FileError::None;
  }
  void DeleteFolderToRecycleBin(const std::wstring& path) override {
    Enter(L"DeleteFolderToRecycleBin", path);
    if (links.count(path)) {
      // The link itself goes (or stays); what it points to is never touched.
      if (linksRemovable) links.erase(path);
      return;
    }
    if (recycleFails.count(path) || IsHeld(path)) return;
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
    if (links.count(path)) {
      if (linksRemovable) links.erase(path);
      return;
    }
    if (IsHeld(path)) return;
    auto it = files.find(path);
    if (it == files.end() || it->second.inUse || it->second.readOnly) return;
    if (Failure(Op::RemoveFile, path) != FileError::None) return;
    files.erase(it);
  }
  FileError CopyToNewFile(const std::wstring& source,
                          const std::wstring& target,
                          std::string* sha256) override {
    Enter(L"CopyToNewFile", source + L" -> " + target);
    const FileError error = Copy(Op::CopyToNewFile, source, target, false);
    if (error == FileError::None && sha256) *sha256 = Sha256Of(target);
    return error;
  }
  FileError MoveReplace(const std::wstring& source,
                        const std::wstring& target) override {
    Enter(L"MoveReplace", source + L" -> " + target);
    FileError injected = Failure(Op::MoveReplace, target);
    if (injected != FileError::None) return injected;
    auto src = files.find(source);
    if (src == files.end()) return FileError::NotFound;
    auto dst = files.find(target);
    if (dst != files.end()) {
      if (dst->second.inUse) return FileError::InUse;
      if (dst->second.readOnly) return FileError::ReadOnly;
    }
    if (!FolderOf(target)) return FileError::NotFound;
    FakeFile moved = src->second;
    files.erase(src);
    files[target] = moved;
    return FileError::None;
  }
  FileError CreatePackageFile(
      const std::wstring& path,
      std::unique_ptr<repair::HeldFile>* file) override {
    Enter(L"CreatePackageFile", path);
    file->reset();
    FileError injected = Failure(Op::CreatePackageFile, path);
    if (injected != FileError::None) return injected;
    // A leftover link goes itself; its target is never touched.
    if (links.count(path) && linksRemovable) links.erase(path);
    if (links.count(path) || folders.count(path)) return FileError::Exists;
    auto it = files.find(path);
    if (it != files.end()) {
      if (it->second.inUse || it->second.readOnly || IsHeld(path))
        return FileError::Exists;
      files.erase(it);
    }
    if (!FolderOf(path)) return FileError::NotFound;
    files[path] = FakeFile{};
    *file = HoldBytes(L"File ", path);
    return FileError::None;
  }
  repair::DownloadResult Download(const std::wstring& address,
                                  repair::HeldFile& archive,
                                  unsigned long limitMs) override {
    auto& held = static_cast<HeldBytes&>(archive);
    Enter(L"Download", address + L" -> " + held.path);
    downloadLimits.push_back(limitMs);
    if (duringDownload) duringDownload();
    repair::DownloadResult result;
    if (!downloadResults.empty()) {
      result = downloadResults.front();
      downloadResults.erase(downloadResults.begin());
    } else {
      result.cause = downloadResult ? repair::DownloadResult::Cause::None
                                    : repair::DownloadResult::Cause::Other;
    }
    // Written through the held file: whatever is at the name now is not it.
    held.discarded = !result.Succeeded();
    held.bytes = result.Succeeded() && downloadWrites ? archiveBytes : "";
    if (result.Succeeded()) {
      result.received = static_cast<long long>(held.bytes.size());
    }
    clockMs += result.milliseconds;
    auto it = files.find(held.path);
    if (it != files.end() && heldPaths.count(held.path)) {
      it->second.bytes = held.bytes;
    }
    return result;
  }
  void Wait(unsigned milliseconds) override {
    Enter(L"Wait", std::to_wstring(milliseconds));
    waitedMs += milliseconds;
    clockMs += milliseconds + waitOverrunMs;
  }
  unsigned long long ClockMs() override { return clockMs; }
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
  SignatureCheck CheckUpdater(repair::HeldFile& file) override {
    auto& held = static_cast<HeldBytes&>(file);
    Enter(L"CheckUpdater", held.path);
    const SignatureCheck check = CheckBytes(held.bytes);
    if (afterCheck) afterCheck(held.path);
    return check;
  }
  FileError CopyHeldToNewFile(repair::HeldFile& file,
                              const std::wstring& target,
                              std::string* sha256) override {
    auto& held = static_cast<HeldBytes&>(file);
    Enter(L"CopyHeldToNewFile", held.path + L" -> " + target);
    FileError injected = Failure(Op::CopyHeldToNewFile, target);
    if (injected != FileError::None) return injected;
    if (files.count(target) || links.count(target)) return FileError::Exists;
    if (!FolderOf(target)) return FileError::NotFound;
    files[target] = FakeFile{held.bytes};
    if (sha256) *sha256 = Sha256Of(target);
    return FileError::None;
  }
  void StartSignerLookup(const std::wstring& productFolder) override {
    Enter(L"StartSignerLookup", productFolder);
    lookupFolder_ = productFolder;
  }
  repair::InstalledSigners InstalledSignersOf() override {
    Enter(L"InstalledSignersOf", lookupFolder_);
    return installed;
  }
  bool SameBytes(repair::HeldFile& file, const std::wstring& target,
                 std::string* sha256) override {
    auto& held = static_cast<HeldBytes&>(file);
    Enter(L"SameBytes", held.path + L" = " + target);
    auto it = files.find(target);
    const bool same = it != files.end() && !it->second.inUse &&
                      it->second.bytes == held.bytes;
    if (same && sha256) *sha256 = Sha256Of(target);
    return same;
  }
  repair::UnpackResult Unpack(repair::HeldFile& archive,
                              const std::wstring& baseFolder,
                              const repair::UpdaterWritten& written) override {
    auto& held = static_cast<HeldBytes&>(archive);
    Enter(L"Unpack", held.path + L" -> " + baseFolder);
    repair::UnpackResult result;
    // An empty file is no archive: the component reads nothing from it.
    // What it reads is what the hold holds, whatever is at the name now.
    if (held.bytes.empty() || !folders.count(baseFolder)) return result;
    result.archiveValid = true;
    result.complete = true;
    for (const auto& [name, bytes] : package) {
      const std::wstring path = baseFolder + L"\\" + name;
      if (unpackFails.count(name) || files.count(path)) {
        result.complete = false;  // never overwrites
        result.failure += name + L": cannot be extracted\n";
        continue;
      }
      const auto slash = path.find_last_of(L'\\');
      AddFolderTree(path.substr(0, slash));
      files.emplace(path, FakeFile{bytes});
      Enter(L"Wrote", path);
      result.written.push_back(name);
      // The updaters at the package's top stay held from their creation,
      // whatever the letter case of their entry, and are told of at once.
      for (size_t i = 0; i < 2; ++i) {
        if (!result.updaters[i] && SameNameIgnoringCase(name, kUpdaters[i])) {
          result.updaters[i] = HoldBytes(L"Unpacked ", path);
          if (written) written(i, *result.updaters[i]);
        }
      }
    }
    if (afterUnpack) afterUnpack();
    return result;
  }
  long long FileSize(const std::wstring& path) override {
    Enter(L"FileSize", path);
    auto it = files.find(path);
    return it == files.end() ? -1
                             : static_cast<long long>(it->second.bytes.size());
  }
  std::string Sha256Of(const std::wstring& path) const {
    const std::string bytes = Bytes(path);
    return repair::Sha256Hex(bytes.data(), bytes.size());
  }
  void Log(const std::wstring& line) override { logLines.push_back(line); }
  void FlushLog() override {
    log.push_back(L"FlushLog " + std::to_wstring(logLines.size()));
    flushedLines = logLines.size();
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
  // The session's clock: moved on only by the tries and the pauses. A pause
  // takes `waitOverrunMs` longer than asked (a busy window).
  unsigned long long clockMs = 0;
  unsigned waitOverrunMs = 0;
  std::vector<std::wstring> recycled;
  // The run's log lines, in order, and how many of them FlushLog wrote.
  std::vector<std::wstring> logLines;
  size_t flushedLines = 0;
  // Paths held now (a path held twice is in it twice).
  std::multiset<std::wstring> heldPaths;

  SignatureCheck CheckBytes(const std::string& bytes) const {
    SignatureCheck check;
    if (bytes.find(notProgramMark) != std::string::npos) {
      check.verdict = SignatureCheck::Verdict::NotProgram;
    } else if (bytes.find(badSignatureMark) == std::string::npos) {
      check.verdict = SignatureCheck::Verdict::Trusted;
      check.signer = DefaultSigner();
      const auto at = bytes.find("<signer=");
      const auto end = bytes.find('>', at);
      if (at != std::string::npos && end != std::string::npos) {
        const std::string text = bytes.substr(at + 8, end - at - 8);
        check.signer =
            repair::ParsePublisher(std::wstring(text.begin(), text.end()));
      }
      if (bytes.find("<repeated>") != std::string::npos)
        check.signer.repeated = true;
      if (bytes.find("<revoked>") != std::string::npos)
        check.verdict = SignatureCheck::Verdict::Revoked;
      if (bytes.find("<revocation-offline>") != std::string::npos)
        check.revocation = SignatureCheck::Revocation::Unreachable;
    }
    check.intact = check.verdict != SignatureCheck::Verdict::NotProgram &&
                   bytes.find(badSignatureMark) == std::string::npos;
    // "<version=a.b.c.d>" and "<name=...>": the version resource.
    const auto v = bytes.find("<version=");
    if (v != std::string::npos) {
      check.version.known = true;
      unsigned p[4] = {};
      std::sscanf(bytes.c_str() + v + 9, "%u.%u.%u.%u", &p[0], &p[1], &p[2],
                  &p[3]);
      for (int i = 0; i < 4; ++i)
        check.version.parts[i] = static_cast<unsigned short>(p[i]);
    }
    const auto n = bytes.find("<name=");
    const auto nEnd = bytes.find('>', n);
    if (n != std::string::npos && nEnd != std::string::npos) {
      const std::string text = bytes.substr(n + 6, nEnd - n - 6);
      check.originalName = std::wstring(text.begin(), text.end());
    }
    return check;
  }

 private:
  size_t Find(const std::wstring& prefix) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return i;
    return log.size();
  }

  static constexpr const wchar_t* kUpdaters[2] = {L"vupdater.exe",
                                                  L"vupdater9.exe"};
  static bool SameNameIgnoringCase(const std::wstring& a,
                                   const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
             return std::towlower(x) == std::towlower(y);
           });
  }
  // A held file: what the platform promises, the held bytes cannot change
  // any more. Logs its release and lets go of the path.
  struct HeldBytes : repair::HeldFile {
    HeldBytes(FakeOperations* ops, std::wstring what, std::wstring held)
        : ops_(ops), what_(std::move(what)), path(std::move(held)) {
      bytes = ops_->Bytes(path);
      ops_->heldPaths.insert(path);
    }
    ~HeldBytes() override {
      ops_->log.push_back(L"Release " + what_ + path);
      ops_->heldPaths.erase(ops_->heldPaths.find(path));
      if (discarded) ops_->files.erase(path);
    }
    FakeOperations* ops_;
    std::wstring what_;
    std::wstring path;
    std::string bytes;
    // A failed download's package file goes when it is released.
    bool discarded = false;
  };
  std::unique_ptr<HeldBytes> HoldBytes(const std::wstring& what,
                                       const std::wstring& path) {
    return std::make_unique<HeldBytes>(this, what, path);
  }
  // Logs its release, and undoes what holding did.
  class Held : public repair::Hold {
   public:
    std::wstring identity;  // of a held folder (see Identity)

    Held(FakeOperations* ops, std::wstring what, std::function<void()> release)
        : ops_(ops), what_(std::move(what)), release_(std::move(release)) {}
    ~Held() override {
      ops_->log.push_back(L"Release " + what_);
      release_();
    }

   private:
    FakeOperations* ops_;
    std::wstring what_;
    std::function<void()> release_;
  };

  // A held path cannot be deleted, and neither can a folder holding one.
  bool IsHeld(const std::wstring& path) const {
    for (const auto& held : heldPaths)
      if (held == path || held.rfind(path + L"\\", 0) == 0) return true;
    return false;
  }
  void Enter(const std::wstring& op, const std::wstring& args) {
    log.push_back(op + L" " + args);
    if (throwFrom != Throwing::Nothing && op == NameOf(throwFrom)) {
      throw std::runtime_error("injected failure");
    }
  }
  FileError Failure(Op op, const std::wstring& path) {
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
  FileError Copy(Op op, const std::wstring& source, const std::wstring& target,
                 bool overwrite) {
    FileError injected = Failure(op, target);
    if (injected != FileError::None) return injected;
    auto src = files.find(source);
    if (src == files.end()) return FileError::NotFound;
    if (src->second.inUse) return FileError::InUse;
    if (links.count(target)) return FileError::Exists;
    auto dst = files.find(target);
    if (dst != files.end()) {
      if (!overwrite) return FileError::Exists;
      if (dst->second.inUse) return FileError::InUse;
      if (dst->second.readOnly) return FileError::AccessDenied;
    }
    if (!FolderOf(target)) return FileError::NotFound;
    files[target] = FakeFile{src->second.bytes};
    return FileError::None;
  }

  std::wstring lookupFolder_;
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
