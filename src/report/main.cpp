/*
 * Turns a command line into jobs on show logs: an HTML page, an ffmpeg concat script, printed
 * facts, a comparison of two logs or a copy of the stylesheet. The arguments are parsed completely
 * before a job starts, so a wrong option leaves no output behind. A log travels as a DisplayPass,
 * a function that reads the file anew at each call and hands its displays to a sink; the first
 * call also fills the ShowLog beside it. Whatever needs the log's marks or basedir must therefore
 * run during or after that first call. The exit status is 0 for success, 1 for a failed job, 2 for
 * wrong usage.
 */
#include "report/ffconcat_script.h"
#include "report/html_report.h"
#include "report/show_compare.h"
#include "report/show_stats.h"
#include "report/text_format.h"
#include "showlog/show_log_reader.h"

#include "platform/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char *const program = "zelvaronix-report";

const char *const usageText =
    "usage: zelvaronix-report LOG.xml [-o REPORT.html] [--ffconcat SHOW.ffconcat]\n"
    "       zelvaronix-report --xsl FOLDER\n"
    "       zelvaronix-report --compare A.xml B.xml\n"
    "Reads a show log. -o writes its report as one HTML page; --ffconcat writes an ffmpeg\n"
    "concat script that renders the show as it was performed:\n"
    "  ffmpeg -f concat -safe 0 -i SHOW.ffconcat -vf scale=640:480 show.mp4\n"
    "Without either, the facts of the show are printed.\n"
    "--xsl copies info.xsl, the stylesheet the show logs link, into FOLDER, so that a\n"
    "browser shows the logs there. --compare sets the display times of two logs (each from its\n"
    "start mark) against each other and prints the largest and the median difference.\n"
    "-h, --help prints this text.\n"
    "More in zelvaronix-report(1): man zelvaronix-report\n";

// Hands the exit status back instead of exiting, so that main can report and leave in one return
// statement.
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
  // fclose may change errno, so the reason of a failed write is put aside first.
  int savedErrno = errno;
  // Buffered text may reach the disk only at the close, so a full disk can first show up here.
  // When a write has failed already its errno is kept, since the first cause is the one to report.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok)
    std::fprintf(stderr, "%s: %s: cannot write: %s\n", program, path.c_str(),
                 std::strerror(savedErrno));
  return ok;
}

// info.xsl as the program was built with it: the source tree's for the build tree's program,
// the data folder's for an installed one.
std::string stylesheetPath() {
#ifdef ZV_DATA_FOLDER
  std::string folder = platform::resolveProgramRelative(ZV_DATA_FOLDER);
  if (!folder.empty())
    return folder + "/info.xsl";
#endif
  // An empty path tells copyStylesheet that there is nothing to copy: either no data folder was
  // compiled in or it did not resolve.
  return std::string();
}

// Appends to text without clearing it, so the caller passes an empty string.
bool readFile(const std::string &path, std::string &text) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "%s: %s: cannot open: %s\n", program, path.c_str(), std::strerror(errno));
    return false;
  }
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it has to be asked before fclose ends the stream.
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok)
    std::fprintf(stderr, "%s: %s: cannot read\n", program, path.c_str());
  return ok;
}

bool copyStylesheet(const std::string &folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s: %s: not a folder\n", program, folder.c_str());
    return false;
  }
  std::string source = stylesheetPath();
  if (source.empty()) {
    std::fprintf(stderr, "%s: this build has no info.xsl to copy\n", program);
    return false;
  }
  std::string text;
  std::string target = folder + "/info.xsl";
  // The source is read into memory before the target is opened, because opening truncates: an
  // unreadable source leaves an older copy in place, and a folder that already is the source's own
  // does not lose the file.
  if (!readFile(source, text) || !writeFile(target, text))
    return false;
  std::printf("%s\n", target.c_str());
  return true;
}

// A file created at its first text, so that a script that cannot be made leaves no file, and
// written piece by piece. Failures are reported once, as writeFile reports them.
class StreamedFile {
public:
  explicit StreamedFile(const std::string &path) : path_(path) {}
  ~StreamedFile() { close(); }
  StreamedFile(const StreamedFile &) = delete;
  StreamedFile &operator=(const StreamedFile &) = delete;

