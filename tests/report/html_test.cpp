/*
 * Renders HTML reports from sample logs and checks what a reader of the page would find. readPage
 * feeds the page to expat, whose handlers build a tree of Element nodes; the tests then look nodes
 * up by id, tag or class and compare their text and attributes. The helpers return plain pointers
 * into that tree, so the Tree must stay alive while they are used. A few checks search the raw
 * page text instead, where a string must not occur anywhere at all.
 */
#include "report/html_report.h"
#include "sample_logs.h"

#include <gtest/gtest.h>

#include "showlog/expat_position.h"

#include <algorithm>
#include <map>
#include <memory>

using showlogtest::Display;
using showlogtest::parsed;

namespace {

// The page read back as XML: any slip in the escaping makes it fail to parse or shows up as
// an element or text that should not be there.
struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  // Gathers the character data directly inside this element, without its position relative to the
  // children.
  std::string text;
  Element *parent = nullptr;
  // Children are held by pointer so that their addresses stay valid when the vector grows; the
  // parent links and Tree::at depend on that.
  std::vector<std::unique_ptr<Element>> children;

  // A missing attribute reads as an empty string, so callers can't tell it from an empty one.
  std::string attr(const std::string &key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? "" : it->second;
  }
  bool hasClass(const std::string &c) const {
    // The padding makes whole words match: "paused" is found in "late paused", but "late" would
    // not be found in "later".
    std::string all = " " + attr("class") + " ";
    return all.find(" " + c + " ") != std::string::npos;
  }
  // Puts an element's own text before that of its children, whatever their order in the page:
  // <p>a<b>c</b>d</p> gives "adc".
  std::string allText() const {
    std::string t = text;
    for (const auto &child : children)
      t += child->allText();
    return t;
  }
  // Walks depth first and adds a parent before its children, so results come in document order and
  // index 0 is the first match in the page. An empty tag matches every element; the starting
  // element itself is never included.
  void collect(const std::string &tag, std::vector<const Element *> &out) const {
    for (const auto &child : children) {
      if (tag.empty() || child->name == tag)
        out.push_back(child.get());
      child->collect(tag, out);
    }
  }
  std::vector<const Element *> all(const std::string &tag) const {
    std::vector<const Element *> out;
    collect(tag, out);
    return out;
  }
  // Searches descendants only and returns the first match, or null. Tests also use the null to
  // check that a section is absent.
  const Element *byId(const std::string &id) const {
    for (const Element *e : all(""))
      if (e->attr("id") == id)
        return e;
    return nullptr;
  }
};

// Parser state shared by the handlers: at is the innermost open element, and root is a nameless
// holder above the page's outermost element. Since at points into the object itself, a Tree must
// not be copied or moved; readPage therefore passes it around by unique_ptr.
struct Tree {
  Element root;
  Element *at = &root;
};

void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **atts) {
  Tree *tree = static_cast<Tree *>(data);
  auto e = std::make_unique<Element>();
  e->name = name;
  // Expat passes attributes as a flat list of name, value, name, value, ended by a null pointer.
  for (const XML_Char **a = atts; *a; a += 2)
    e->attrs[a[0]] = a[1];
  e->parent = tree->at;
  tree->at->children.push_back(std::move(e));
  tree->at = tree->at->children.back().get();
}

void XMLCALL onEnd(void *data, const XML_Char *) {
  Tree *tree = static_cast<Tree *>(data);
  // Expat reports an end only for a matching open element, so this never climbs above root.
  tree->at = tree->at->parent;
}

void XMLCALL onText(void *data, const XML_Char *s, int len) {
  // Expat may deliver one run of text in several pieces, none of them null-terminated, hence the
  // append with a length.
  static_cast<Tree *>(data)->at->text.append(s, static_cast<size_t>(len));
}

