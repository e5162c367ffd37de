// The repair run behind the start button, and the platform operations it
// relies on. Portable: no Windows header may be included here, so the whole
// run can be tested natively against an in-memory fake.
//
// Paths are Windows path strings ("\" separator) joined by plain
// concatenation. Strings are wide: UTF-16 on Windows, UTF-32 natively.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace repair {

/// Why a file operation failed, as far as the user can act on it.
enum class FileError {
  None,          ///< it worked
  InUse,         ///< another program holds the file (sharing violation, lock)
  AccessDenied,  ///< no right to write there
  ReadOnly,      ///< the file to replace has its read-only attribute set
  NotFound,      ///< the source or the folder is missing
  Exists,        ///< something is already at the new name
  Link,          ///< a link or junction stands where a plain file or folder
                 ///< was expected; nothing was done through it
  Other,         ///< anything else (disk full, bad name, ...)
};

/// Who signed a program: its signing certificate's subject. Two programs
/// come from the same publisher when its country, organisation and common
/// name are all equal (a missing one counts as empty). A subject that holds
/// any of them more than once names nobody: it equals no publisher.
struct Publisher {
  Publisher() = default;
  Publisher(std::wstring o, std::wstring cn, std::wstring c = std::wstring())
      : organization(std::move(o)),
        commonName(std::move(cn)),
        country(std::move(c)) {}

  std::wstring organization;  ///< the subject's O ("" when absent)
  std::wstring commonName;    ///< the subject's CN ("" when absent)
  std::wstring country;       ///< the subject's C ("" when absent)
  bool repeated = false;      ///< C, O or CN occurs more than once

  bool Known() const {
    return repeated || !organization.empty() || !commonName.empty() ||
           !country.empty();
  }
  bool operator==(const Publisher& other) const {
    return !repeated && !other.repeated && organization == other.organization &&
           commonName == other.commonName && country == other.country;
  }
  bool operator!=(const Publisher& other) const { return !(*this == other); }
};

/// A program's file version: the fixed part of its version resource.
struct FileVersion {
  bool known = false;            ///< the file has a version resource
  unsigned short parts[4] = {};  ///< major, minor, build, revision

  /// Orders known versions; an unknown one is lower than any known one.
  int Compare(const FileVersion& other) const;
  /// "9.2.0.41"; "(yok)" when unknown.
  std::wstring Text() const;
};

/// What the code-signing check found in one file.
struct SignatureCheck {
  enum class Verdict {
    Trusted,     ///< a Windows program, intact, signed under a trusted root
    NotProgram,  ///< not a Windows executable image (a DLL, a cabinet, ...)
    Untrusted,   ///< no valid signature or chain
    Revoked,     ///< a certificate of its chain has been revoked
  };
  /// What the revocation check of the chain (the root left out) found.
  enum class Revocation {
    NotChecked,   ///< no chain to check (not trusted for another reason)
    Good,         ///< every certificate's status was had: none revoked
    Unreachable,  ///< a status could not be had in time; not refused
  };
  Verdict verdict = Verdict::Untrusted;
  /// The signature covers exactly the file's bytes, whatever its chain:
  /// a certificate since expired or a root no longer trusted still tells
  /// who published the file. False for no signature or changed bytes.
  bool intact = false;
  Publisher signer;  ///< when intact (so always when Trusted)
  Revocation revocation = Revocation::NotChecked;
  /// The version resource's OriginalFilename ("" when it names none).
  std::wstring originalName;
  FileVersion version;
};

/// One program installed at the top of the product folder.
struct InstalledProgram {
  std::wstring name;  ///< its file name; "" when it is not there
  SignatureCheck check;
};

/// What is installed in the product folder, as far as it tells who
/// published it and what the updaters are.
struct InstalledSigners {
  /// The installed vupdater.exe and vupdater9.exe, in that order.
  InstalledProgram updaters[2];
  /// The program named after the folder ("Delvent.exe" in "...\Delvent\").
  InstalledProgram product;
  /// The other programs at the folder's top whose signature is intact,
  /// looked for only when neither updater nor the product is intact.
  std::vector<InstalledProgram> others;
  /// A program there could not be read (another program holds it): then
  /// "nothing is signed" cannot be told, and no signer is accepted.
  bool unreadable = false;
};

