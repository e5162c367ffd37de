#include "zip/extract.h"

#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "zip/entry_names.h"

namespace zip {
namespace {

// Everything that touches the output runs in order on one worker thread,
// so creating, writing and renaming one file overlaps with reading and
// inflating the next piece (creating a file costs more than inflating a
// small one, under Wine most of all). Memory stays fixed: the inflated
// data travels in a small pool of buffers.
class OutputWorker {
 public:
  static constexpr size_t kChunks = 4;

  OutputWorker(OutputSink& sink, const ExtractSettings& settings,
               ExtractResult* result)
      : sink_(sink), settings_(settings), result_(result) {
    created_.insert(settings.baseDir);
    result_->kept.clear();
    result_->kept.resize(settings.keep.size());
    for (auto& chunk : chunks_) {
      chunk.data.resize(EntryReader::kBufferSize);
      free_.push_back(&chunk);
    }
    thread_ = std::thread(&OutputWorker::Loop, this);
  }

  ~OutputWorker() {
    try {
      Finish();
    } catch (...) {
      // Only reached when the caller is already leaving with an error.
    }
  }

  /// Waits until every queued job ran (an open file is abandoned), then
  /// rethrows what the worker ran into, such as std::bad_alloc.
  void Finish() {
    if (!thread_.joinable()) return;
    {
      // No allocation here: this also runs while an exception unwinds.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    jobsReady_.notify_all();
    thread_.join();
    // Nothing more goes into the folders made here: let go of them.
    sink_.ReleaseFolders();
    if (error_) std::rethrow_exception(error_);
  }

  void Fail(const std::wstring& name, const char* reason) {
    Job job(Job::kFail);
    job.name = name;
    job.reason = reason;
    Push(std::move(job));
  }
  void MakeFolders(const std::wstring& name, std::vector<std::wstring> parts) {
    Job job(Job::kFolders);
    job.name = name;
    job.parts = std::move(parts);
    Push(std::move(job));
  }
  /// Starts a file named by `parts` below the base folder (only the last
  /// part without folder names).
  void Open(const std::wstring& name, std::vector<std::wstring> parts,
            uint64_t declaredSize) {
    Job job(Job::kOpen);
    job.name = name;
    job.parts = std::move(parts);
    job.size = declaredSize;
    job.sequence = ++openSequence_;
    Push(std::move(job));
  }
  /// Queues data for the open file; false once the output side failed it.
  bool Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size) {
      Chunk* chunk = TakeChunk();
      chunk->size = size < chunk->data.size() ? size : chunk->data.size();
      std::memcpy(chunk->data.data(), bytes, chunk->size);
      bytes += chunk->size;
      size -= chunk->size;
      Job job(Job::kWrite);
      job.chunk = chunk;
      Push(std::move(job));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return !broken_ && failedSequence_ != openSequence_;
  }
  /// Queues `*buffer` itself, giving the caller a free one in exchange.
  bool WriteBuffer(std::vector<unsigned char>* buffer, size_t size) {
    if (buffer->size() != EntryReader::kBufferSize)
      return Write(buffer->data(), size);
    Chunk* chunk = TakeChunk();
    chunk->data.swap(*buffer);
    chunk->size = size;
    Job job(Job::kWrite);
    job.chunk = chunk;
    Push(std::move(job));
    std::lock_guard<std::mutex> lock(mutex_);
    return !broken_ && failedSequence_ != openSequence_;
  }
  /// Ends the open file: named when `ok`, else removed with `reason`.
  void Close(bool ok, const std::string& reason) {
    Job job(Job::kClose);
    job.ok = ok;
    job.reason = reason;
    Push(std::move(job));
  }

 private:
  struct Chunk {
    std::vector<unsigned char> data;
    size_t size = 0;
  };
  struct Job {
    enum Kind { kFail, kFolders, kOpen, kWrite, kClose };
    explicit Job(Kind k) : kind(k) {}
    Kind kind;
    std::wstring name;
    std::vector<std::wstring> parts;
    Chunk* chunk = nullptr;
    bool ok = false;
    std::string reason;
    uint64_t sequence = 0;  ///< kOpen: which file this is
    uint64_t size = 0;      ///< kOpen: the entry's declared size
  };

