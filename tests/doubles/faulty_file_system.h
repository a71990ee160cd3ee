// A HostFileSystem that passes every call on to a real one, counts the calls, and fails the ones
// it is told to: the k-th call of all, or the k-th call of one kind, throws a chosen HostError;
// the k-th write can store only part of its bytes. Calls are counted from 1 since construction
// (or the last reset()). A failed call does nothing on the real file system, except that a
// failed close still closes (the handle is released whatever close reports) and a short write
// stores the bytes it keeps. Every read and write that reaches the real file system is also
// logged with its offset and size, to show how the layer cuts a file into host calls. The kind
// of every call is kept in order, so a sweep can fail each call of a run in turn. Calls may come
// from several threads: they are made one at a time, in the order they are counted.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/host/forwarding_file_system.h"
#include "files/host/host_file_system.h"

namespace vantrel::test {

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  enum class Call {
    ListDirectory,
    Attributes,
    RemoveFile,
    OpenFile,
    CreateFile,
    ReadAt,
    WriteAt,
    FileSize,
    SyncFile,
    SyncDirectory,
    CloseFile,
    FileExtent,
    WriteAtEnd,
    TruncateFile,
  };
  static constexpr std::size_t CALL_KINDS = 14;

  explicit FaultyFileSystem(HostFileSystem& real) : ForwardingFileSystem(real) {}

  // The `nth` call of any kind throws HostError{code}.
  void failCall(int nth, int code) { faults_.push_back({std::nullopt, nth, code, 0, false}); }
  // The `nth` call of `kind` throws HostError{code}.
  void failCall(Call kind, int nth, int code) { faults_.push_back({kind, nth, code, 0, false}); }
  // Every call of `kind` from the `nth` on throws HostError{code} (a drive gone for good).
  void failFrom(Call kind, int nth, int code) { faults_.push_back({kind, nth, code, 0, true}); }
  // Every call from the `nth` on, of any kind, throws HostError{code} (the whole drive gone).
  void failAllFrom(int nth, int code) { faults_.push_back({std::nullopt, nth, code, 0, true}); }
  // The `nth` call of `kind` and every call of any kind after it throw HostError{code} (the
  // whole drive gone from that call on, whichever thread makes the calls).
  void failAllFrom(Call kind, int nth, int code) {
    faults_.push_back({kind, nth, code, 0, false, true});
  }
  // The `nth` writeAt stores only its first `stored` bytes, then throws SHORT_WRITE.
  void shortWrite(int nth, std::size_t stored) {
    faults_.push_back({Call::WriteAt, nth, HostError::SHORT_WRITE, stored, false});
  }
  // Runs `action` just before the `nth` call of `kind` reaches the real file system (something
  // else on the host changing the drive at that moment).
  void beforeCall(Call kind, int nth, std::function<void()> action) {
    actions_.push_back({kind, nth, std::move(action)});
  }
  // A host whose file system gives no leases: no file is ever held alone (the calls of another
  // process, made by the test itself, then never wait for the run).
  void withoutLeases() { leases_ = false; }
  // Forgets the faults, the actions, the counts and the logs.
  void reset() {
    const std::lock_guard lock(mutex_);
    gone_ = nullptr;
    faults_.clear();
    actions_.clear();
    total_ = 0;
    counts_.fill(0);
    reads_.clear();
    writes_.clear();
    writebacks_.clear();
    history_.clear();
  }

  // One host read or write that reached the real file system.
  struct Transfer {
    std::uint64_t offset;
    std::size_t size;  // bytes asked for (reads) or stored (writes)
    std::size_t done;  // bytes the real file system delivered (reads); equal to size for writes