/// Whose signature a new updater must carry, and where that was learned.
struct Expectation {
  enum class Source {
    Pinned,         ///< fixed when the tool was built
    ReplacedFile,   ///< the installed file the new one replaces
    OtherUpdater,   ///< the other installed updater
    Product,        ///< the program named after the folder
    OtherPrograms,  ///< every other intact program there agrees
    AnyTrusted,     ///< nothing installed is intact: any trusted signer
    Disagreement,   ///< the other programs name different publishers
    Unreadable,     ///< a program could not be read: nothing can be told
  };
  Source source = Source::AnyTrusted;
  Publisher publisher;  ///< Pinned .. OtherPrograms
  /// The installed file that named it ("" for Pinned and the endings).
  std::wstring namedBy;
  /// Disagreement: each publisher found, once, in the order found.
  std::vector<Publisher> found;
};

/// Whether a new updater may replace what is installed.
struct UpdaterVerdict {
  enum class Kind {
    Accepted,
    NotProgram,       ///< not a Windows program
    Untrusted,        ///< no valid signature or chain
    Revoked,          ///< its chain holds a revoked certificate
    RepeatedSubject,  ///< its subject holds C, O or CN more than once
    Unreadable,       ///< what is installed could not be read
    Disagreement,     ///< what is installed names different publishers
    OtherPublisher,   ///< signed by someone else than expected
    OtherProgram,     ///< its original file name is not the installed one's
    Older,            ///< the installed one is intact and of a higher version
  };
  Kind kind = Kind::Untrusted;
  Expectation expected;
};

/// Something the platform keeps for the caller until it is destroyed: a
/// lock, a folder nobody may rename or delete, ...
class Hold {
 public:
  virtual ~Hold() = default;
};

/// A file the run keeps open and reads through: the downloaded archive, an
/// unpacked updater. While it lives nobody else can write, rename or delete
/// the file, so what was checked through it is what gets copied from it.
class HeldFile : public Hold {};

/// What the archive component did with the package.
struct UnpackResult {
  /// True when the file was a ZIP archive the component could read.
  bool archiveValid = false;
  /// True when it read the archive and wrote every entry.
  bool complete = false;
  /// What the component reported when not complete ("" else).
  std::wstring failure;
  /// The files it wrote in this run, relative to the base folder ("\"
  /// separated), under their final names.
  std::vector<std::wstring> written;
  /// The updaters it wrote at the package's top (kUpdaterNames, in that
  /// order, whatever the letter case of the entry), still open from their
  /// creation on: held until this result ends. Null when the package had
  /// none. Only these count as unpacked; a file of that name that anybody
  /// else put into the folder never does.
  std::unique_ptr<HeldFile> updaters[2];
};

/// A code-signing check running beside the caller (PackageOperations::
/// StartCheck). Its end waits for the check.
class PendingCheck {
 public:
  virtual ~PendingCheck() = default;
  /// Waits for the check, then what it found.
  virtual SignatureCheck Result() = 0;
};

/// A check that ran when it was started.
class FinishedCheck : public PendingCheck {
 public:
  explicit FinishedCheck(SignatureCheck check) : check_(std::move(check)) {}
  SignatureCheck Result() override { return check_; }

 private:
  SignatureCheck check_;
};

/// What Unpack tells the moment it has written updater `index` (0:
/// vupdater.exe, 1: vupdater9.exe) and holds it, before it unpacks the
/// rest: `file` is the updater as it will be held in UnpackResult::updaters,
/// valid during the call only. It may come on another thread than the one
/// that called Unpack.
using UpdaterWritten = std::function<void(size_t index, HeldFile& file)>;

