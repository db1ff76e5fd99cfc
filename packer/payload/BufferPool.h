// Byte buffers handed back after use and taken again, so that the jobs' outputs, which are
// megabytes each, reuse memory the process has already touched: a fresh allocation of that size
// is mapped anew and faulted in page by page, which costs a fast pack a good share of its time.
#pragma once

#include <stddef.h>

#include <mutex>
#include <string>
#include <vector>

class BufferPool {
 public:
  // An empty buffer, with the capacity of one given back earlier where there is one.
  std::string take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::string();
    std::string buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  void giveBack(std::string&& buffer) {
    buffer.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(buffer));
  }

 private:
  // More than the buffers that are ever in use at once (the jobs waiting and being made).
  static constexpr size_t kKept = 64;
  std::mutex mutex_;
  std::vector<std::string> free_;
};