  // After the first failure every further write is refused without another message. A write after
  // close() would open the file again and truncate it, so close() has to come last.
  bool write(const std::string &text) {
    if (failed_)
      return false;
    if (!file_) {
      file_ = std::fopen(path_.c_str(), "wb");
      if (!file_) {
        report("cannot create");
        return false;
      }
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
      report("cannot write");
      return false;
    }
    return true;
  }

  // False when a write or the closing failed.
  bool close() {
    if (file_) {
      FILE *file = file_;
      // Cleared before fclose, so that the destructor finds nothing left to close after an
      // explicit close().
      file_ = nullptr;
      if (std::fclose(file) != 0)
        report("cannot write");
    }
    return !failed_;
  }

private:
  // Only the first failure is printed; failed_ then stays set, which is what write() and close()
  // go by.
  void report(const char *what) {
    if (!failed_)
      std::fprintf(stderr, "%s: %s: %s: %s\n", program, path_.c_str(), what, std::strerror(errno));
    failed_ = true;
  }
  std::string path_;
  FILE *file_ = nullptr;
  bool failed_ = false;
};

// Accepts "--name VALUE" and "--name=VALUE"; returns false when the argument is not name.
bool optionValue(int argc, char **argv, int &i, const char *name, std::string &value,
                 bool &missing) {
  size_t len = std::strlen(name);
  const char *arg = argv[i];
  if (std::strncmp(arg, name, len) != 0)
    return false;
  // The character after the name decides. "--xsl=out" has '=' there and gives "out"; "--xsl" ends
  // there and takes the next argument; "--xslt" has neither, so it does not match this name.
  if (arg[len] == '=') {
    value = arg + len + 1;
  } else if (arg[len] == '\0') {
    if (i + 1 >= argc) {
      // Still a match: the option was recognised and only its value is lacking, so the caller can
      // word the error for it.
      missing = true;
      return true;
    }
    // Moves the caller's i onto the value, so that main's loop does not take it for an argument of
    // its own.
    value = argv[++i];
  } else {
    return false;
  }
  missing = value.empty();
  return true;
}

// Passes over the displays of the log at path, read as they come and not kept, so that a log
// of any length fits in memory. The first reading also fills log and notes on standard error
// that an unfinished log is taken as far as it goes (doing: what is done with its displays); a
// later one reads the file again.
showlog::DisplayPass logDisplays(const std::string &path, showlog::ShowLog &log, bool &read,
                                 const char *doing) {
  // log and read are held by reference and must outlive the returned pass. Copies of the pass
  // share them, so only one reading in all counts as the first.
  return [&log, &read, path, doing](const showlog::DisplaySink &sink, std::string &error) {
    if (read) {
      // A later reading goes into a throwaway log: the caller's is already filled, and the note on
      // an unfinished log is not printed twice.
      showlog::ShowLog scratch;
      return showlog::readShowLog(path, scratch, error, sink);
    }
    read = true;
    if (!showlog::readShowLog(path, log, error, sink))
      return false;
    if (!log.finished)
      std::fprintf(stderr,
                   "%s: %s: the log is unfinished (it stops at line %ld: %s); %s the %zu "
                   "displays it holds\n",
                   program, path.c_str(), log.stopLine, log.stopReason.c_str(), doing,
                   log.displayCount);
    return true;
  };
}

// The displays of pass with each relative file taken from the basedir of log, the log that
// pass fills as it reads (the basedir comes before the first display), so that a show and its
// replay from another folder name the same files alike.
showlog::DisplayPass fromBasedir(showlog::DisplayPass pass, const showlog::ShowLog &log) {
  return [pass, &log](const showlog::DisplaySink &sink, std::string &error) {
    return pass(
        [&log, &sink](const showlog::Record &r) {
          // Names pass through unchanged when they are empty, absolute or have no basedir to go
          // by. Otherwise basedir "/show" and file "a.jpg" give "/show/a.jpg". On a second pass
          // log still holds the basedir from the first.
          if (r.file.empty() || r.file[0] == '/' || !log.hasBasedir || log.basedir.empty()) {
            sink(r);
            return;
          }
          showlog::Record resolved = r;
          resolved.file = log.basedir + "/" + r.file;
          sink(resolved);
        },
        error);
  };
}

