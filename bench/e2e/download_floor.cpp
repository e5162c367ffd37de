// One download timed, by the tool's transfer or by a plain socket read of
// the same bytes (the floor the transfer is measured against):
//
//   bench_download.exe tool|socket URL FILE
//
// "tool": the tool's own download (its held package file, the worker thread,
// the bounds, the archive check) into FILE, created new. "socket": one HTTP
// GET over a plain Winsock connection, the body written into FILE, created
// new, in pieces of the same size. URL is http://127.0.0.1:PORT/PATH. Prints
// download_ms and bytes; exits 0 only when the whole body came.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "clock.h"
#include "platform/download.h"
#include "platform/scoped.h"

namespace {

constexpr int kPieceBytes = 256 * 1024;

// The body of a GET of `path` from 127.0.0.1:`port`, written into `file`;
// -1 on a failure.
long long SocketDownload(unsigned short port, const std::string& path,
                         HANDLE file) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long long body = -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Connection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::vector<char> buffer(kPieceBytes);
    std::string head;
    bool inBody = false;
    body = 0;
    for (;;) {
      const int got = recv(s, buffer.data(), kPieceBytes, 0);
      if (got <= 0) break;
      const char* data = buffer.data();
      int size = got;
      if (!inBody) {
        head.append(data, size);
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        inBody = true;
        const size_t rest = head.size() - (end + 4);
        data = buffer.data() + (got - static_cast<int>(rest));
        size = static_cast<int>(rest);
      }
      DWORD written = 0;
      if (size > 0 &&
          !WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr)) {
        body = -1;
        break;
      }
      body += size;
    }
  }
  closesocket(s);
  return body;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) {
    std::fwprintf(stderr, L"usage: bench_download tool|socket URL FILE\n");
    return 2;
  }
  const std::wstring mode = argv[1], url = argv[2], path = argv[3];
  // COM is up on the thread as on the tool's window thread (OLE), so the
  // transfer's worker pays what it pays there.
  const HRESULT com = CoInitialize(nullptr);
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  platform::ScopedFile file(CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return 1;
  const double start = Now();
  long long bytes = -1;
  if (mode == L"tool") {
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    const repair::DownloadResult result =
        platform::DownloadPackage(url, file.get(), folder, {}, false);
    if (result.Succeeded()) bytes = result.received;
  } else if (mode == L"socket") {
    // http://127.0.0.1:PORT/PATH
    const std::wstring prefix = L"http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return 2;
    const size_t slash = url.find(L'/', prefix.size());
    const unsigned short port = static_cast<unsigned short>(
        std::wcstoul(url.substr(prefix.size()).c_str(), nullptr, 10));
    const std::wstring wide = url.substr(slash);
    bytes =
        SocketDownload(port, std::string(wide.begin(), wide.end()), file.get());
  } else {
    return 2;
  }
  const double end = Now();
  std::printf("download_ms=%.1f\nbytes=%lld\n", end - start, bytes);
  if (SUCCEEDED(com)) CoUninitialize();
  return bytes > 0 ? 0 : 1;
}