std::unique_ptr<Tree> readPage(const std::string &page) {
  auto tree = std::make_unique<Tree>();
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, tree.get());
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  // The final 1 says that this is the whole input, so an element left open is an error too. The
  // encoding given to the parser makes stray bytes that are not UTF-8 fail as well.
  bool ok = XML_Parse(p, page.data(), static_cast<int>(page.size()), 1) == XML_STATUS_OK;
  EXPECT_TRUE(ok) << "line " << xmlLine(p) << ": " << XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  // Null after a parse error, so callers must assert on the result before using root.
  return ok ? std::move(tree) : nullptr;
}

std::vector<const Element *> withClass(const Element *scope, const std::string &tag,
                                       const std::string &cls) {
  std::vector<const Element *> out;
  for (const Element *e : scope->all(tag))
    if (e->hasClass(cls))
      out.push_back(e);
  return out;
}

// Maps each row's heading to its value. Looking up a missing heading with [] gives an empty
// string, which then fails the comparison.
std::map<std::string, std::string> facts(const Element &root) {
  std::map<std::string, std::string> f;
  for (const Element *row : root.byId("facts")->all("tr"))
    f[row->all("th")[0]->allText()] = row->all("td")[0]->allText();
  return f;
}

// Rows of the records table, init and gap rows included.
std::vector<const Element *> tableRows(const Element &root) {
  // Restricting the search to the first tbody keeps heading rows out. With an init row at index 0
  // and no gap rows, display n sits at index n.
  return root.byId("records")->all("tbody")[0]->all("tr");
}

} // namespace

TEST(HtmlReport, ShowsTheFactsChartsAndRecordsOfAShow) {
  std::string page = report::renderHtmlReport(parsed(showlogtest::exampleLog()), "ex.xml");
  auto tree = readPage(page);
  ASSERT_TRUE(tree);
  const Element &root = tree->root;

  auto f = facts(root);
  EXPECT_EQ("zelvaronix 1.0 beta 4.05", f["Program"]);
  EXPECT_EQ("/home/u/shows", f["Folder"]);
  EXPECT_EQ("Fri Mar 19 14:05:31.203 2004", f["Start"]);
  EXPECT_EQ("Fri Mar 19 14:05:34.47 2004", f["End"]);
  EXPECT_EQ("6", f["Displays"]);
  EXPECT_EQ("2.693 s (2693 ms)", f["Total show time"]);
  EXPECT_EQ("2.390 s (2390 ms)", f["Planned time"]);
  // 2693 / 2390 = 1.1268, that is 12.68 % over the planned time.
  EXPECT_EQ("1.1268 (+12.68 %)", f["Drift (total / planned)"]);
  EXPECT_EQ("2 of 6 (33.3 %), 445 ms late in all", f["Late displays (sleep < 0)"]);
  EXPECT_EQ("1.500 s in 2 displays", f["Time paused"]);
  EXPECT_EQ("1 of 6 (16.7 %)", f["Forced displays (nextPic > 0)"]);
  EXPECT_EQ(nullptr, root.byId("unfinished"));

  const Element *chart = root.byId("timeline-chart");
  ASSERT_NE(nullptr, chart);
  const Element *bars = withClass(chart, "g", "bars").at(0);
  auto rects = bars->all("rect");
  ASSERT_EQ(6u, rects.size());
  // A bar carries one class even if several apply. The fourth display is both late and paused: its
  // bar is "paused", while its table row says "late paused" and the marks below count it under
  // both.
  const char *expected[] = {"late", "ontime", "paused", "paused", "forced", "ontime"};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(expected[i], rects[i]->attr("class")) << "bar " << i;
  // The 1151 ms bar is the tallest and the 52 ms bar the shortest.
  auto height = [](const Element *e) { return std::stod(e->attr("height")); };
  EXPECT_GT(height(rects[2]), height(rects[3]));
  EXPECT_GT(height(rects[0]), height(rects[1]));
  EXPECT_GT(height(rects[4]), height(rects[5]));
  EXPECT_NE(std::string::npos, rects[0]->allText().find("00_dscf2602.jpg: 451 ms"));
  ASSERT_EQ(1u, withClass(chart, "path", "planned").size());
  std::string planned = withClass(chart, "path", "planned")[0]->attr("d");
  // The planned line has one horizontal segment, an H command, for each display.
  EXPECT_EQ(6u, static_cast<size_t>(std::count(planned.begin(), planned.end(), 'H')));
  const Element *rows = withClass(chart, "g", "marks").at(0);
  EXPECT_EQ(2u, withClass(rows, "rect", "late").size());
  EXPECT_EQ(2u, withClass(rows, "rect", "paused").size());
  EXPECT_EQ(1u, withClass(rows, "rect", "forced").size());
  EXPECT_TRUE(withClass(chart, "path", "cut").empty());

  const Element *histogram = root.byId("histogram-chart");
  ASSERT_NE(nullptr, histogram);
  // Each histogram bar's text holds its count after the first ": ". The counts must add up to the
  // number of displays, so none is dropped or counted twice.
  size_t counted = 0;
  for (const Element *bin : withClass(histogram, "rect", "hbar"))
    counted += std::stoul(bin->allText().substr(bin->allText().find(": ") + 2));
  EXPECT_EQ(6u, counted);

  auto table = tableRows(root);
  // One init row and six displays.
  ASSERT_EQ(7u, table.size());
  EXPECT_EQ("init", table[0]->attr("class"));
  auto cells = table[4]->all("td");
  ASSERT_EQ(10u, cells.size());
  EXPECT_EQ("4", cells[0]->allText());
  EXPECT_EQ("pics/c.jpg", cells[1]->allText());
  EXPECT_EQ("797", cells[2]->allText());
  EXPECT_EQ("796", cells[4]->allText());
  EXPECT_EQ("-146", cells[5]->allText());
  EXPECT_EQ("500", cells[6]->allText());
  EXPECT_EQ("late paused", cells[9]->allText());
  EXPECT_EQ("forced", table[5]->all("td")[9]->allText());
}