    bool operator==(const Transfer&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Transfer& t) {
      return out << "{at " << t.offset << ", " << t.size << " asked, " << t.done << " done}";
    }
  };
  // The counts and logs below may be read while other threads make calls.
  std::vector<Transfer> reads() const { return locked(reads_); }
  std::vector<Transfer> writes() const { return locked(writes_); }
  // Each range {offset, length} whose writeback was started, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writebacks() const {
    return locked(writebacks_);
  }

  int calls() const { return locked(total_); }
  int calls(Call kind) const { return locked(counts_[static_cast<std::size_t>(kind)]); }
  // The kind of every call so far, the first call first.
  std::vector<Call> history() const { return locked(history_); }

  std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) override {
    const std::lock_guard lock(mutex_);
    check(Call::ListDirectory);
    return target().listDirectory(dir, keep);
  }
  HostAttributes attributes(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    check(Call::Attributes);
    return target().attributes(path);
  }
  // Both kinds of removal count as RemoveFile.
  void removeFile(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    check(Call::RemoveFile);
    target().removeFile(path);
  }
  void removeOpenFile(const std::string& path, HostFile file) override {
    const std::lock_guard lock(mutex_);
    check(Call::RemoveFile);
    target().removeOpenFile(path, file);
  }
  HostFile openFile(const std::string& path, OpenMode mode) override {
    const std::lock_guard lock(mutex_);
    check(Call::OpenFile);
    return target().openFile(path, mode);
  }
  HostFile createFile(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    check(Call::CreateFile);
    return target().createFile(path);
  }
  HostFile createFileLike(const std::string& path, HostFile model) override {
    const std::lock_guard lock(mutex_);
    check(Call::CreateFile);
    return target().createFileLike(path, model);
  }
  void truncateFile(HostFile file, std::uint64_t length) override {
    const std::lock_guard lock(mutex_);
    check(Call::TruncateFile);
    target().truncateFile(file, length);
  }
  // Holding alone is not counted as a call: it fails only as another process makes it.
  int holdAlone(HostFile file) override { return leases_ ? target().holdAlone(file) : ENOSYS; }
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    const std::lock_guard lock(mutex_);
    check(Call::ReadAt);
    const std::size_t got = target().readAt(file, offset, buffer);
    reads_.push_back({offset, buffer.size(), got});
    return got;
  }
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override {
    const std::lock_guard lock(mutex_);
    const Fault* fault = count(Call::WriteAt);
    if (fault != nullptr && fault->stored > 0 && bytes.size() > 1) {
      const std::size_t kept = std::min(fault->stored, bytes.size() - 1);
      target().writeAt(file, offset, bytes.first(kept));
      writes_.push_back({offset, kept, kept});
    }
    if (fault != nullptr) throw HostError{fault->code};
    target().writeAt(file, offset, bytes);
    writes_.push_back({offset, bytes.size(), bytes.size()});
  }
  void writeAtEndFromHere(HostFile file) override {
    const std::lock_guard lock(mutex_);
    check(Call::WriteAtEnd);
    target().writeAtEndFromHere(file);
  }
  std::uint64_t fileSize(HostFile file) override {
    const std::lock_guard lock(mutex_);
    check(Call::FileSize);
    return target().fileSize(file);
  }
  // A hint that cannot fail: logged, not counted as a call.
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override {
    const std::lock_guard lock(mutex_);
    target().startWriteback(file, offset, length);
    writebacks_.emplace_back(offset, length);
  }
  void syncFile(HostFile file) override {
    const std::lock_guard lock(mutex_);
    check(Call::SyncFile);
    target().syncFile(file);
  }
  void syncDirectory(const std::string& dir) override {
    const std::lock_guard lock(mutex_);
    check(Call::SyncDirectory);
    target().syncDirectory(dir);
  }
  void closeFile(HostFile file) override {
    const std::lock_guard lock(mutex_);
    const Fault* fault = count(Call::CloseFile);
    target().closeFile(file);
    if (fault != nullptr) throw HostError{fault->code};
  }
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override {
    const std::lock_guard lock(mutex_);
    check(Call::FileExtent);
    return target().fileExtent(file, offset);
  }

 private:
  struct Fault {
    std::optional<Call> kind;  // nullopt: calls of any kind
    int nth;
    int code;
    std::size_t stored;
    bool sticky;            // also every later call
    bool allAfter = false;  // and every later call of any kind
  };

  // Counts a call of `kind`; the fault it meets, if any.
  const Fault* count(Call kind) {
    ++total_;
    if (gone_ != nullptr) {
      history_.push_back(kind);
      ++counts_[static_cast<std::size_t>(kind)];
      return gone_;
    }
    history_.push_back(kind);
    int nthOfKind = ++counts_[static_cast<std::size_t>(kind)];
    for (const Action& action : actions_) {
      if (action.kind == kind && action.nth == nthOfKind) action.run();
    }
    for (const Fault& fault : faults_) {
      int n = fault.kind ? (*fault.kind == kind ? nthOfKind : 0) : total_;
      if (n != 0 && (n == fault.nth || (fault.sticky && n > fault.nth))) {
        if (fault.allAfter) gone_ = &fault;
        return &fault;
      }
    }
    return nullptr;
  }
  void check(Call kind) {
    if (const Fault* fault = count(kind)) throw HostError{fault->code};
  }
  template <typename Value>
  Value locked(const Value& value) const {
    const std::lock_guard lock(mutex_);
    return value;
  }

  struct Action {
    Call kind;
    int nth;
    std::function<void()> run;
  };

  // Taken by every call (recursive: an action before a call may make calls of its own).
  mutable std::recursive_mutex mutex_;
  // The fault that every call meets from now on, once failAllFrom(kind, ...) has struck.
  const Fault* gone_ = nullptr;
  bool leases_ = true;
  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  int total_ = 0;
  std::array<int, CALL_KINDS> counts_{};
  std::vector<Transfer> reads_;
  std::vector<Transfer> writes_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writebacks_;
  std::vector<Call> history_;
};

}  // namespace vantrel::test
