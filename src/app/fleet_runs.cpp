#include "app/fleet_runs.h"

#include <windows.h>

#include "app/run_logging.h"
#include "platform/message_windows.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "platform/result_file.h"
#include "platform/run_log.h"
#include "platform/scoped.h"
#include "platform/signer_lookup.h"
#include "platform/work_place.h"
#include "repair/repair.h"
#include "res/version.h"

namespace app {
namespace {

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Widen(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// The local time with its offset from UTC, ISO 8601.
std::wstring NowWithOffset() {
  SYSTEMTIME local, utc;
  GetLocalTime(&local);
  GetSystemTime(&utc);
  FILETIME localFile, utcFile;
  SystemTimeToFileTime(&local, &localFile);
  SystemTimeToFileTime(&utc, &utcFile);
  const auto ticks = [](const FILETIME& f) {
    return static_cast<long long>(
        static_cast<unsigned long long>(f.dwHighDateTime) << 32 |
        f.dwLowDateTime);
  };
  // 100 ns ticks; offsets are whole quarter hours, the two reads apart by
  // far less.
  const long long minutes = (ticks(localFile) - ticks(utcFile)) / 600000000LL;
  const int offset =
      static_cast<int>((minutes >= 0 ? minutes + 7 : minutes - 7) / 15 * 15);
  return IsoLocalTime(local.wYear, local.wMonth, local.wDay, local.wHour,
                      local.wMinute, local.wSecond, offset);
}

}  // namespace

int RunCheck(const CommandLine& commandLine, const std::wstring& text) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  // The trust provider may use COM objects.
  const platform::CoInitializeScope com;
  platform::RunLog log(platform::ToolWorkFolder(platform::ModuleFilePath()));
  LogRunStart(log, L"denetle", text,
              commandLine.hasFolder ? FolderSource::CommandLine
                                    : FolderSource::Registry);
  const std::wstring folderText =
      commandLine.hasFolder ? commandLine.folder
                            : platform::DelventInstallLocation() + L"Delvent";
  const std::wstring folder = repair::ProductFolder(folderText);
  log.Add(L"Delvent klasörü: \"" + folder + L"\"");

  RunSummary summary;
  summary.mode = L"denetle";
  summary.folder = folder;
  int code = 0;
  // As for the repair: only an absolute folder, never one found relative
  // to wherever the tool was started.
  if (!repair::IsAbsoluteFolder(folderText) || !IsFolder(folder)) {
    code = static_cast<int>(repair::Outcome::FolderNotFound);
    summary.ending = repair::kFolderNotFound;
  } else {
    // Each updater is opened once: the same read is judged, hashed and
    // asked who published what is installed, by the repair's own lookup
    // and rules. Opened shared for reading, so the check only reads and
    // nobody changes a file while it is checked and hashed.
    platform::UpdaterRead reads[2];
    repair::InstalledSigners installed =
        platform::LookUpInstalledSigners(folder, &reads);
    InstalledUpdater updaters[2];
    for (size_t i = 0; i < 2; ++i) {
      updaters[i].present = reads[i].present;
      updaters[i].readable = reads[i].readable;
      updaters[i].check = installed.updaters[i].check;
      updaters[i].sha256 = reads[i].sha256;
      summary.oldSha256[i] = updaters[i].sha256;
    }
    // An updater that alone is intact leaves only the other programs to
    // name it, which the lookup asks only when nothing else answers.
    if (NeedsOtherPrograms(installed)) {
      platform::LookUpOtherPrograms(folder, &installed);
    }
    const repair::Publisher pinned = repair::PinnedPublisher();
    std::wstring needed;
    for (size_t i = 0; i < 2; ++i) {
      const std::wstring name = repair::kUpdaterNames[i];
      const std::wstring problem = CheckProblem(pinned, installed, updaters, i);
      if (!problem.empty()) {
        log.Add(L"Denetim: " + name + L": " + problem + L"; onarılmalı");
        needed += (needed.empty() ? L"" : L"; ") + name + L" " + problem;
      } else if (!updaters[i].present) {
        log.Add(L"Denetim: " + name + L": kurulu değil");
      } else {
        log.Add(L"Denetim: " + name + L": doğru, imzalayan \"" +
                repair::PublisherName(updaters[i].check.signer) +
                L"\", SHA-256 " + Widen(updaters[i].sha256));
      }
    }
    code = needed.empty() ? 0 : kRepairNeeded;
    summary.ending = needed.empty() ? L"Onarılacak bir şey yok."
                                    : L"Onarım gerekiyor: " + needed;
  }
  summary.exitCode = code;
  log.Add(
      repair::EndingLine(static_cast<repair::Outcome>(code), summary.ending));
  if (commandLine.hasResultFile) {
    log.Add(ReportResult(commandLine.resultFile, summary));
  }
  log.Flush(true);
  return code;
}

int ShowHelp() {
  platform::ShowPlainMessage(nullptr, HelpText(ZEDUZAZU_VERSION_WIDE_TEXT));
  return 0;
}

std::wstring ReportResult(const std::wstring& file, RunSummary summary) {
  summary.time = NowWithOffset();
  summary.computer = platform::ComputerName();
  summary.user = platform::UserName();
  summary.version = ZEDUZAZU_VERSION_WIDE_TEXT;
  std::wstring cause;
  if (platform::AppendResultLine(file, ResultHeader(), ResultLine(summary),
                                 &cause)) {
    return L"Sonuç dosyası \"" + file + L"\": satır eklendi";
  }
  return L"Sonuç dosyası \"" + file + L"\" yazılamadı: " + cause +
         L" (çıkış kodu değişmedi)";
}

}  // namespace app
