#include "report/ffconcat_script.h"
#include "report/html_report.h"
#include "report/show_log_reader.h"
#include "report/show_stats.h"
#include "report/text_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const program = "zelvaronix-report";

const char *const usageText =
    "usage: zelvaronix-report LOG.xml [-o REPORT.html] [--ffconcat SHOW.ffconcat]\n"
    "Reads a show log. -o writes its report as one HTML page; --ffconcat writes an ffmpeg\n"
    "concat script that renders the show as it was performed:\n"
    "  ffmpeg -f concat -safe 0 -i SHOW.ffconcat -vf scale=640:480 show.mp4\n"
    "Without either, the facts of the show are printed.\n";

int usageError(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usageText);
  return 2;
}

bool writeFile(const std::string &path, const std::string &text) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "%s: %s: cannot create: %s\n", program, path.c_str(),
                 std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int savedErrno = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok)
    std::fprintf(stderr, "%s: %s: cannot write: %s\n", program, path.c_str(),
                 std::strerror(savedErrno));
  return ok;
}

// Accepts "--name VALUE" and "--name=VALUE"; returns false when the argument is not name.
bool optionValue(int argc, char **argv, int &i, const char *name, std::string &value,
                 bool &missing) {
  size_t len = std::strlen(name);
  const char *arg = argv[i];
  if (std::strncmp(arg, name, len) != 0)
    return false;
  if (arg[len] == '=') {
    value = arg + len + 1;
  } else if (arg[len] == '\0') {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    value = argv[++i];
  } else {
    return false;
  }
  missing = value.empty();
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string logPath, htmlPath, concatPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool missing = false;
    std::string value;
    if (arg == "-h" || arg == "--help") {
      std::fputs(usageText, stdout);
      return 0;
    }
    if (optionValue(argc, argv, i, "-o", value, missing) ||
        optionValue(argc, argv, i, "--output", value, missing)) {
      if (missing)
        return usageError(arg + " needs a file name");
      htmlPath = value;
    } else if (optionValue(argc, argv, i, "--ffconcat", value, missing)) {
      if (missing)
        return usageError(arg + " needs a file name");
      concatPath = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (!logPath.empty()) {
      return usageError("one show log at a time");
    } else {
      logPath = arg;
    }
  }
  if (logPath.empty())
    return usageError("no show log given");

  report::ShowLog log;
  std::string error;
  if (!report::readShowLog(logPath, log, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  if (!log.finished)
    std::fprintf(stderr,
                 "%s: %s: the log is unfinished (it stops at line %ld: %s); reporting the %zu "
                 "displays it holds\n",
                 program, logPath.c_str(), log.stopLine, log.stopReason.c_str(),
                 log.displays.size());

  bool ok = true;
  if (!htmlPath.empty())
    ok = writeFile(htmlPath, report::renderHtmlReport(log, report::baseName(logPath))) && ok;
  if (!concatPath.empty()) {
    report::ConcatScript script;
    if (!report::renderFfconcat(log, logPath, script, error)) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      ok = false;
    } else {
      for (const std::string &warning : script.warnings)
        std::fprintf(stderr, "%s: %s: %s\n", program, concatPath.c_str(), warning.c_str());
      ok = writeFile(concatPath, script.text) && ok;
    }
  }
  if (htmlPath.empty() && concatPath.empty())
    for (const auto &line : report::factLines(log, report::computeFacts(log)))
      std::printf("%s: %s\n", line.first.c_str(), line.second.c_str());
  return ok ? 0 : 1;
}