/// How one try of the download ended, with what the log needs to tell why.
struct DownloadResult {
  enum class Cause {
    None,         ///< the package came whole
    Unreachable,  ///< no connection: refused, no route, name not found
    Broken,       ///< the connection was reset or closed before the end
    TimedOut,     ///< the service gave up waiting (connect or receive)
    ServerError,  ///< an HTTP 5xx status
    Refused,      ///< another HTTP status (4xx, a redirect not followed)
    NotArchive,   ///< what came whole is no ZIP archive
    TooLarge,     ///< announced or sent more than kMaxPackageBytes
    DiskFull,     ///< less than kFreeSpaceReserve would stay free
    Stalled,      ///< under kStallMinBytes in a kStallWindowMs window
    Silent,       ///< nothing at all for kSilenceMs
    TooLong,      ///< the try ran past its share of kMaxTransferMs
    WriteFailed,  ///< the package file could not be written
    Other,        ///< the service failed otherwise (a bad address, ...)
  };
  Cause cause = Cause::Other;
  int httpStatus = 0;              ///< 0 when no status line came
  unsigned long serviceCode = 0;   ///< the service's HRESULT (0: none)
  std::wstring serviceCodeName;    ///< its symbolic name ("" when unknown)
  long long received = 0;          ///< body bytes received
  long long announced = -1;        ///< Content-Length; -1 when none was sent
  unsigned long milliseconds = 0;  ///< how long the try took

  bool Succeeded() const { return cause == Cause::None; }
  /// A failure that another try may not have: a refused, reset or timed-out
  /// connection, or an HTTP 5xx. A 4xx, a reply that is no archive and the
  /// bounds are final.
  bool Transient() const {
    return cause == Cause::Unreachable || cause == Cause::Broken ||
           cause == Cause::TimedOut || cause == Cause::ServerError;
  }
};

/// The bounds of a download.
constexpr long long kMaxPackageBytes = 512ll * 1024 * 1024;
constexpr long long kFreeSpaceReserve = 64ll * 1024 * 1024;
constexpr unsigned kStallWindowMs = 60000;
constexpr long long kStallMinBytes = 16 * 1024;
constexpr unsigned kSilenceMs = 60000;
/// The longest a whole download may take: every try and the pauses
/// between them.
constexpr unsigned long kMaxTransferMs = 30ul * 60 * 1000;
/// The pauses before the second and the third try of a transient failure.
constexpr unsigned kRetryDelaysMs[] = {2000, 8000};
/// The least of kMaxTransferMs that must be left for another try to start
/// (after its pause): with less it would be cut before a server answered.
constexpr unsigned long kMinTryMs = 1000;

/// The log's line for one try (numbered from 1).
std::wstring DownloadLine(unsigned attempt, const DownloadResult& result);
/// The Turkish description of a cause, as the log gives it.
std::wstring DownloadCauseText(DownloadResult::Cause cause);

/// The platform operations the repair run calls, by concern. Abstract so that
/// it can be mocked out for tests; the Win32 implementation lives in
/// src/platform. Results the run does not name as used are still returned where
/// the platform has them, but the run keeps to what each contract below
/// promises.
///
/// No operation deletes, recycles, writes or copies through a link or
/// junction: one found where a plain file or folder is expected is removed
/// itself (never its target), or left as it is with FileError::Link.
/// Files, folders and what the run holds of them.
class FileOperations {
 public:
  virtual ~FileOperations() = default;

