#include "extract.h"

#include <set>

#include "entry_names.h"

namespace zip {
namespace {

std::wstring Widen(const char* text) {
  std::wstring out;
  while (*text) out.push_back(static_cast<unsigned char>(*text++));
  return out;
}

class Extraction {
 public:
  Extraction(ByteSource& source, OutputSink& sink,
             const ExtractSettings& settings, ExtractResult* result)
      : source_(source), sink_(sink), settings_(settings), result_(result) {
    created_.insert(settings.baseDir);
  }

  void Run(const Entry& entry) {
    if (!Selected(entry.name)) return;
    if (!entry.nameDecoded) return Fail(entry, "the name is not valid UTF-8");
    const SplitName split = SplitEntryName(entry.name);
    if (split.problem != NameProblem::None)
      return Fail(entry, Describe(split.problem));
    const bool folder = split.folder || entry.IsFolder();
    if (folder) {
      // Without folder names everything lands in the base folder, so a
      // folder entry has nothing to create.
      if (settings_.dirNames && !MakeFolders(split.parts, split.parts.size()))
        Fail(entry, "its folder cannot be created");
      return;
    }
    std::wstring dir = settings_.baseDir;
    if (settings_.dirNames) {
      if (!MakeFolders(split.parts, split.parts.size() - 1))
        return Fail(entry, "its folder cannot be created");
      for (size_t i = 0; i + 1 < split.parts.size(); ++i)
        dir += kPathSeparator + split.parts[i];
    }
    const std::wstring target = dir + kPathSeparator + split.parts.back();
    if (!settings_.overwrite && sink_.Exists(target))
      return Fail(entry, "a file of that name exists and is kept");
    if (const char* why = EntryReader::Unsupported(entry))
      return Fail(entry, why);
    WriteFile(entry, target);
  }

 private:
  bool Selected(const std::wstring& name) const {
    if (settings_.specs.empty()) return true;
    for (const auto& spec : settings_.specs)
      if (MatchesSpec(spec, name)) return true;
    return false;
  }

  // Creates base + parts[0..count) one level at a time, remembering what
  // exists so that each folder costs one call per extraction.
  bool MakeFolders(const std::vector<std::wstring>& parts, size_t count) {
    std::wstring path = settings_.baseDir;
    for (size_t i = 0; i < count; ++i) {
      path += kPathSeparator + parts[i];
      if (created_.count(path)) continue;
      if (!sink_.CreateFolder(path)) return false;
      created_.insert(path);
    }
    return true;
  }

  void WriteFile(const Entry& entry, const std::wstring& target) {
    std::wstring temp;
    std::unique_ptr<OutputFile> file;
    for (unsigned attempt = 0; attempt < 16 && !file; ++attempt) {
      temp = TemporaryName(target, attempt);
      file = sink_.CreateNewFile(temp);
    }
    if (!file) return Fail(entry, "the file cannot be created");
    std::string reason;
    bool ok = reader_.Extract(source_, entry, *file, &reason);
    if (!ok) {
      file->Close();
    } else if (!file->CloseAs(target, settings_.overwrite)) {
      ok = false;
      reason = "the file cannot be put in place";
    }
    file.reset();
    if (!ok) {
      sink_.Remove(temp);
      return Fail(entry, reason.c_str());
    }
    ++result_->extracted;
  }

  void Fail(const Entry& entry, const char* reason) {
    result_->failures.push_back(Printable(entry.name) + L": " + Widen(reason));
  }

  ByteSource& source_;
  OutputSink& sink_;
  const ExtractSettings& settings_;
  ExtractResult* result_;
  EntryReader reader_;
  std::set<std::wstring> created_;
};

}  // namespace

std::wstring TemporaryName(const std::wstring& finalPath, unsigned attempt) {
  // Beside the target, so the final rename stays in one folder. Creation is
  // exclusive: a file that happens to carry this name is never touched.
  return finalPath + L".zip~" + std::to_wstring(attempt) + L".tmp";
}

void ExtractEntries(ByteSource& source, const Directory& directory,
                    OutputSink& sink, const ExtractSettings& settings,
                    ExtractResult* result) {
  Extraction extraction(source, sink, settings, result);
  for (const Entry& entry : directory.entries) {
    extraction.Run(entry);
    if (settings.progress) settings.progress();
  }
}

}  // namespace zip
