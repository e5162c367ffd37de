// Writes the fuzzer's seed archives into the folder given as argument.
#include <fstream>
#include <string>

#include "zip_writer.h"

using ziptest::FileSpec;
using ziptest::ZipWriter;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  auto save = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  save("plain.zip", ZipWriter()
                        .Add("vupdater.exe", text)
                        .Add("stored.txt", "stored data", 0)
                        .Add("dir/", "", 0)
                        .Add("dir/sub/x.txt", text.substr(0, 100))
                        .Finish("comment"));
  FileSpec utf8{"\xc3\xa7/\xc5\x9f.txt", "utf"};
  utf8.flags = 0x0800;
  save("names.zip", ZipWriter()
                        .Add(utf8)
                        .Add("\x80\x94.txt", "cp")
                        .Add("../up.txt", "u")
                        .Add("con.txt", "c")
                        .Finish());
  FileSpec zip64{"z64.txt", text};
  zip64.zip64 = true;
  FileSpec described{"dd.bin", text, 0};
  described.descriptor = true;
  save("zip64.zip", ZipWriter().Add(zip64).Add(described).Finish("", true));
  save("empty.zip", ZipWriter().Finish());
  // The last entry's comment ends in what looks like a ZIP64 locator.
  FileSpec commented{"a.txt", "111222\n", 0};
  commented.comment = std::string("PK\x06\x07\x01\0\0\0", 8) +
                      std::string(8, '\0') + std::string("\x02\0\0\0", 4);
  save("locator-comment.zip", ZipWriter().Add(commented).Finish());
  // Data descriptors with and without a signature, one 8-byte.
  FileSpec unsigned32{"d32.txt", text};
  unsigned32.descriptor = true;
  unsigned32.descriptorSignature = false;
  FileSpec signed64{"d64.bin", "stored", 0};
  signed64.descriptor = true;
  signed64.zip64 = true;
  save("descriptors.zip", ZipWriter().Add(unsigned32).Add(signed64).Finish());
  // Bytes in front, the offsets left as they were.
  save("prefixed.zip", std::string(64, 'M') + ZipWriter()
                                                  .Add("vupdater.exe", text)
                                                  .Add("dir/x.txt", "x", 0)
                                                  .Finish());
  return 0;
}
