#include "app/silent_run.h"

#include <windows.h>

#include <exception>

#include "app/fleet_runs.h"
#include "app/run_logging.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "platform/run_log.h"
#include "platform/scoped.h"
#include "platform/win_operations.h"
#include "platform/work_place.h"
#include "repair/repair.h"
#include "ui/rules.h"
#include "ui/window.h"
#include "zip/zip_master.h"

namespace app {
namespace {

// The run's platform operations with nobody to ask or tell: every message
// the run would show is in its log's ending line already.
class SilentOperations : public platform::WinRepairOperations {
 public:
  explicit SilentOperations(TZipMaster19& zip)
      : WinRepairOperations(nullptr, zip) {}

  void ShowMessage(const std::wstring&) override {}
  bool Confirm(const std::wstring&) override {
    Log(L"Onay: komut satırında /sessiz verildi");
    return true;
  }
};

// The run's window when there is none: only the folder text matters.
class NoWindow : public repair::RepairWindow {
 public:
  explicit NoWindow(const std::wstring& folder) : folder_(folder) {}
  std::wstring FolderText() override { return folder_; }
  void SetStartEnabled(bool) override {}
  void SetStartCaption(const std::wstring&) override {}
  std::wstring StartHint() override { return std::wstring(); }
  void RepaintStart() override {}

 private:
  std::wstring folder_;
};

std::wstring WorkFolderOfTool() {
  return platform::ToolWorkFolder(platform::ModuleFilePath());
}

repair::Outcome Repair(const std::wstring& folder, platform::RunLog& log,
                       repair::RunReport& report) {
  // The download service needs COM on this thread.
  const platform::CoInitializeScope com;
  if (!com.ok()) log.Add(L"COM başlatılamadı; indirme başarısız olacak");
  TZipMaster19 zip;
  zip.Unattended = true;  // the component shows nothing
  zip.ShowFailure = [](const std::wstring&) {};
  zip.OnProgress = [] {};  // no window to keep repainting
  SilentOperations ops(zip);
  ops.logLine = [&log](const std::wstring& line) { log.Add(line); };
  ops.flushLog = [&log] { log.Flush(true); };
  NoWindow window(folder);
  return repair::RepairRun(window, ops, &report);
}

}  // namespace

int RunSilently(const CommandLine& commandLine, const std::wstring& text) {
  // Nor may the system ask anything (no disk in a drive, a crash report).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  platform::RunLog log(WorkFolderOfTool());
  repair::Outcome outcome = repair::Outcome::Unexpected;
  RunSummary summary;
  summary.mode = L"sessiz";
  // What the run told of itself, also when it ended by an error: what it
  // knew by then.
  repair::RunReport report;
  try {
    const std::wstring folder =
        commandLine.hasFolder ? commandLine.folder
                              : platform::DelventInstallLocation() + L"Delvent";
    LogRunStart(log, L"sessiz", text,
                commandLine.hasFolder ? FolderSource::CommandLine
                                      : FolderSource::Registry);
    // What is known so far stays even if the run is ended from outside.
    log.Flush(false);
    summary.folder = repair::ProductFolder(folder);
    outcome = Repair(folder, log, report);
    summary.Take(report);
  } catch (const std::exception& error) {
    summary.Take(report);
    summary.ending =
        L"beklenmeyen hata: " + ui::Utf8ToWide(ui::InnermostMessage(error));
    log.Add(repair::EndingLine(repair::Outcome::Unexpected, summary.ending));
    outcome = repair::Outcome::Unexpected;
  } catch (...) {
    summary.Take(report);
    summary.ending = L"beklenmeyen hata";
    log.Add(repair::EndingLine(repair::Outcome::Unexpected, summary.ending));
    outcome = repair::Outcome::Unexpected;
  }
  summary.exitCode = static_cast<int>(outcome);
  if (commandLine.hasResultFile) {
    log.Add(ReportResult(commandLine.resultFile, summary));
  }
  log.Flush(true);
  return static_cast<int>(outcome);
}

int RejectCommandLine(const CommandLine& commandLine,
                      const std::wstring& text) {
  platform::RunLog log(WorkFolderOfTool());
  log.Add(L"ZeduzazuFix: komut satırı anlaşılmadı: " + text);
  log.Add(repair::EndingLine(repair::Outcome::BadCommandLine,
                             commandLine.problem + L"; hiçbir şey yapılmadı"));
  log.Flush(true);
  return static_cast<int>(repair::Outcome::BadCommandLine);
}

}  // namespace app
