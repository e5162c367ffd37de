// The end-to-end driver's commands in one long-lived process, for the fault
// drills: each line on stdin is one command with its arguments separated by
// tabs (UTF-8); after the command's own output the session writes
// "=end N", N being the exit code the driver would have returned.
//
//   timeout MS   sets the driver's waiting limit for later commands
//
// Starting a Wine process costs a few hundred milliseconds on a busy
// machine, and the drills issue hundreds of commands: one process for all of
// them keeps the whole run within minutes. The commands themselves are the
// driver's own (tests/e2e/e2e_driver.cpp), compiled in here unchanged.
#define main e2e_driver_main
#include "../e2e/e2e_driver.cpp"
#undef main

namespace {

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

std::vector<std::wstring> SplitTabs(const std::string& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(FromUtf8(line.substr(start, tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

int main() {
  std::string line;
  char chunk[1024];
  while (fgets(chunk, sizeof(chunk), stdin)) {
    line += chunk;
    if (line.empty() || line.back() != '\n') continue;  // a longer line
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    std::vector<std::wstring> args = SplitTabs(line);
    line.clear();
    int code = 0;
    if (args[0] == L"timeout" && args.size() == 2) {
      SetEnvironmentVariableW(L"ZFX_DRIVER_TIMEOUT_MS", args[1].c_str());
    } else {
      code = Run(args);
    }
    printf("=end %d\n", code);
    fflush(stdout);
  }
  return 0;
}