  /// True when `path` names an existing folder; the empty path is no folder.
  virtual bool FolderExists(const std::wstring& path) = 0;
  /// True when `path` names an existing file (not a folder); "" is no file.
  virtual bool FileExists(const std::wstring& path) = 0;
  /// Takes the lock that lets one run at a time use the folder that
  /// `folder` (a hold from HoldFolder or HoldProductFolder) holds, keyed by
  /// the folder's identity read through the hold, so that every path to the
  /// same folder (another drive letter, a short name, a link) meets the same
  /// lock, in every session. InUse when another run holds it; another error
  /// when the folder's identity cannot be read.
  virtual FileError LockHeldFolder(Hold& folder,
                                   std::unique_ptr<Hold>* lock) = 0;
  /// Holds the existing folder `path` (Delvent's), wherever a link there
  /// leads: while `*hold` lives it cannot be renamed or deleted; others
  /// still read and write in it. Nothing is created.
  virtual FileError HoldProductFolder(const std::wstring& path,
                                      std::unique_ptr<Hold>* hold) = 0;
  /// Holds the folder `path` (a plain folder, not a link), creating it when
  /// missing; with `createNew` it must be created now. While `*hold` lives
  /// the folder cannot be renamed, replaced or deleted. Exists: a file is in
  /// the way (or, with `createNew`, anything is).
  virtual FileError HoldFolder(const std::wstring& path, bool createNew,
                               std::unique_ptr<Hold>* hold) = 0;
  /// Holds the existing file `path` (a plain file with a single name, not a
  /// link): while `*file` lives others may read it, but not write, rename or
  /// delete it, and the run reads it through `*file`.
  virtual FileError HoldFile(const std::wstring& path,
                             std::unique_ptr<HeldFile>* file) = 0;
  /// Moves the folder's contents, then (only if that worked) the folder
  /// itself to the recycle bin, without any window. Failure is silent; the
  /// caller checks FolderExists afterwards when it matters.
  virtual void DeleteFolderToRecycleBin(const std::wstring& path) = 0;
  /// Deletes a file permanently (not to the recycle bin). Failure is silent.
  virtual void RemoveFile(const std::wstring& path) = 0;
  /// Copies `source` to `target`, which must not exist yet (Exists if
  /// anything is there); on success the new file is complete on disk. A
  /// failed copy leaves no partial target. On success `*sha256` (unless
  /// null) is the SHA-256 of the bytes copied, as hex digits.
  virtual FileError CopyToNewFile(const std::wstring& source,
                                  const std::wstring& target,
                                  std::string* sha256) = 0;
  /// True when the plain file `target` exists and holds exactly the bytes
  /// `file` holds; `*sha256` (unless null) is then their SHA-256, as hex
  /// digits. False when they differ or `target` cannot be read.
  virtual bool SameBytes(HeldFile& file, const std::wstring& target,
                         std::string* sha256) = 0;
  /// Copies what `file` holds, read through it from its start, to
  /// `target`, as CopyToNewFile; the file's name is never opened again.
  virtual FileError CopyHeldToNewFile(HeldFile& file,
                                      const std::wstring& target,
                                      std::string* sha256) = 0;
  /// Renames `source` over `target` in one step (same folder): afterwards
  /// `target` is either the old file or the complete new one, never absent.
  virtual FileError MoveReplace(const std::wstring& source,
                                const std::wstring& target) = 0;
  /// Removes whatever is at `path` without following a link, then creates
  /// the file new (it must not exist at that moment: Exists otherwise) and
  /// holds it: while `*file` lives others may read it, but nobody else can
  /// write, rename or delete it. The download writes the package through
  /// it and the unpacker reads it through it.
  virtual FileError CreatePackageFile(const std::wstring& path,
                                      std::unique_ptr<HeldFile>* file) = 0;
  /// The size of the file `path` in bytes; -1 when it cannot be read.
  virtual long long FileSize(const std::wstring& path) = 0;
};

/// The package: fetching it, unpacking it, checking its updaters, and who
/// signed what is installed.
class PackageOperations {
 public:
  virtual ~PackageOperations() = default;

  /// The code-signing check of exactly the bytes `file` holds: a Windows
  /// program whose embedded signature and signer's chain the platform's
  /// trust verification accepts, and who signed it.
  virtual SignatureCheck CheckUpdater(HeldFile& file) = 0;
  /// Starts learning who signed the programs installed in `productFolder`
  /// (ending in "\"). It only reads and may run beside the caller, e.g.
  /// while the package downloads; InstalledSignersOf waits for it.
  virtual void StartSignerLookup(const std::wstring& productFolder) = 0;
  /// What the lookup started last found.
  virtual InstalledSigners InstalledSignersOf() = 0;
  /// Starts CheckUpdater of `file` beside the caller and returns at once;
  /// the pending check's Result waits for it. The check reads through a
  /// hold of its own on the same open file, so `file` need only live
  /// during this call and its bytes still cannot change while they are
  /// checked. By default the check runs now, on the caller's thread.
  virtual std::unique_ptr<PendingCheck> StartCheck(HeldFile& file);
  /// Fetches `address` into `archive` (created by CreatePackageFile, still
  /// empty), through that file only; returns when the transfer has ended.
  /// Succeeded only when the server sent the package whole, within the
  /// bounds (DownloadResult::Cause), and it is a complete ZIP archive. On
  /// failure `archive` is emptied and goes when it is released; nothing is
  /// kept of the transfer. When a reply came that is no ZIP archive, the
  /// archive component has said so in its own window, as for any archive it
  /// cannot read. The window's messages are handled meanwhile.
  /// The try takes at most `limitMs`, counted from the call on, connecting
  /// and waiting for the first byte included: past it the transfer is cut
  /// and the try ends with Cause::TooLong.
  virtual DownloadResult Download(const std::wstring& address,
                                  HeldFile& archive, unsigned long limitMs) = 0;
  /// Unpacks every entry of `archive`, read through that held file, below
  /// the existing folder `baseFolder`, re-creating stored folder names and
  /// never overwriting; the updaters it writes stay held (see
  /// UnpackResult), and `written` (unless empty) is told of each of them
  /// the moment it is written. The archive component shows its own
  /// failures.
  virtual UnpackResult Unpack(HeldFile& archive, const std::wstring& baseFolder,
                              const UpdaterWritten& written) = 0;
};

