// zipx ARCHIVE DESTDIR: unpacks an archive with the program's own archive
// component, folder names kept, nothing overwritten. Failures go to stderr.
#include <cstdio>
#include <string>

#include "zip/entry_names.h"
#include "zip/zip_master.h"

namespace {

#ifdef _WIN32
// Wide arguments without -municode: the C runtime's own wide argv.
extern "C" int __wgetmainargs(int*, wchar_t***, wchar_t***, int, int*);
#endif

#ifndef _WIN32
std::wstring FromNative(const char* text) {
  std::wstring out;
  if (zip::DecodeUtf8(text, &out)) return out;
  return zip::DecodeCp437(text);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::wstring archive, dest;
#ifdef _WIN32
  (void)argv;
  int wargc = 0, mode = 0;
  wchar_t **wargv = nullptr, **wenv = nullptr;
  __wgetmainargs(&wargc, &wargv, &wenv, 0, &mode);
  if (wargc == 3) {
    archive = wargv[1];
    dest = wargv[2];
  }
  argc = wargc;
#else
  if (argc == 3) {
    archive = FromNative(argv[1]);
    dest = FromNative(argv[2]);
  }
#endif
  if (argc != 3) {
    std::fprintf(stderr, "usage: zipx ARCHIVE DESTDIR\n");
    return 2;
  }
  TZipMaster19 zip;
  zip.SetZipFileName(archive);
  zip.FSpecArgs = {L"*.*"};
  zip.ExtrBaseDir = dest;
  zip.ExtrOptions = ExtrDirNames;
  zip.Unattended = true;
  const int code = zip.Extract();
  if (code == zip::kArchiveMissing)
    std::fprintf(stderr, "zipx: %s: no such archive\n",
                 zip::EncodeUtf8(archive).c_str());
  else if (code != 0)
    std::fprintf(stderr, "zipx: %s\n",
                 zip::EncodeUtf8(zip.ErrMessage()).c_str());
  return code;
}
