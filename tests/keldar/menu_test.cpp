/*
 * Checks the argument lists and picture names the menu works out for the programs it starts, by
 * calling the functions directly, so no screen or child process is involved. Entries are looked up
 * by name in kMenu, which keeps the cases independent of menu order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keldar/menu.h"

namespace {

const MenuEntry& entry(const char* name) {
  for (int i = 0; i < kMenuSize; ++i)
    if (std::strcmp(kMenu[i].name, name) == 0) return kMenu[i];
  throw std::runtime_error(name);
}

using Args = std::vector<std::string>;

TEST(MenuArguments, PictureProgramsGetThePictureAndTheWayBackToTheMenu) {
  struct Case {
    const char* program;
    bool standard_par;
    Args expected;
  } cases[] = {
      {"picsend", true, {"CHART", "STANDARD", "1"}},
      {"picsend", false, {"CHART", "0", "1"}},
      {"picview", true, {"CHART"}},
      {"picdump", false, {"CHART", "1"}},
      {"teleterm", true, {}},
      {"dualterm", true, {}},
  };
  // The last argument is a typed line; picture programs and terminals must leave it out of their
  // result.
  for (const Case& c : cases)
    EXPECT_EQ(menu_arguments(entry(c.program), "CHART", c.standard_par, "ignored"), c.expected) << c.program;
}

TEST(MenuArguments, ToolLinesSplitAtBlanksWithoutAShell) {
  EXPECT_EQ(menu_arguments(entry("statcfg"), "", false, "  write --serial-port 2  "),
            (Args{"write", "--serial-port", "2"}));
  // Blanks alone divide the line, so the semicolon stays glued to "show" and $(id) remains plain
  // text.
  EXPECT_EQ(menu_arguments(entry("statcfg"), "", false, "show; rm -rf x $(id)"),
            (Args{"show;", "rm", "-rf", "x", "$(id)"}));
  EXPECT_EQ(menu_arguments(entry("picrecv"), "", false, ""), Args{});
}

TEST(MenuArguments, PictureNameDropsTheExtension) {
  EXPECT_EQ(picture_name("CHART.WPC"), "CHART");
  EXPECT_EQ(picture_name("A B.WPC"), "A B");
}

}  // namespace