TEST(HtmlReport, FetchesNothing) {
  for (const std::string &log : {showlogtest::exampleLog(), showlogtest::linkLog()}) {
    std::string page = report::renderHtmlReport(parsed(log), "ex.xml");
    // The raw text is searched, so even a namespace address in an attribute would fail here,
    // although nothing would be fetched for it.
    for (const char *ref :
         {"http:", "https:", "src=", "href=", "url(", "@import", "<script", "<link", "<img"})
      EXPECT_EQ(std::string::npos, page.find(ref)) << ref;
  }
}

TEST(HtmlReport, OddNamesArriveAsText) {
  const std::string names[] = {
      "<script>alert(1)</script>.jpg",
      "Tom & Jerry \"best\" 'of'.jpg",
      "caf\xC3\xA9 \xE2\x98\xBA.jpg",
  };
  std::vector<Display> show;
  for (const std::string &n : names)
    show.push_back({n, 150, 150, 10, 0, 0});
  show.push_back({"caf\xE9.jpg", 150, 150, 10, 0, 0});
  show.push_back({"bell\x07.jpg", 150, 150, 10, 0, 0});
  std::string page = report::renderHtmlReport(parsed(showlogtest::makeLog(show, "/home/<b>&amp;")),
                                              "<odd> & \"log\".xml");
  auto tree = readPage(page);
  ASSERT_TRUE(tree);
  const Element &root = tree->root;
  EXPECT_TRUE(root.all("script").empty());
  EXPECT_TRUE(root.all("b").empty());
  EXPECT_EQ("Show report: <odd> & \"log\".xml", root.all("title")[0]->allText());
  // The folder name really contains the five characters "&amp;". They come back unchanged only if
  // the page escapes the ampersand once more; without that the parser would return a bare "&".
  EXPECT_EQ("/home/<b>&amp;", facts(root)["Folder"]);
  auto table = tableRows(root);
  // The init row plus five pictures, which is why the names below start at index 1.
  ASSERT_EQ(6u, table.size());
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(names[i], table[i + 1]->all("td")[1]->allText());
  // Bytes that are no UTF-8 and control characters are shown by their value.
  EXPECT_EQ("caf\\xE9.jpg", table[4]->all("td")[1]->allText());
  EXPECT_EQ("bell\\x07.jpg", table[5]->all("td")[1]->allText());
}

