#include "scratch.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#define ZIPTEST_PID _getpid()
#else
#include <unistd.h>
#define ZIPTEST_PID getpid()
#endif

namespace ziptest {

Scratch::Scratch() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    dir_ = base / ("zip-tests-" + std::to_string(ZIPTEST_PID) + "-" +
                   std::to_string(counter++));
    if (std::filesystem::create_directory(dir_)) return;
  }
  throw std::runtime_error("no scratch folder");
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::wstring Scratch::Write(const std::string& name,
                            const std::string& bytes) const {
  const auto path = dir_ / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
  return path.wstring();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace ziptest