  void Push(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    jobsReady_.notify_one();
  }
  Chunk* TakeChunk() {
    std::unique_lock<std::mutex> lock(mutex_);
    chunkFree_.wait(lock, [this] { return !free_.empty(); });
    Chunk* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }

  void Loop() {
    while (true) {
      Job job(Job::kFail);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        jobsReady_.wait(lock, [this] { return !jobs_.empty() || stop_; });
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        if (!error_) Run(job);
      } catch (...) {
        error_ = std::current_exception();
        Abandon();
        // Every later file fails at once, so the caller stops inflating.
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
      }
      if (job.chunk) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          free_.push_back(job.chunk);
        }
        chunkFree_.notify_one();
      }
    }
    // A file the caller never ended (it left with an error) must not stay.
    Abandon();
  }

  void Run(const Job& job) {
    switch (job.kind) {
      case Job::kFail:
        return Record(job.name, WidenAscii(job.reason));
      case Job::kFolders:
        if (!MakeFoldersNow(job.parts, job.parts.size()))
          Record(job.name, L"its folder cannot be created");
        return;
      case Job::kOpen:
        return OpenNow(job);
      case Job::kWrite:
        if (file_ && !failed_ &&
            !file_->Write(job.chunk->data.data(), job.chunk->size))
          FailFile(L"the file cannot be written");
        return;
      case Job::kClose:
        return CloseNow(job);
    }
  }

  void OpenNow(const Job& job) {
    failed_ = false;
    sequence_ = job.sequence;
    name_ = job.name;
    keepSlot_ = kNoSlot;
    std::wstring dir = settings_.baseDir;
    relative_.clear();
    if (settings_.dirNames) {
      if (!MakeFoldersNow(job.parts, job.parts.size() - 1))
        return FailFile(L"its folder cannot be created");
      for (size_t i = 0; i + 1 < job.parts.size(); ++i) {
        dir += kPathSeparator + job.parts[i];
        relative_ += job.parts[i] + L'\\';
      }
    }
    relative_ += job.parts.back();
    target_ = dir + kPathSeparator + job.parts.back();
    keepSlot_ = job.parts.size() == 1 ? KeepSlot(job.parts.back()) : kNoSlot;
    if (!RoomFor(job.size))
      return FailFile(L"it would leave the disk nearly full");
    // No check that the final name is free: the rename without replacing
    // makes it, and a lookup of a missing name is dear under Wine.
    for (unsigned attempt = 0; attempt < 16 && !file_; ++attempt) {
      temp_ = TemporaryName(target_, attempt);
      file_ = keepSlot_ == kNoSlot ? sink_.CreateNewFile(temp_)
                                   : sink_.CreateNewFileToKeep(temp_);
    }
    if (!file_) FailFile(L"the file cannot be created");
  }

  void CloseNow(const Job& job) {
    if (file_) {
      if (!failed_ && job.ok) {
        const Naming naming =
            keepSlot_ == kNoSlot
                ? file_->CloseAs(target_, settings_.overwrite)
                : file_->NameKeepingOpen(target_, settings_.overwrite);
        if (naming == Naming::kNamed) {
          ++result_->extracted;
          if (keepSlot_ == kNoSlot) {
            file_.reset();
          } else {
            KeptFile& kept = result_->kept[keepSlot_];
            kept.path = target_;
            kept.file = std::move(file_);
            Written();
            if (settings_.kept)
              settings_.kept(keepSlot_, kept.path, *kept.file);
            return;
          }
          return Written();
        }
        failed_ = true;
        Record(name_, naming == Naming::kNameTaken
                          ? L"a file of that name exists and is kept"
                          : L"the file cannot be put in place");
      } else {
        file_->Close();
      }
      file_.reset();
      sink_.Remove(temp_);
    }
    if (!failed_ && !job.ok) Record(name_, WidenAscii(job.reason));
  }

  // Closes and removes a half-written file after the worker itself failed.
  void Abandon() {
    try {
      if (file_) {
        file_->Close();
        file_.reset();
        sink_.Remove(temp_);
      }
    } catch (...) {
    }
  }

  void FailFile(const std::wstring& reason) {
    failed_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failedSequence_ = sequence_;
    }
    Record(name_, reason);
  }

  void Record(const std::wstring& name, const std::wstring& reason) {
    result_->failures.push_back(Printable(name) + L": " + reason);
  }

  // Which of the names to keep open `name` is, unless a file of that name
  // was kept already in this extraction (then it is written as any other).
  size_t KeepSlot(const std::wstring& name) const {
    for (size_t i = 0; i < settings_.keep.size(); ++i)
      if (SameFileName(settings_.keep[i], name))
        return result_->kept[i].file ? kNoSlot : i;
    return kNoSlot;
  }

  // Lists the file just named, once: a replaced file is the same file.
  // Windows names are equal whatever their letter case.
  void Written() {
    std::wstring key = relative_;
    if (kPathSeparator == L'\\')
      for (auto& c : key) c = static_cast<wchar_t>(std::towlower(c));
    auto known = writtenAt_.emplace(std::move(key), result_->written.size());
    if (known.second)
      result_->written.push_back(relative_);
    else
      result_->written[known.first->second] = relative_;
  }

  // Whether an entry of `size` bytes leaves kDiskReserve free. The free
  // space is asked once and then counted down by what the entries declare
  // (all earlier files are written by now: jobs run in order); it is asked
  // again when the count says no, or once another reserve's worth was
  // declared, so that other writers on the disk are noticed.
  bool RoomFor(uint64_t size) {
    if (spaceUnknown_) return true;
    if (!spaceAsked_ || declaredSinceAsked_ >= kDiskReserve ||
        space_ < kDiskReserve || size > space_ - kDiskReserve) {
      uint64_t space = 0;
      if (!sink_.FreeSpace(settings_.baseDir, &space)) {
        // Cannot be told here; a full disk still fails the write itself.
        spaceUnknown_ = true;
        return true;
      }
      spaceAsked_ = true;
      space_ = space;
      declaredSinceAsked_ = 0;
    }
    if (space_ < kDiskReserve || size > space_ - kDiskReserve) return false;
    space_ -= size;
    declaredSinceAsked_ += size;
    return true;
  }

  // Creates base + parts[0..count) one level at a time, remembering what
  // it made so that each folder is created (and held) once per extraction.
  // A folder it did not make in this extraction fails the entry.
  bool MakeFoldersNow(const std::vector<std::wstring>& parts, size_t count) {
    std::wstring path = settings_.baseDir;
    for (size_t i = 0; i < count; ++i) {
      path += kPathSeparator + parts[i];
      if (created_.count(path)) continue;
      if (!sink_.CreateFolder(path)) return false;
      created_.insert(path);
    }
    return true;
  }

  OutputSink& sink_;
  const ExtractSettings& settings_;
  ExtractResult* result_;

  // Shared with the worker, under mutex_.
  std::mutex mutex_;
  std::condition_variable jobsReady_;  ///< the worker waits: jobs_ or stop_
  std::condition_variable chunkFree_;  ///< the caller waits: free_
  std::deque<Job> jobs_;
  std::vector<Chunk*> free_;
  uint64_t failedSequence_ = 0;  ///< the last file the output side failed
  bool stop_ = false;
  bool broken_ = false;  ///< the worker failed; nothing more is written

  // The worker's own.
  Chunk chunks_[kChunks];
  std::set<std::wstring> created_;
  std::unique_ptr<OutputFile> file_;
  std::wstring name_, target_, temp_;
  std::wstring relative_;  ///< target_ below the base, "\"-separated
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  size_t keepSlot_ = kNoSlot;  ///< where in result_->kept the file goes
  bool failed_ = false;
  uint64_t sequence_ = 0;
  std::exception_ptr error_;
  std::map<std::wstring, size_t> writtenAt_;  ///< index in result_->written
  uint64_t space_ = 0;  ///< free bytes as last asked, less what was declared
  uint64_t declaredSinceAsked_ = 0;
  bool spaceAsked_ = false, spaceUnknown_ = false;

  // The caller's own.
  uint64_t openSequence_ = 0;
  std::thread thread_;
};

