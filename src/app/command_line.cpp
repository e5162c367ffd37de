#include "app/command_line.h"

namespace app {
namespace {

// Lower case for the switch names, which are plain Latin letters; the
// Turkish capital dotted İ (U+0130) and the dotless ı (U+0131) are "i".
wchar_t Folded(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
  if (c == L'\u0130' || c == L'\u0131') return L'i';
  return c;
}

bool IsSwitch(const std::wstring& argument) {
  return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-');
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
    } else if (name == L"dizin") {
      if (result.hasFolder) return Invalid(L"/dizin iki kez verildi");
      // The next argument is the folder; a switch there means none was
      // given (a folder is named by its full path, never "-x").
      if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
          IsSwitch(arguments[i + 1])) {
        return Invalid(L"/dizin için klasör verilmedi");
      }
      result.hasFolder = true;
      result.folder = arguments[++i];
    } else {
      return Invalid(L"bilinmeyen seçenek \"" + argument + L"\"");
    }
  }
  return result;
}

CommandLine ParseCommandLine(const std::wstring& text) {
  return ParseArguments(SplitArguments(text));
}

}  // namespace app