/// The user, time and the run's surroundings: dialogs, waiting, the log and
/// the environment.
class SessionOperations {
 public:
  virtual ~SessionOperations() = default;

  /// Returns after `milliseconds`; the window's messages are handled
  /// meanwhile (as PumpMessages does), so it stays alive.
  virtual void Wait(unsigned milliseconds) = 0;
  /// A clock that never goes back, in milliseconds from an arbitrary start:
  /// what the run's time limits are measured with. By default the system's
  /// steady clock.
  virtual unsigned long long ClockMs();
  /// Handles every pending window message of the UI thread and returns when
  /// none is left. Errors raised by those handlers never reach the caller.
  virtual void PumpMessages() = 0;
  /// Modal plain message owned by the main window: application title as
  /// caption, no icon, one "OK" button.
  virtual void ShowMessage(const std::wstring& text) = 0;
  /// Modal question captioned "Confirm" with "&Yes" (default) and "&No";
  /// true only for Yes (No, Esc and the close box refuse).
  virtual bool Confirm(const std::wstring& text) = 0;
  /// Appends one line to the run's log for support. Never fails the run:
  /// a log that cannot be written is silently left out.
  virtual void Log(const std::wstring& line) = 0;
  /// Writes the lines logged so far into the log file now. The run calls it
  /// at each ending, while it still holds the work folder the log lies in.
  virtual void FlushLog() = 0;
  /// The running executable's full path.
  virtual std::wstring ExecutablePath() = 0;
  /// The run's work folder, with no "\" at the end: WorkFolder of the
  /// executable unless the platform keeps it elsewhere (a tool started from
  /// another computer). Its parent exists; the folder itself may not.
  virtual std::wstring WorkFolderPath();
  /// The value of an environment variable; "" when unset.
  virtual std::wstring EnvironmentValue(const std::wstring& name) = 0;
};

/// All three, as the platform provides them (one object serves them all).
/// The run and its routines each take only the concerns they use.
class RepairOperations : public FileOperations,
                         public PackageOperations,
                         public SessionOperations {
 public:
  ~RepairOperations() override = default;
};

/// How a run ended. Each ending has its own code; the unattended mode
/// exits with it, 0 meaning exactly "İşlem tamamlandı.".
enum class Outcome : int {
  Finished = 0,
  Unexpected = 1,          ///< an error escaped the run
  BadCommandLine = 2,      ///< (the caller's) an unknown or incomplete switch
  FolderNotFound = 3,      ///< Delvent's folder blank or missing
  AlreadyRunning = 4,      ///< another run holds the work folder
  WorkFolderUnusable = 5,  ///< the work folder, a leftover or its path
  DownloadFailed = 6,      ///< no download, or no valid ZIP archive
  UpdaterMissing = 7,      ///< no vupdater.exe in the package
  PackageDamaged = 8,      ///< the package did not unpack whole
  Refused = 9,             ///< signature, publisher or file type refused
  InUse = 10,              ///< an updater is held by another program
  AccessDenied = 11,       ///< no right to replace an updater
  ReplaceFailed = 12,      ///< replacing failed otherwise (disk full, ...)
  RollbackFailed = 13,     ///< an updater could not be put back
  Declined = 14,           ///< the user answered No
  InstalledNewer = 15,     ///< the installed updaters are newer than the
                           ///< package's
  RepairNeeded = 20,       ///< (the check mode's) an updater needs repair
};

/// The log's last line of a run: how it ended, with its code, and the
/// message shown (on one line; "" when the user declined).
std::wstring EndingLine(Outcome outcome, const std::wstring& text);
/// What that line says after its code: the message on one line, or that
/// the user declined.
std::wstring EndingSummary(const std::wstring& text);

