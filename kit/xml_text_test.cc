/*
 * Checks all five replacements in one string, then a name left unchanged.
 */
#include "kit/xml_text.h"

#include <gtest/gtest.h>

TEST(XmlEscaped, TheFiveCharactersOfMarkup) {
  EXPECT_EQ(XmlEscaped("a<b>&\"c\"'d'"), "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;");
  EXPECT_EQ(XmlEscaped("tile_1_2.tif"), "tile_1_2.tif");
}
