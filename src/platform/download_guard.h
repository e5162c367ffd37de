// The check that a downloaded file is a whole ZIP archive and not an error
// page or a transfer cut short. The URL download service reports success for
// both under some systems, so its result alone is not enough. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "repair/repair.h"

namespace platform {

/// Bytes the check needs from the end of the file: the end record (22) and
/// the longest archive comment (65535).
constexpr std::size_t kZipTailBytes = 22 + 65535;

/// True when a file of `fileSize` bytes ending with `tail` (its last
/// min(size, kZipTailBytes) bytes) ends with a consistent end-of-central-
/// directory record: its comment reaching exactly to the end, its central
/// directory lying before it. The file need not start with a ZIP signature:
/// an archive with bytes put in front of it (a stub, a header) is still a
/// whole archive, and the archive reader finds the shift.
bool LooksLikeCompleteZip(const unsigned char* tail, std::size_t tailSize,
                          std::uint64_t fileSize);

/// What a failure code of the URL service (a WinINet error, or a system
/// error it passed on) means for the download: a connection that never
/// came, one that broke, a timeout, or something else. `afterHeaders`: the
/// reply's status line had come already; a timeout then is the silence
/// rule (the service's receive timeout is set to it).
repair::DownloadResult::Cause CauseOfServiceError(unsigned long code,
                                                  bool afterHeaders);
/// The symbolic name of such a code ("ERROR_INTERNET_TIMEOUT"), "" when
/// it is none the download expects.
const wchar_t* ServiceErrorName(unsigned long code);
/// The HRESULT that carries the system error `code` (0 stays 0).
unsigned long HresultOfError(unsigned long code);
/// The cause an HTTP status gives the download: None for 200, ServerError
/// for 5xx, Refused for any other.
repair::DownloadResult::Cause CauseOfStatus(int status);

/// Bytes received over time, to tell a stalled transfer: fewer than
/// `minBytes` in any `windowMs`. Fed with the running total at each look
/// (at least every few hundred milliseconds); portable and clock-free, the
/// caller passes the time.
class StallMeter {
 public:
  StallMeter(unsigned long windowMs, long long minBytes)
      : windowMs_(windowMs), minBytes_(minBytes), samples_{{0, 0}} {}
  /// The total received by `nowMs` (milliseconds since the transfer
  /// started); true when the last window held fewer than the minimum.
  bool Stalled(unsigned long nowMs, long long total);

 private:
  struct Sample {
    unsigned long at;
    long long total;
  };
  unsigned long windowMs_;
  long long minBytes_;
  // Oldest first; the first one lies at or before the window's start once
  // the transfer is older than the window.
  std::vector<Sample> samples_;
};

}  // namespace platform
