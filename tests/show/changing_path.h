// A path that keeps changing what it is while a test opens it again and again: a FIFO without a
// writer, a regular file, nothing, a folder, by turns. Code that looks at the path and then opens
// it by name sooner or later opens the FIFO and waits there for ever; code that opens once,
// without waiting, and looks at what it opened never does.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ChangingPath {
public:
  enum State { fifo, file, missing, folder };

  // path takes the states in turn; a regular file holds content. Keeps two files of its own next
  // to path.
  ChangingPath(std::string path, const std::string &content, std::vector<State> states)
      : path_(std::move(path)), fifo_(path_ + ".fifo"), file_(path_ + ".file"),
        states_(std::move(states)) {
    EXPECT_EQ(0, mkfifo(fifo_.c_str(), 0600)) << fifo_;
    FILE *f = std::fopen(file_.c_str(), "wb");
    EXPECT_NE(nullptr, f) << file_;
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    changer_ = std::thread([this] { change(); });
  }
  ~ChangingPath() {
    stop_ = true;
    changer_.join();
    clear();
    unlink(fifo_.c_str());
    unlink(file_.c_str());
  }
  ChangingPath(const ChangingPath &) = delete;
  ChangingPath &operator=(const ChangingPath &) = delete;

  // One call of the code under test has returned.
  void returned() { ++returns_; }
  // Whether a call was found waiting: two seconds without a return, ended by opening the FIFO
  // for writing, which lets a waiting open return.
  bool blocked() const { return blocked_; }

private:
  void clear() {
    if (unlink(path_.c_str()) != 0)
      rmdir(path_.c_str());
  }
  void change() {
    using Clock = std::chrono::steady_clock;
    long seen = returns_;
    Clock::time_point since = Clock::now();
    while (!stop_) {
      for (State s : states_) {
        clear();
        if (s == fifo)
          link(fifo_.c_str(), path_.c_str());
        else if (s == file)
          link(file_.c_str(), path_.c_str());
        else if (s == folder)
          mkdir(path_.c_str(), 0700);
      }
      if (returns_ != seen) {
        seen = returns_;
        since = Clock::now();
      } else if (Clock::now() - since > std::chrono::seconds(2)) {
        int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          blocked_ = true;
          close(fd);
        }
        since = Clock::now();
      }
    }
  }

  std::string path_, fifo_, file_;
  std::vector<State> states_;
  std::atomic<long> returns_{0};
  std::atomic<bool> stop_{false}, blocked_{false};
  std::thread changer_;
};

} // namespace testing_support
