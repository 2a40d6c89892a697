/*
 * Checks report::htmlText against a table of raw strings and the page text expected for each.
 */
#include "report/text_format.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlText, EscapesMarkupAndShowsOtherBytesByTheirValue) {
  // Valid UTF-8 stays whole, as with C3 A9, while a lone E9 is written out.
  const struct {
    const char *raw;
    const char *page;
  } cases[] = {
      {"Tom & Jerry <1>.jpg", "Tom &amp; Jerry &lt;1&gt;.jpg"},
      // HTML 4 has no &apos;.
      {"\"it's\"", "&quot;it&#39;s&quot;"},
      {"tab\tline\n", "tab\tline\n"},
      {"cr\r del\x7f bell\x07", "cr\\x0D del\\x7F bell\\x07"},
      {"caf\xc3\xa9 caf\xe9", "caf\xc3\xa9 caf\\xE9"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.page, report::htmlText(c.raw)) << c.raw;
}

} // namespace