TEST(HtmlReport, SaysTheLogIsUnfinished) {
  std::string text = showlogtest::exampleLog();
  // Cuts the log before the fourth display and adds a tag that never closes. Its file name can
  // still be reported, with the entity decoded: c&amp;d.jpg becomes c&d.jpg.
  text = text.substr(0, text.find("<img file=\"pics/c.jpg\"")) + "<img file=\"pics/c&amp;d.jpg\"";
  auto tree = readPage(report::renderHtmlReport(parsed(text), "cut.xml"));
  ASSERT_TRUE(tree);
  const Element *note = tree->root.byId("unfinished");
  ASSERT_NE(nullptr, note);
  EXPECT_EQ("The log is unfinished: it stops at line 14 (unclosed token). This report shows the "
            "3 displays it holds. The picture on screen when it stops, pics/c&d.jpg, has no "
            "record.",
            note->allText());
  EXPECT_EQ("\u2014 (the log is unfinished)", facts(tree->root)["End"]);
  EXPECT_EQ(4u, tableRows(tree->root).size());
  EXPECT_EQ(3u, withClass(tree->root.byId("timeline-chart"), "g", "bars")[0]->all("rect").size());
}

TEST(HtmlReport, EmptyShow) {
  std::string text = showlogtest::exampleLog();
  // Cutting at "<init" removes the init record along with the displays, so the records table has
  // no row at all.
  auto tree =
      readPage(report::renderHtmlReport(parsed(text.substr(0, text.find("<init"))), "e.xml"));
  ASSERT_TRUE(tree);
  EXPECT_EQ("0", facts(tree->root)["Displays"]);
  EXPECT_EQ(nullptr, tree->root.byId("timeline-chart"));
  EXPECT_TRUE(tableRows(tree->root).empty());
}

TEST(HtmlReport, ScaleFollowsTheBulkAndMarksTallerBars) {
  std::vector<Display> show(100, Display{"a.jpg", 150, 150, 10, 0, 0});
  // Scaled to the longest bar, a 150 ms display would reach only 150 / 60150, about 0.25 % of its
  // height. The scale has to follow the ordinary bars and cut this one off.
  show[40] = {"long.jpg", 60150, 60150, 10, 60000, 0};
  auto tree = readPage(report::renderHtmlReport(parsed(showlogtest::makeLog(show)), "p.xml"));
  ASSERT_TRUE(tree);
  const Element *chart = tree->root.byId("timeline-chart");
  auto rects = withClass(chart, "g", "bars")[0]->all("rect");
  ASSERT_EQ(100u, rects.size());
  // The ordinary bars use most of the height instead of a sliver of it.
  EXPECT_GT(std::stod(rects[0]->attr("height")), 0.5 * std::stod(rects[40]->attr("height")));
  EXPECT_EQ(1u, withClass(chart, "path", "cut").size());
  std::string d = withClass(chart, "path", "cut")[0]->attr("d");
  // Each mark is a closed shape ending in z, so one z means that only one bar is marked.
  EXPECT_EQ(1u, static_cast<size_t>(std::count(d.begin(), d.end(), 'z')));
}

