// The report's outputs from a log read as it goes, and read again for a second output, are
// those it makes from the log held in memory.
#include "report/ffconcat_script.h"
#include "report/html_report.h"
#include "sample_logs.h"
#include "showlog/show_log_reader.h"

#include <gtest/gtest.h>

using showlog::ShowLog;

using ShowLogFile = showlogtest::LogFolder;

TEST_F(ShowLogFile, ALongLogStreamedFromItsFileGivesWhatItGivesInMemory) {
  std::string text = showlogtest::makeLog(showlogtest::longShow(5000), "/shows/long");
  // A show that followed a beat session whose tempo changed every 7 displays.
  std::vector<showlogtest::Display> tempoShow = showlogtest::longShow(5000);
  for (size_t i = 0; i + 1 < tempoShow.size(); ++i)
    tempoShow[i].tempo = i / 7 % 2 ? "127.5" : "120";
  std::string linkText = showlogtest::makeLinkLog(tempoShow);
  // Complete, and cut off inside a record as a killed show leaves it.
  for (const std::string &content : {text, text.substr(0, text.size() * 7 / 10), linkText}) {
    std::string path = write("long.xml", content);
    ShowLog inMemory;
    std::string error;
    ASSERT_TRUE(showlog::readShowLog(path, inMemory, error)) << error;

    ShowLog streamed;
    size_t handed = 0;
    ASSERT_TRUE(showlog::readShowLog(path, streamed, error, [&handed](const showlog::Record &) {
      ++handed;
    })) << error;
    EXPECT_TRUE(streamed.displays.empty());
    EXPECT_EQ(inMemory.displays.size(), streamed.displayCount);
    EXPECT_EQ(inMemory.displays.size(), handed);
    EXPECT_EQ(inMemory.finished, streamed.finished);
    EXPECT_EQ(inMemory.pendingFile, streamed.pendingFile);

    // What the page keeps is bounded by its bars and rows, not by the displays.
    report::HtmlOptions options;
    report::ShowFigures figures;
    ASSERT_TRUE(
        report::gatherFigures(streamed, showlog::displaysInFile(path), options, figures, error))
        << error;
    EXPECT_TRUE(figures.displays.empty());
    EXPECT_FALSE(figures.buckets.empty());
    EXPECT_LE(figures.buckets.size(), options.buckets);
    EXPECT_LE(figures.rows.size(), options.tableHead + options.tableTail + options.tableFlagged);
    EXPECT_LE(figures.tempoChanges.size(), options.tempoChangeRows);
    EXPECT_EQ(report::renderHtmlReport(inMemory, "long.xml"),
              report::renderHtmlReport(streamed, figures, "long.xml"));

    report::ConcatScript script;
    ASSERT_TRUE(report::renderFfconcat(inMemory, path, script, error)) << error;
    std::string streamedScript;
    std::vector<std::string> warnings;
    ASSERT_TRUE(report::writeFfconcat(
        streamed, path, showlog::displaysInFile(path),
        [&streamedScript](const std::string &piece) {
          streamedScript += piece;
          return true;
        },
        warnings, error))
        << error;
    EXPECT_EQ(script.text, streamedScript);
    EXPECT_EQ(script.warnings, warnings);
  }
}
