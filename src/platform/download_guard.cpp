#include "platform/download_guard.h"

namespace platform {
namespace {

std::uint32_t Read16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1])
                                                << 8;
}

std::uint32_t Read32(const unsigned char* p) {
  return Read16(p) | Read16(p + 2) << 16;
}

bool IsSignature(const unsigned char* p, unsigned char third,
                 unsigned char fourth) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

}  // namespace

bool LooksLikeCompleteZip(const unsigned char* tail, std::size_t tailSize,
                          std::uint64_t fileSize) {
  constexpr std::size_t kEndRecord = 22;
  if (fileSize < kEndRecord || tailSize < kEndRecord || tailSize > fileSize) {
    return false;
  }
  // Search backwards: the last record whose comment ends at the file's end.
  for (std::size_t at = tailSize - kEndRecord + 1; at-- > 0;) {
    const unsigned char* record = tail + at;
    if (!IsSignature(record, 5, 6)) continue;
    if (at + kEndRecord + Read16(record + 20) != tailSize) continue;
    const std::uint64_t recordOffset = fileSize - tailSize + at;
    const std::uint32_t directorySize = Read32(record + 12);
    const std::uint32_t directoryOffset = Read32(record + 16);
    // ZIP64 archives keep the real values elsewhere.
    if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) {
      return true;
    }
    return std::uint64_t{directoryOffset} + directorySize <= recordOffset;
  }
  return false;
}

namespace {

// WinINet's codes (wininet.h), as numbers: this file is portable.
struct ServiceError {
  unsigned long code;
  const wchar_t* name;
  repair::DownloadResult::Cause before;  // before the status line came
  repair::DownloadResult::Cause after;   // while the body came
};

using Cause = repair::DownloadResult::Cause;

const ServiceError kServiceErrors[] = {
    // The receive timeout is the silence rule once the reply has begun.
    {12002, L"ERROR_INTERNET_TIMEOUT", Cause::TimedOut, Cause::Silent},
    {12005, L"ERROR_INTERNET_INVALID_URL", Cause::Other, Cause::Other},
    {12006, L"ERROR_INTERNET_UNRECOGNIZED_SCHEME", Cause::Other, Cause::Other},
    {12007, L"ERROR_INTERNET_NAME_NOT_RESOLVED", Cause::Unreachable,
     Cause::Unreachable},
    {12017, L"ERROR_INTERNET_OPERATION_CANCELLED", Cause::Other, Cause::Other},
    {12029, L"ERROR_INTERNET_CANNOT_CONNECT", Cause::Unreachable,
     Cause::Unreachable},
    {12030, L"ERROR_INTERNET_CONNECTION_ABORTED", Cause::Broken, Cause::Broken},
    {12031, L"ERROR_INTERNET_CONNECTION_RESET", Cause::Broken, Cause::Broken},
    {12152, L"ERROR_HTTP_INVALID_SERVER_RESPONSE", Cause::Broken,
     Cause::Broken},
    {12038, L"ERROR_INTERNET_SEC_CERT_CN_INVALID", Cause::Other, Cause::Other},
    {12037, L"ERROR_INTERNET_SEC_CERT_DATE_INVALID", Cause::Other,
     Cause::Other},
    {12045, L"ERROR_INTERNET_INVALID_CA", Cause::Other, Cause::Other},
    {10054, L"WSAECONNRESET", Cause::Broken, Cause::Broken},
    {10061, L"WSAECONNREFUSED", Cause::Unreachable, Cause::Unreachable},
    {10060, L"WSAETIMEDOUT", Cause::TimedOut, Cause::Silent},
    {6, L"ERROR_INVALID_HANDLE", Cause::Other, Cause::Other},
    {39, L"ERROR_HANDLE_DISK_FULL", Cause::DiskFull, Cause::DiskFull},
    {112, L"ERROR_DISK_FULL", Cause::DiskFull, Cause::DiskFull},
};

const ServiceError* FindServiceError(unsigned long code) {
  for (const ServiceError& error : kServiceErrors) {
    if (error.code == code) return &error;
  }
  return nullptr;
}

}  // namespace

Cause CauseOfServiceError(unsigned long code, bool afterHeaders) {
  const ServiceError* error = FindServiceError(code);
  if (!error) return Cause::Other;
  return afterHeaders ? error->after : error->before;
}

const wchar_t* ServiceErrorName(unsigned long code) {
  const ServiceError* error = FindServiceError(code);
  return error ? error->name : L"";
}

unsigned long HresultOfError(unsigned long code) {
  // HRESULT_FROM_WIN32: facility 7, severity bit.
  if (code == 0 || (code & 0x80000000ul)) return code;
  return (code & 0xFFFFul) | 0x80070000ul;
}

Cause CauseOfStatus(int status) {
  if (status == 200) return Cause::None;
  if (status >= 500 && status <= 599) return Cause::ServerError;
  return Cause::Refused;
}

bool StallMeter::Stalled(unsigned long nowMs, long long total) {
  samples_.push_back({nowMs, total});
  if (nowMs < windowMs_) return false;  // no whole window yet
  const unsigned long windowStart = nowMs - windowMs_;
  // Drop the samples before the last one at or before the window's start.
  std::size_t keep = 0;
  while (keep + 1 < samples_.size() && samples_[keep + 1].at <= windowStart) {
    ++keep;
  }
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<long>(keep));
  // At the window's start the total was at most samples_[0]'s.
  return total - samples_.front().total < minBytes_;
}

}  // namespace platform