/// What the run needs of the main window. The start button's hint holds its
/// idle caption.
class RepairWindow {
 public:
  virtual ~RepairWindow() = default;

  /// The folder edit's current text.
  virtual std::wstring FolderText() = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void SetStartCaption(const std::wstring& caption) = 0;
  virtual std::wstring StartHint() = 0;
  /// Repaints the start button at once (not at the next WM_PAINT).
  virtual void RepaintStart() = 0;
};

// ---------------------------------------------------------------------------
// Texts shown by the run, used exactly.

extern const wchar_t kConfirmStart[];  // the Yes/No question
extern const wchar_t kBusyCaption[];   // start button while running
// Messages of some endings (the whole table is in repair/endings.h).
extern const std::wstring kFolderNotFound;   // folder blank or missing
extern const std::wstring kUpdaterNotFound;  // no vupdater.exe unpacked
extern const std::wstring kFinished;         // every updater in place
extern const std::wstring kAlreadyRunning;   // another run holds the lock
extern const std::wstring kPackageDamaged;   // not every entry was unpacked
/// The two updaters the run replaces, as they are named in the package and
/// in Delvent's folder: vupdater.exe, then vupdater9.exe.
extern const wchar_t* const kUpdaterNames[2];

/// The path of the package on the download server.
extern const wchar_t kPackagePath[];
/// The environment variable that replaces the whole package address.
extern const wchar_t kAddressVariable[];

// ---------------------------------------------------------------------------
// Path rules (pure functions).

/// True when `text` is empty after removing leading and trailing characters
/// whose code is 32 or below.
bool IsBlank(const std::wstring& text);
/// True when `text` names a folder by an absolute path: a drive letter,
/// ":" and a separator ("C:\..."), or a UNC path ("\\server\share...", also
/// as "\\?\C:\..." or "\\?\UNC\server\share..."). Anything else ("Delvent",
/// "C:Delvent", "\Delvent", " C:\x") would be taken relative to the current
/// folder or drive: it is no folder the run may use.
bool IsAbsoluteFolder(const std::wstring& text);
/// The folder text as entered (not trimmed), "\" appended when missing.
std::wstring ProductFolder(const std::wstring& folderText);
/// The executable path up to and including its last "\" ("" without one).
std::wstring ExeFolder(const std::wstring& exePath);
std::wstring WorkFolder(const std::wstring& exePath);
std::wstring ExtractFolder(const std::wstring& workFolder);
std::wstring ArchivePath(const std::wstring& workFolder);
/// The built-in address, or `override` when it is not empty.
std::wstring ArchiveAddress(const std::wstring& override);
/// The built-in default address of the package.
std::wstring DefaultArchiveAddress();

/// The names ReplaceFile stages beside a target: the `attempt`-th choice
/// (0 = "<target>.zfx-yeni", then "<target>.zfx-yeni-2", ...). A file an
/// earlier run left under one of these names is kept; the next is used.
std::wstring StagedName(const std::wstring& target, unsigned attempt = 0);
/// The same for the copy of the original ("<target>.zfx-yedek", ...).
std::wstring BackupName(const std::wstring& target, unsigned attempt = 0);
/// How many names StagedName and BackupName offer.
constexpr unsigned kNameAttempts = 100;

/// True when every path the run derives from `workFolder` stays within what
/// plain Win32 calls take (260 characters with the terminating zero, 248
/// for a folder being created).
bool WorkPathsFit(const std::wstring& workFolder);

/// The publisher fixed when the tool was built (unknown when none was).
Publisher PinnedPublisher();
/// Parses "organization|common name" (either may be empty; no "|" means a
/// common name alone), or "country|organization|common name".
Publisher ParsePublisher(const std::wstring& text);
/// The name the product's own program has in `productFolder` (ending in
/// "\"): the folder's last name plus ".exe" ("Delvent.exe").
std::wstring ProductProgramName(const std::wstring& productFolder);
/// Whose signature a new updater for target `index` (0: vupdater.exe, 1:
/// vupdater9.exe) must carry. `pinned` when known; else, asked in this
/// order, the first installed program whose signature is intact: the file
/// being replaced, the other updater, the product's program; else the
/// other programs at the folder's top, but only when every intact one
/// names the same publisher (Disagreement otherwise). AnyTrusted only when
/// nothing installed is intact and everything could be read.
/// A pure function of its arguments.
Expectation ExpectedPublisher(const Publisher& pinned,
                              const InstalledSigners& installed, size_t index);
