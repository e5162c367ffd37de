#include "app/run_logging.h"

#include <exception>

#include "platform/module_path.h"
#include "platform/work_place.h"
#include "repair/repair.h"
#include "res/version.h"

namespace app {
namespace {

struct FolderFill {
  std::wstring text;
  FolderSource source = FolderSource::Registry;
  bool noted = false;
};

FolderFill& InitialFill() {
  static FolderFill fill;
  return fill;
}

const wchar_t* SourceText(FolderSource source) {
  switch (source) {
    case FolderSource::Registry:
      return L"kayıt defteri (Delvent'in kaldırma kaydı + \"Delvent\")";
    case FolderSource::CommandLine:
      return L"komut satırı (/dizin)";
    case FolderSource::Edited:
      break;
  }
  return L"pencere (klasör elle girildi)";
}

}  // namespace

void NoteFolderFill(const std::wstring& text, FolderSource source) {
  InitialFill() = FolderFill{text, source, true};
}

void LogRunStart(platform::RunLog& log, const std::wstring& mode,
                 const std::wstring& commandLine, FolderSource source) {
  log.Add(L"ZeduzazuFix " ZEDUZAZU_VERSION_WIDE_TEXT L" başladı: " + mode);
  log.Add(platform::WindowsVersionText());
  log.Add(platform::ComputerAndUserText());
  if (!commandLine.empty()) log.Add(L"Komut satırı: " + commandLine);
  log.Add(std::wstring(L"Klasörün kaynağı: ") + SourceText(source));
}

WindowRunLog::WindowRunLog(platform::WinRepairOperations& ops,
                           const std::wstring& folderText)
    : ops_(ops),
      log_(platform::ToolWorkFolder(platform::ModuleFilePath())),
      uncaught_(std::uncaught_exceptions()) {
  const FolderFill& fill = InitialFill();
  const FolderSource source = fill.noted && fill.text == folderText
                                  ? fill.source
                                  : FolderSource::Edited;
  LogRunStart(log_, L"pencere", L"", source);
  ops_.logLine = [this](const std::wstring& line) { log_.Add(line); };
  ops_.flushLog = [this] { log_.Flush(true); };
}

WindowRunLog::~WindowRunLog() {
  ops_.logLine = nullptr;
  ops_.flushLog = nullptr;
  if (std::uncaught_exceptions() > uncaught_) {
    log_.Add(L"Sonuç (çıkış kodu " +
             std::to_wstring(static_cast<int>(repair::Outcome::Unexpected)) +
             L"): beklenmeyen hata");
  }
  // log_ writes itself as it ends.
}

}  // namespace app