// Both logs start out empty and are filled while compareShowLogs runs its passes, so everything
// handed to it refers to them instead of copying values out now.
int compare(const std::string &pathA, const std::string &pathB) {
  showlog::ShowLog logA, logB;
  bool readA = false, readB = false;
  report::Comparison comparison;
  std::string error;
  // From the start mark: a replay keeps its displays on the original's times however late its
  // first one was.
  auto startOf = [](const showlog::ShowLog &log) {
    // Evaluated when the first display arrives. Reading init at this point would find an empty log
    // and give 0.
    return [&log] { return log.hasInit ? log.init.showtime : 0LL; };
  };
  if (!report::compareShowLogs(fromBasedir(logDisplays(pathA, logA, readA, "comparing"), logA),
                               fromBasedir(logDisplays(pathB, logB, readB, "comparing"), logB),
                               comparison, error, startOf(logA), startOf(logB))) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  for (const std::string &line : report::comparisonLines(comparison, pathA, pathB))
    std::printf("%s\n", line.c_str());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::string logPath, htmlPath, concatPath, xslFolder;
  std::vector<std::string> compared;
  for (int i = 1; i < argc; ++i) {
    // A copy of the option as typed: optionValue may move i on to the value, while the error
    // messages still have to name the option.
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
    } else if (optionValue(argc, argv, i, "--xsl", value, missing)) {
      if (missing)
        return usageError(arg + " needs a folder");
      xslFolder = value;
    } else if (optionValue(argc, argv, i, "--ffconcat", value, missing)) {
      if (missing)
        return usageError(arg + " needs a file name");
      concatPath = value;
    } else if (arg == "--compare") {
      if (!compared.empty())
        return usageError("one comparison at a time");
      for (int k = 0; k < 2; ++k) {
        // A word that starts with a dash is not taken as a log, except a lone "-". "--compare
        // A.xml --xsl" is thus a usage error and not a search for a file named --xsl.
        if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0'))
          return usageError("--compare needs two show logs");
        compared.push_back(argv[++i]);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (!logPath.empty()) {
      return usageError("one show log at a time");
    } else {
      logPath = arg;
    }
  }
  // A comparison stands alone; an option given beside it is refused rather than silently ignored.
  if (!compared.empty()) {
    if (!logPath.empty() || !htmlPath.empty() || !concatPath.empty() || !xslFolder.empty())
      return usageError("--compare takes no other show log or option");
    return compare(compared[0], compared[1]);
  }
  if (!xslFolder.empty() && !copyStylesheet(xslFolder))
    return 1;
  // With --xsl and no log the copy was the whole job. With a log the run goes on to the report.
  if (logPath.empty() && !xslFolder.empty())
    return 0;
  if (logPath.empty())
    return usageError("no show log given");

  showlog::ShowLog log;
  bool logRead = false;
  // No reading happens yet. The pass is shared by the jobs below, and whichever calls it first
  // fills log.
  showlog::DisplayPass displays = logDisplays(logPath, log, logRead, "reporting");
  std::string error;
  auto failed = [&error]() {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  };

  // Gathers the results of the jobs, so that a page that cannot be written does not keep the
  // script from being made, yet the exit status still shows the failure.
  bool ok = true;
  if (!htmlPath.empty()) {
    report::ShowFigures figures;
    if (!report::gatherFigures(log, displays, report::HtmlOptions(), figures, error))
      return failed();
    // The page is rendered after gatherFigures, when its pass over the displays has filled log.
    ok = writeFile(htmlPath, report::renderHtmlReport(log, figures, report::baseName(logPath))) &&
         ok;
  }
  if (!concatPath.empty()) {
    StreamedFile script(concatPath);
    std::vector<std::string> warnings;
    bool made = report::writeFfconcat(
        log, logPath, displays, [&script](const std::string &text) { return script.write(text); },
        warnings, error);
    // Closed before the result is judged, because the last buffered text can still fail here.
    bool closed = script.close();
    // When the script file itself failed, StreamedFile has printed the reason already; only an
    // error from elsewhere is left to print.
    if (!made && closed)
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    for (const std::string &warning : warnings)
      std::fprintf(stderr, "%s: %s: %s\n", program, concatPath.c_str(), warning.c_str());
    ok = made && closed && ok;
  }
  if (htmlPath.empty() && concatPath.empty()) {
    report::FactsGatherer facts;
    // The pass has to finish before factLines is called, which takes the start, end and init marks
    // from log.
    if (!displays([&facts](const showlog::Record &r) { facts.add(r); }, error))
      return failed();
    for (const auto &line : report::factLines(log, facts.facts(log)))
      std::printf("%s: %s\n", line.first.c_str(), line.second.c_str());
  }
  return ok ? 0 : 1;
}
