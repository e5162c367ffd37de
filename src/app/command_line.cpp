#include "app/command_line.h"

namespace app {
namespace {

// Lower case for the switch names, which are plain Latin letters; the
// Turkish capital dotted İ (U+0130) and the dotless ı (U+0131) are "i", and
// Ç, ç are "c" ("/sonuç" as a Turkish keyboard writes it).
wchar_t Folded(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
  if (c == L'\u0130' || c == L'\u0131') return L'i';
  if (c == L'\u00c7' || c == L'\u00e7') return L'c';
  return c;
}

bool IsSwitch(const std::wstring& argument) {
  return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-');
}

// A switch's value: the next argument, neither empty nor a switch (a path
// is named in full, never "-x"). False when there is none.
bool TakeValue(const std::vector<std::wstring>& arguments, size_t* i,
               std::wstring* value) {
  if (*i + 1 >= arguments.size() || arguments[*i + 1].empty() ||
      IsSwitch(arguments[*i + 1])) {
    return false;
  }
  *value = arguments[++*i];
  return true;
}

// The switch's name after "/" or "-", folded.
std::wstring SwitchName(const std::wstring& argument) {
  std::wstring name;
  for (size_t i = 1; i < argument.size(); ++i) name += Folded(argument[i]);
  return name;
}

CommandLine Invalid(const std::wstring& problem) {
  CommandLine result;
  result.valid = false;
  result.problem = problem;
  return result;
}

}  // namespace

std::vector<std::wstring> SplitArguments(const std::wstring& text) {
  std::vector<std::wstring> arguments;
  std::wstring current;
  bool inArgument = false;
  bool quoted = false;
  for (wchar_t c : text) {
    if (c == L'"') {
      quoted = !quoted;
      inArgument = true;  // "" is an argument of its own: an empty one
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

CommandLine ParseArguments(const std::vector<std::wstring>& arguments) {
  CommandLine result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (!IsSwitch(argument)) {
      return Invalid(L"\"" + argument + L"\" bir seçenek değil");
    }
    const std::wstring name = SwitchName(argument);
    if (name == L"sessiz") {
      result.silent = true;  // said twice is still said once
    } else if (name == L"denetle") {
      result.check = true;
    } else if (name == L"?") {
      result.help = true;
    } else if (name == L"dizin" || name == L"paket" || name == L"sonuc") {
      const std::wstring shown = name == L"dizin"   ? L"/dizin"
                                 : name == L"paket" ? L"/paket"
                                                    : L"/sonuc";
      bool& given = name == L"dizin"   ? result.hasFolder
                    : name == L"paket" ? result.hasPackage
                                       : result.hasResultFile;
      std::wstring& value = name == L"dizin"   ? result.folder
                            : name == L"paket" ? result.package
                                               : result.resultFile;
      if (given) return Invalid(shown + L" iki kez verildi");
      if (!TakeValue(arguments, &i, &value)) {
        return Invalid(shown + (name == L"dizin"   ? L" için klasör verilmedi"
                                : name == L"paket" ? L" için kaynak verilmedi"
                                                   : L" için dosya verilmedi"));
      }
      given = true;
    } else {
      return Invalid(L"bilinmeyen seçenek \"" + argument + L"\"");
    }
  }
  // A check changes nothing: a repair or a package with it is a mistake
  // in the script, not something to guess at.
  if (result.check && result.silent) {
    return Invalid(L"/denetle ile /sessiz birlikte verildi");
  }
  if (result.check && result.hasPackage) {
    return Invalid(L"/denetle ile /paket birlikte verildi");
  }
  return result;
}

CommandLine ParseCommandLine(const std::wstring& text) {
  return ParseArguments(SplitArguments(text));
}

}  // namespace app
