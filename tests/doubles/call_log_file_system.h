// A HostFileSystem that passes every call on and logs, for each file by the path it was opened
// or created under, the calls made on it in order: each read, write, switch to writing at the
// end, writeback, size, sync, close and extent with its offset, its size and what it gave, and
// the thread that made it; and apart from them, the requests (willUse) made for the files. Calls
// may come from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "files/host/forwarding_file_system.h"

namespace vantrel::test {

class CallLogFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // One call on an open file: what it was, where and how much it asked for, what it gave (the
  // bytes read; -1 for a call that failed), and which thread made it.
  struct FileCall {
    std::string what;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    long long result = 0;
    std::thread::id thread;

    // The same call, whichever thread made it.
    bool operator==(const FileCall& other) const {
      return what == other.what && offset == other.offset && size == other.size &&
             result == other.result;
    }
    friend std::ostream& operator<<(std::ostream& out, const FileCall& call) {
      return out << call.what << "(" << call.offset << ", " << call.size << ") = " << call.result;
    }
  };

  // A request made for a file: its path, what it said, and how many calls on the file came first.
  struct FileRequest {
    std::string path;
    FileUse use;
    std::size_t after = 0;

    bool operator==(const FileRequest&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const FileRequest& request) {
      const FileUse& use = request.use;
      out << request.path << (use.way == FileUse::Way::ReadFromStart ? " read" : " written")
          << " in blocks of " << use.blockBytes;
      if (use.endByte) out << " up to byte " << static_cast<int>(*use.endByte);
      return out << " after " << request.after << " calls";
    }
  };

  // Every file's calls, by its path.
  std::map<std::string, std::vector<FileCall>> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // Every request, in the order they were made.
  std::vector<FileRequest> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  // The threads that made calls, other than `own`.
  std::set<std::thread::id> threadsBesides(std::thread::id own) const {
    const std::lock_guard lock(mutex_);
    std::set<std::thread::id> threads;
    for (const auto& [path, calls] : calls_) {
      for (const FileCall& call : calls) {
        if (call.thread != own) threads.insert(call.thread);
      }
    }
    return threads;
  }

  HostFile openFile(const std::string& path, OpenMode mode) override {
    const HostFile file = target().openFile(path, mode);
    const std::lock_guard lock(mutex_);
    paths_[file.handle] = path;
    return file;
  }
  HostFile createFile(const std::string& path) override {
    const HostFile file = target().createFile(path);
    const std::lock_guard lock(mutex_);
    paths_[file.handle] = path;
    return file;
  }
  std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) override {
    return static_cast<std::size_t>(logged(file, "read", offset, buffer.size(), [&] {
      return static_cast<long long>(target().readAt(file, offset, buffer));
    }));
  }
  void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) override {
    logged(file, "write", offset, bytes.size(), [&] {
      target().writeAt(file, offset, bytes);
      return 0LL;
    });
  }
  void writeAtEndFromHere(HostFile file) override {
    logged(file, "at end", 0, 0, [&] {
      target().writeAtEndFromHere(file);
      return 0LL;
    });
  }
  std::uint64_t fileSize(HostFile file) override {
    return static_cast<std::uint64_t>(logged(
        file, "size", 0, 0, [&] { return static_cast<long long>(target().fileSize(file)); }));
  }
  void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) override {
    logged(file, "writeback", offset, length, [&] {
      target().startWriteback(file, offset, length);
      return 0LL;
    });
  }
  void syncFile(HostFile file) override {
    logged(file, "sync", 0, 0, [&] {
      target().syncFile(file);
      return 0LL;
    });
  }
  void closeFile(HostFile file) override {
    logged(file, "close", 0, 0, [&] {
      target().closeFile(file);
      return 0LL;
    });
  }
  void willUse(HostFile file, const FileUse& use) override {
    {
      const std::lock_guard lock(mutex_);
      const std::string path = pathOf(file);
      requests_.push_back({path, use, calls_[path].size()});
    }
    target().willUse(file, use);
  }
  // Logged with the offset asked for and the hole found.
  FileExtent fileExtent(HostFile file, std::uint64_t offset) override {
    FileExtent extent;
    logged(file, "extent", offset, 0, [&] {
      extent = target().fileExtent(file, offset);
      return static_cast<long long>(extent.holeAt);
    });
    return extent;
  }

 private:
  template <typename Call>
  long long logged(HostFile file, const char* what, std::uint64_t offset, std::uint64_t size,
                   Call call) {
    FileCall entry{what, offset, size, -1, std::this_thread::get_id()};
    try {
      entry.result = call();
    } catch (...) {
      add(file, entry);
      throw;
    }
    add(file, entry);
    return entry.result;
  }
  void add(HostFile file, const FileCall& entry) {
    const std::lock_guard lock(mutex_);
    calls_[pathOf(file)].push_back(entry);
  }
  std::string pathOf(HostFile file) const {
    const auto path = paths_.find(file.handle);
    return path == paths_.end() ? "?" : path->second;
  }

  mutable std::mutex mutex_;
  std::map<int, std::string> paths_;
  std::map<std::string, std::vector<FileCall>> calls_;
  std::vector<FileRequest> requests_;
};

}  // namespace vantrel::test