TEST(HtmlReport, LongShowsAreBucketedAndTheTableCapped) {
  showlog::ShowLog log = parsed(showlogtest::makeLog(showlogtest::longShow(100000)));
  std::string page = report::renderHtmlReport(log, "long.xml");
  EXPECT_LT(page.size(), 600u * 1024);
  auto tree = readPage(page);
  ASSERT_TRUE(tree);
  const Element &root = tree->root;
  const Element *chart = root.byId("timeline-chart");
  EXPECT_TRUE(withClass(chart, "g", "bars").empty());
  const Element *buckets = withClass(chart, "g", "buckets").at(0);
  // 100000 displays in 1000 buckets makes 100 per bucket, as the first bucket's label confirms.
  // Each bucket is one child that holds a range and a median.
  EXPECT_EQ(1000u, buckets->children.size());
  EXPECT_EQ(1000u, withClass(buckets, "rect", "median").size());
  EXPECT_EQ(1000u, withClass(buckets, "rect", "range").size());
  EXPECT_NE(std::string::npos,
            buckets->children[0]->allText().find("displays 1\u2013100: min 60 ms, median 153 ms"));

  // Every gap row says how many records it stands for: the numbers around it tell.
  auto rows = tableRows(root);
  size_t records = 0, leftOut = 0, last = 0, pendingGap = 0;
  for (const Element *r : rows) {
    if (r->hasClass("init"))
      continue;
    std::string text = r->allText();
    if (r->hasClass("gap")) {
      // The count is the number after the first space in the gap row's text.
      pendingGap = std::stoul(text.substr(text.find(' ') + 1));
      leftOut += pendingGap;
      continue;
    }
    size_t number = std::stoul(r->all("td")[0]->allText());
    // Numbers must run on without a hole: after record 100 and a gap of 50, the next row has to be
    // 151. The gap is reset afterwards so that it counts once.
    EXPECT_EQ(last + pendingGap + 1, number);
    last = number;
    pendingGap = 0;
    ++records;
  }
  EXPECT_EQ(100u + 100u + 300u, records);
  EXPECT_EQ(100000u - 500u, leftOut);
  EXPECT_EQ("1", rows[1]->all("td")[0]->allText());
  EXPECT_EQ("100000", rows.back()->all("td")[0]->allText());
  ASSERT_NE(nullptr, root.byId("rows-left-out"));
  EXPECT_NE(std::string::npos,
            root.byId("rows-left-out")->allText().find("99500 rows are left out"));
}

TEST(HtmlReport, BarPerDisplayUpToTheLimit) {
  report::HtmlOptions options;
  options.barLimit = 50;
  options.buckets = 20;
  // The limit is inclusive: 50 displays still get a bar each, and 51 switch to buckets.
  for (size_t n : {50u, 51u}) {
    showlog::ShowLog log = parsed(showlogtest::makeLog(showlogtest::longShow(n)));
    auto tree = readPage(report::renderHtmlReport(log, "s.xml", options));
    ASSERT_TRUE(tree);
    const Element *chart = tree->root.byId("timeline-chart");
    if (n == 50) {
      EXPECT_EQ(50u, withClass(chart, "g", "bars").at(0)->all("rect").size());
    } else {
      EXPECT_TRUE(withClass(chart, "g", "bars").empty());
      // The bucket size is rounded up: 51 displays over at most 20 buckets gives 3 per bucket,
      // hence 17 buckets rather than 20.
      EXPECT_EQ(17u, withClass(chart, "g", "buckets").at(0)->children.size());
    }
  }
}

namespace {

// The cells of the tempo changes' table, row by row.
std::vector<std::vector<std::string>> tempoRows(const Element &root) {
  std::vector<std::vector<std::string>> rows;
  for (const Element *row : root.byId("tempo-changes")->all("tbody")[0]->all("tr")) {
    rows.emplace_back();
    for (const Element *cell : row->all("td"))
      rows.back().push_back(cell->allText());
  }
  return rows;
}

} // namespace

TEST(HtmlReport, ShowsTheBeatSessionAndItsTempoChanges) {
  auto tree = readPage(report::renderHtmlReport(parsed(showlogtest::linkLog()), "link.xml"));
  ASSERT_TRUE(tree);
  const Element &root = tree->root;
  auto f = facts(root);
  EXPECT_EQ("Link, every 1/2 beat, quantum 4, offset -20 ms, starting at 120 BPM", f["Beat sync"]);
  EXPECT_EQ("2", f["Tempo changes"]);
  ASSERT_NE(nullptr, root.byId("tempo-changes"));
  EXPECT_EQ("Tempo changes", root.byId("tempo-changes")->all("h2")[0]->allText());
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"3", "pics/b.jpg", "500 ms", "120", "127.5"},
                                                   {"5", "pics/d.jpg", "978 ms", "127.5", "120"}}),
            tempoRows(root));
  EXPECT_EQ(nullptr, root.byId("tempo-changes-left-out"));
  // The numbers are those of the records' table.
  EXPECT_EQ("pics/b.jpg", tableRows(root)[3]->all("td")[1]->allText());
}