/// Whether `candidate`, the checked new file for target `index`, may
/// replace what is installed: a trusted program, its subject unrepeated,
/// of the expected publisher, with the installed updater's original file
/// name (case ignored) when that names one, and not older than an intact
/// installed updater. A pure function of its arguments.
UpdaterVerdict JudgeUpdater(const Publisher& pinned,
                            const InstalledSigners& installed, size_t index,
                            const SignatureCheck& candidate);
/// How a publisher is named to the user.
std::wstring PublisherName(const Publisher& publisher);

// ---------------------------------------------------------------------------
// The run and its two routines.

/// Fetches `address` into `archive` through the platform's download: a
/// transient failure is tried again after each of kRetryDelaysMs, any
/// other ending is final. Each try is logged. The whole download, its
/// tries and pauses, takes at most kMaxTransferMs by the session's clock:
/// each try is given what is left of it, and no pause is waited (nor the
/// try after it started) unless kMinTryMs would still be left after it;
/// the log then says so. The last try's result.
DownloadResult DownloadToFile(PackageOperations& package,
                              SessionOperations& session,
                              const std::wstring& address, HeldFile& archive);
inline DownloadResult DownloadToFile(RepairOperations& ops,
                                     const std::wstring& address,
                                     HeldFile& archive) {
  return DownloadToFile(ops, ops, address, archive);
}

/// The outcome of one ReplaceFile.
struct Replacement {
  enum class Outcome {
    NoSource,   ///< nothing to install; the target is untouched
    Replaced,   ///< the target now holds the source's bytes
    Unchanged,  ///< the target already held them: nothing was written
    Failed,     ///< the target is as it was; `error` says why
  };
  Outcome outcome = Outcome::NoSource;
  FileError error = FileError::None;
  /// After Replaced: a copy of the previous target ("" when there was none),
  /// kept until the caller commits or rolls back.
  std::wstring backup;
  /// After Replaced: the SHA-256 of the bytes installed, and of the previous
  /// target ("" when there was none), taken while they were copied. After
  /// Unchanged: both are the SHA-256 of what the target holds.
  std::string installedSha256;
  std::string previousSha256;
};

/// Puts what `source` holds in place of `target` without ever leaving the
/// target absent or half-written: the source is copied to a staged file in
/// the target's folder, the current target is copied aside, and the staged
/// file is then renamed over the target in one step. On failure nothing of
/// this call is left behind and the target is unchanged. No source (null):
/// NoSource, the target untouched. A target that already holds the
/// source's bytes is left as it is (Unchanged): nothing is staged, so
/// this needs no right to write in the target's folder.
Replacement ReplaceFile(FileOperations& ops, const std::wstring& target,
                        HeldFile* source);
/// Drops the backup of a successful replacement.
void CommitReplacement(FileOperations& ops, const Replacement& done);
/// Puts the previous target back after a later step failed; true when the
/// target again holds its original bytes.
bool RollBackReplacement(FileOperations& ops, const std::wstring& target,
                         const Replacement& done);

/// What a run says of itself, for the result file: filled as it goes, so
/// that a run ended by an error still tells what it knew.
struct RunReport {
  /// The ending's text as the log's last line has it ("" until it ended).
  std::wstring ending;
  /// Delvent's folder as the run used it ("" until it was read).
  std::wstring folder;
  /// Of vupdater.exe and vupdater9.exe, before and after the run, as hex
  /// digits: for an updater replaced ("" before when there was none) or
  /// left as it was (the same both times); "" for one the run did not
  /// reach.
  std::string oldSha256[2];
  std::string newSha256[2];
};

/// The body of the start button's click (BtnSTARTClick). Errors raised by
/// an operation propagate to the caller after the start button is restored.
/// `*report` (unless null) tells what the run did.
Outcome RepairRun(RepairWindow& window, RepairOperations& ops,
                  RunReport* report = nullptr);
/// The same with another pinned publisher than the built-in one.
Outcome RepairRun(RepairWindow& window, RepairOperations& ops,
                  const Publisher& pinned, RunReport* report = nullptr);

}  // namespace repair
