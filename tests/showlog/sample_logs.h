// Show logs for the tests of the reader and of the report, written the way the show writes them.
#pragma once

#include "showlog/show_log_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace showlogtest {

// The six-display log of a short show: one late, two paused (one of them late too), one
// forced, with start-up and end mark. It is example_show.xml, which the show log's own tests
// check the writer against.
std::string exampleLog();

// The log of a short show that followed a beat session (link_show.xml): a picture every 1/2
// beat at quantum 4, 20 ms early, from 120 BPM. The tempo goes to 127.5 during the third
// display (500 ms into the show) and back to 120 during the fifth (978 ms); the final record
// has no tempo, as the show writes it.
std::string linkLog();

struct Display {
  std::string file;
  long long showtime;
  long long planned;
  long long sleep;
  long long paused;
  long long nextPic;
  // The tempo attribute as written; none when empty.
  std::string tempo = "";
};

// A complete log of the given displays; basedir is left out when empty.
std::string makeLog(const std::vector<Display> &displays, const std::string &basedir = "/shows");

// The beat session of a log as written: the link element's attributes and the init record's
// tempo (none when empty).
struct Session {
  std::string beats = "1";
  std::string quantum = "4";
  std::string offset = "0";
  std::string tempo = "120";
  std::string initTempo = "120";
};

// A complete log of a show that followed the session.
std::string makeLinkLog(const std::vector<Display> &displays, const Session &session = Session());

// count displays of 150 ms planned; every 37th late, every 101st paused, every 251st forced.
std::vector<Display> longShow(size_t count);

// The five XML special characters as entities, as the show writes names.
std::string xmlEscape(const std::string &text);

// Parses text, failing the calling test when the reader refuses it.
showlog::ShowLog parsed(const std::string &text);

// A fresh folder for log files, removed with what it holds after the test.
class LogFolder : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/zv_showlog_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

} // namespace showlogtest
