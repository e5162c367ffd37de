// Every way a repair run can end, in one table: the outcome (the exit code
// of the unattended run), the message shown and the advice that follows it.
// A message is a template: the places that name something of this run are
// written ‹slot› and filled from the run. The support guide shows these
// templates as they are.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "repair/repair.h"

namespace repair {

enum class Ending {
  Finished,
  Declined,
  FolderNotFound,
  AlreadyRunning,
  PathTooLong,
  WorkInUse,
  WorkAccessDenied,
  WorkNotFound,
  WorkExists,
  WorkLink,
  WorkUnusable,
  LeftoverStays,
  DownloadFailed,
  NoUpdater,
  NoUpdaterDamaged,
  PackageDamaged,
  NotProgram,
  Untrusted,
  Revoked,
  RepeatedSubject,
  InstalledUnreadable,
  Disagreement,
  OtherPublisher,
  OtherProgram,
  InstalledNewer,
  ReplaceInUse,
  ReplaceAccessDenied,
  ReplaceReadOnly,
  ReplaceNotFound,
  ReplaceNoFreeName,
  ReplaceFailed,
  RollbackFailed,
};

struct EndingRow {
  Ending ending;
  Outcome outcome;
  /// What happened ("" for an ending that shows nothing).
  const wchar_t* message;
  /// What the user can do, on the lines after the message ("" for none).
  const wchar_t* advice;
};

/// The table, one row per Ending, in the enum's order.
extern const EndingRow kEndings[];
extern const size_t kEndingCount;
const EndingRow& RowOf(Ending ending);

/// Parts of messages that a run repeats or adds.
extern const wchar_t kNewerLine[];     // one line of InstalledNewer's versions
extern const wchar_t kRestoredLine[];  // after a failed replace, all restored

/// Slot name (without ‹›) to the text that fills it.
using Slots = std::vector<std::pair<std::wstring, std::wstring>>;
/// `text` with each ‹name› of `slots` replaced by its value; other ‹...›
/// stay as they are.
std::wstring Fill(const std::wstring& text, const Slots& slots);
/// The message, a line break and the advice (when there is one), filled.
std::wstring EndingText(Ending ending, const Slots& slots = Slots());

/// How a work place (the work folder, the unpack folder, the package file)
/// that could not be held or made ends the run, by why.
Ending WorkPlaceEnding(FileError error);
/// How a failed replacement of an updater ends the run, by why.
Ending ReplaceEnding(FileError error);

}  // namespace repair
