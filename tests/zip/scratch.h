// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace ziptest {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  /// The folder as the component takes paths (wide, native separators).
  std::wstring Path() const { return dir_.wstring(); }
  /// Writes `bytes` to a file below the folder; returns its full path.
  std::wstring Write(const std::string& name, const std::string& bytes) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

/// The contents of a file, "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace ziptest