TEST(HtmlReport, SaysWhenTheTempoNeverChangedAndShowsNoSessionWithoutOne) {
  std::vector<Display> steady(3, Display{"a.jpg", 500, 500, 30, 0, 0, "120"});
  // The last display has no tempo; going from 120 to none must not count as a change.
  steady.back().tempo = "";
  auto tree = readPage(report::renderHtmlReport(parsed(showlogtest::makeLinkLog(steady)), "s.xml"));
  ASSERT_TRUE(tree);
  const Element *section = tree->root.byId("tempo-changes");
  ASSERT_NE(nullptr, section);
  EXPECT_TRUE(section->all("table").empty());
  EXPECT_EQ("No tempo change.", section->all("p")[0]->allText());
  EXPECT_EQ("0", facts(tree->root)["Tempo changes"]);

  std::string page = report::renderHtmlReport(parsed(showlogtest::exampleLog()), "ex.xml");
  // Assigning the new tree frees the old one, so section must not be used from here on.
  tree = readPage(page);
  ASSERT_TRUE(tree);
  EXPECT_EQ(nullptr, tree->root.byId("tempo-changes"));
  auto f = facts(tree->root);
  // Absence is tested with count, because [] would add the heading with an empty value.
  EXPECT_EQ(0u, f.count("Beat sync"));
  EXPECT_EQ(0u, f.count("Tempo changes"));
  for (const char *word : {"BPM", "tempo", "Tempo"})
    EXPECT_EQ(std::string::npos, page.find(word)) << word;
}

TEST(HtmlReport, ListsTheFirst200TempoChanges) {
  struct Case {
    size_t changes;
    const char *leftOut;
  } cases[] = {
      {200, nullptr},
      {201, "The table lists the first 200 of 201 tempo changes; 1 more is left out."},
      {450, "The table lists the first 200 of 450 tempo changes; 250 more are left out."},
  };
  for (const Case &k : cases) {
    // A change during every display but the first; the final record has no tempo.
    std::vector<Display> show;
    // Tempos alternate between 120 and 128, so changes + 1 displays give exactly that many
    // changes.
    for (size_t i = 0; i <= k.changes; ++i)
      show.push_back({"p" + std::to_string(i) + ".jpg", 100, 100, 10, 0, 0, i % 2 ? "128" : "120"});
    show.push_back({"last.jpg", 100, 100, 10, 0, 0});
    auto tree = readPage(report::renderHtmlReport(parsed(showlogtest::makeLinkLog(show)), "t.xml"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(std::to_string(k.changes), facts(tree->root)["Tempo changes"]);
    auto rows = tempoRows(tree->root);
    ASSERT_EQ(200u, rows.size()) << k.changes;
    EXPECT_EQ((std::vector<std::string>{"2", "p1.jpg", "100 ms", "120", "128"}), rows.front());
    // The same last row is expected in all three cases, since the table stops at the 200th change.
    // That is p200.jpg, record 201, which starts after 200 displays of 100 ms: 20.000 s.
    EXPECT_EQ((std::vector<std::string>{"201", "p200.jpg", "20.000 s", "128", "120"}), rows.back());
    const Element *note = tree->root.byId("tempo-changes-left-out");
    // With exactly 200 changes nothing is left out, so there must be no note. The other cases
    // cover its singular and plural wording.
    if (!k.leftOut) {
      EXPECT_EQ(nullptr, note) << k.changes;
      continue;
    }
    ASSERT_NE(nullptr, note) << k.changes;
    EXPECT_EQ(k.leftOut, note->allText());
  }
}
