// Prints how long the updater check and the installed-publisher lookup take
// (not a test: no figure is judged here).
//   trust_timing check FILE       first CheckUpdater in this process, then
//                                 the median of 20 more
//   trust_timing lookup FOLDER\ [FILE]
//                                 a whole lookup as the first trust work of
//                                 the process, then the median of 5 more;
//                                 then the first CheckUpdater of FILE on
//                                 this thread
#include <windows.h>
// CommandLineToArgvW
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/e2e/clock.h"
#include "platform/signer_lookup.h"
#include "platform/trust.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double TimeOf(F&& f) {
  const double start = Now();
  f();
  return Now() - start;
}

}  // namespace

int main() {
  // Wide arguments from the system, without a wide entry point.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: trust_timing check FILE | lookup FOLDER\\ [FILE]\n");
    return 2;
  }
  const std::wstring mode = argv[1], target = argv[2];
  const int repeats = mode == L"check" ? 20 : 5;
  int verdict = -1;
  auto once = [&] {
    if (mode == L"check") {
      platform::ScopedFile file = platform::OpenForChecking(target);
      verdict =
          static_cast<int>(platform::CheckUpdater(file.get(), target).verdict);
    } else {
      platform::InstalledSignerLookup lookup(target);
      verdict = lookup.Wait().updaters[0].check.intact ? 1 : 0;
    }
  };
  const double first = TimeOf(once);
  std::vector<double> later;
  for (int i = 0; i < repeats; ++i) later.push_back(TimeOf(once));
  std::printf(
      "%ls: first %.1f ms, later median %.1f ms (min %.1f, max %.1f)"
      " over %d, result %d\n",
      mode.c_str(), first, Median(later),
      *std::min_element(later.begin(), later.end()),
      *std::max_element(later.begin(), later.end()), repeats, verdict);
  if (argc == 4) {
    // What the lookup's thread leaves behind for the checks that follow.
    const std::wstring file = argv[3];
    const double check = TimeOf([&] {
      platform::ScopedFile held = platform::OpenForChecking(file);
      verdict =
          static_cast<int>(platform::CheckUpdater(held.get(), file).verdict);
    });
    std::printf("then check: first %.1f ms, result %d\n", check, verdict);
  }
  return 0;
}