// What the entry reader writes to: the worker's queue. Runs on the
// caller's thread, so progress (which may pump window messages) is called
// there, once per buffer, and never from the worker.
class QueuedFile : public OutputFile {
 public:
  QueuedFile(OutputWorker& worker, const std::function<void()>& progress)
      : worker_(worker), progress_(progress) {}
  bool Write(const void* data, size_t size) override {
    const bool ok = worker_.Write(data, size);
    Progress();
    return ok;
  }
  bool WriteBuffer(std::vector<unsigned char>* buffer, size_t size) override {
    const bool ok = worker_.WriteBuffer(buffer, size);
    Progress();
    return ok;
  }
  bool Close() override { return true; }
  Naming CloseAs(const std::wstring&, bool) override { return Naming::kNamed; }
  /// Whether progress was called for this file's data.
  bool Reported() const { return reported_; }

 private:
  void Progress() {
    reported_ = true;
    if (progress_) progress_();
  }

  OutputWorker& worker_;
  const std::function<void()>& progress_;
  bool reported_ = false;
};

// Unpacks one entry; true when progress was called for it already (its
// data came in buffers), so that the call for the entry can be left out:
// in a window each call pumps messages, which under Wine costs about as
// much as writing a small file.
bool Run(ByteSource& source, EntryReader& reader, OutputWorker& worker,
         const ExtractSettings& settings, const Entry& entry) {
  if (!Selected(settings.specs, entry.name)) return false;
  if (!entry.nameDecoded) {
    worker.Fail(entry.name, "the name is not valid UTF-8");
    return false;
  }
  SplitName split = SplitEntryName(entry.name);
  if (split.problem != NameProblem::None) {
    worker.Fail(entry.name, Describe(split.problem));
    return false;
  }
  if (split.folder || entry.IsFolder()) {
    // Without folder names everything lands in the base folder, so a
    // folder entry has nothing to create.
    if (settings.dirNames)
      worker.MakeFolders(entry.name, std::move(split.parts));
    return false;
  }
  if (const char* why = EntryReader::Unsupported(entry)) {
    worker.Fail(entry.name, why);
    return false;
  }
  worker.Open(entry.name, std::move(split.parts), entry.uncompressedSize);
  QueuedFile file(worker, settings.progress);
  std::string reason;
  const bool ok = reader.Extract(source, entry, file, &reason);
  worker.Close(ok, reason);
  return file.Reported();
}

}  // namespace

