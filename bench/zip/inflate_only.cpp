// zip_inflate_only ARCHIVE: inflates and CRC-checks every entry into
// memory and discards it; exit code 0 when every entry checked out.
#include <cstdio>

#include "zip/archive.h"
#include "zip/entry_names.h"
#include "zip/zip_io.h"

namespace {

class Discard : public zip::OutputFile {
 public:
  bool Write(const void*, size_t size) override {
    bytes += size;
    return true;
  }
  bool Close() override { return true; }
  zip::Naming CloseAs(const std::wstring&, bool) override {
    return zip::Naming::kNamed;
  }
  unsigned long long bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zip_inflate_only ARCHIVE\n");
    return 2;
  }
  std::wstring path;
  if (!zip::DecodeUtf8(argv[1], &path)) path = zip::DecodeCp437(argv[1]);
  bool missing = false;
  auto source = zip::OpenFileSource(path, &missing);
  zip::Directory directory;
  std::string reason;
  if (!source || !zip::ReadDirectory(*source, &directory, &reason)) {
    std::fprintf(stderr, "cannot read %s %s\n", argv[1], reason.c_str());
    return 1;
  }
  zip::EntryReader reader;
  Discard out;
  int failed = 0;
  for (const zip::Entry& entry : directory.entries) {
    if (entry.IsFolder()) continue;
    if (!reader.Extract(*source, entry, out, &reason)) {
      std::fprintf(stderr, "%s: %s\n", entry.rawName.c_str(), reason.c_str());
      ++failed;
    }
  }
  std::printf("%zu entries, %llu bytes\n", directory.entries.size(), out.bytes);
  return failed ? 1 : 0;
}
