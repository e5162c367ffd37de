#include "extract.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "entry_names.h"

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
    wake_.notify_all();
    thread_.join();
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
  void Open(const std::wstring& name, std::vector<std::wstring> parts) {
    Job job(Job::kOpen);
    job.name = name;
    job.parts = std::move(parts);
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
  };

  void Push(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  Chunk* TakeChunk() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !free_.empty(); });
    Chunk* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }

  void Loop() {
    while (true) {
      Job job(Job::kFail);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty() || stop_; });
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
        wake_.notify_all();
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
    std::wstring dir = settings_.baseDir;
    if (settings_.dirNames) {
      if (!MakeFoldersNow(job.parts, job.parts.size() - 1))
        return FailFile(L"its folder cannot be created");
      for (size_t i = 0; i + 1 < job.parts.size(); ++i)
        dir += kPathSeparator + job.parts[i];
    }
    target_ = dir + kPathSeparator + job.parts.back();
    if (!settings_.overwrite && sink_.Exists(target_))
      return FailFile(L"a file of that name exists and is kept");
    for (unsigned attempt = 0; attempt < 16 && !file_; ++attempt) {
      temp_ = TemporaryName(target_, attempt);
      file_ = sink_.CreateNewFile(temp_);
    }
    if (!file_) FailFile(L"the file cannot be created");
  }

  void CloseNow(const Job& job) {
    if (file_) {
      if (!failed_ && job.ok) {
        if (file_->CloseAs(target_, settings_.overwrite)) {
          ++result_->extracted;
          file_.reset();
          return;
        }
        failed_ = true;
        Record(name_, L"the file cannot be put in place");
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

  // Creates base + parts[0..count) one level at a time, remembering what
  // exists so that each folder costs one call per extraction.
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
  std::condition_variable wake_;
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
  bool failed_ = false;
  uint64_t sequence_ = 0;
  std::exception_ptr error_;

  // The caller's own.
  uint64_t openSequence_ = 0;
  std::thread thread_;
};

// What the entry reader writes to: the worker's queue.
class QueuedFile : public OutputFile {
 public:
  explicit QueuedFile(OutputWorker& worker) : worker_(worker) {}
  bool Write(const void* data, size_t size) override {
    return worker_.Write(data, size);
  }
  bool WriteBuffer(std::vector<unsigned char>* buffer, size_t size) override {
    return worker_.WriteBuffer(buffer, size);
  }
  bool Close() override { return true; }
  bool CloseAs(const std::wstring&, bool) override { return true; }

 private:
  OutputWorker& worker_;
};

bool Selected(const ExtractSettings& settings, const std::wstring& name) {
  if (settings.specs.empty()) return true;
  for (const auto& pattern : settings.specs)
    if (MatchesSpec(pattern, name)) return true;
  return false;
}

void Run(ByteSource& source, EntryReader& reader, OutputWorker& worker,
         const ExtractSettings& settings, const Entry& entry) {
  if (!Selected(settings, entry.name)) return;
  if (!entry.nameDecoded)
    return worker.Fail(entry.name, "the name is not valid UTF-8");
  SplitName split = SplitEntryName(entry.name);
  if (split.problem != NameProblem::None)
    return worker.Fail(entry.name, Describe(split.problem));
  if (split.folder || entry.IsFolder()) {
    // Without folder names everything lands in the base folder, so a
    // folder entry has nothing to create.
    if (settings.dirNames)
      worker.MakeFolders(entry.name, std::move(split.parts));
    return;
  }
  if (const char* why = EntryReader::Unsupported(entry))
    return worker.Fail(entry.name, why);
  worker.Open(entry.name, std::move(split.parts));
  QueuedFile file(worker);
  std::string reason;
  const bool ok = reader.Extract(source, entry, file, &reason);
  worker.Close(ok, reason);
}

}  // namespace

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
    Run(source, reader, worker, settings, entry);
    if (settings.progress) settings.progress();
  }
  worker.Finish();
}

}  // namespace zip