bool SameFileName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && std::towupper(a[i]) != std::towupper(b[i]))
      return false;
  return true;
}

bool Selected(const std::vector<std::wstring>& specs,
              const std::wstring& name) {
  if (specs.empty()) return true;
  for (const auto& pattern : specs)
    if (MatchesSpec(pattern, name)) return true;
  return false;
}

uint64_t DeclaredSize(const Directory& directory,
                      const std::vector<std::wstring>& specs) {
  uint64_t total = 0;
  // Folder entries count too: one that claims data is no honest folder.
  for (const Entry& entry : directory.entries) {
    if (!Selected(specs, entry.name)) continue;
    if (entry.uncompressedSize > UINT64_MAX - total) return UINT64_MAX;
    total += entry.uncompressedSize;
  }
  return total;
}

bool TooLarge(uint64_t declared, uint64_t archiveSize) {
  if (declared > kMaxUnpackedTotal) return true;
  // archiveSize * kMaxExpansion without overflow.
  return declared / kMaxExpansion > archiveSize ||
         (declared / kMaxExpansion == archiveSize &&
          declared % kMaxExpansion != 0);
}

std::wstring TemporaryName(const std::wstring& finalPath, unsigned attempt) {
  // Beside the target, so the final rename stays in one folder. Creation is
  // exclusive: a file that happens to carry this name is never touched.
  return finalPath + L".zip~" + std::to_wstring(attempt) + L".tmp";
}

void ExtractEntries(ByteSource& source, const Directory& directory,
                    OutputSink& sink, const ExtractSettings& settings,
                    ExtractResult* result) {
  EntryReader reader;
  OutputWorker worker(sink, settings, result);
  for (const Entry& entry : directory.entries) {
    if (!Run(source, reader, worker, settings, entry) && settings.progress)
      settings.progress();
  }
  worker.Finish();
}

}  // namespace zip
