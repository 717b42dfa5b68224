/*
 * Checks the four word tables: their fixed sizes, the exact strings at chosen positions including
 * each table's first and last entries, a title joined from two entries, and how LookupWord treats
 * indices inside and outside each table.
 */
#include "words/WordTables.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

// Each size sets the valid index range; 72 Action entries allow indices 0 to 71.
TEST(WordTables, SizesAreFixed) {
  EXPECT_EQ(ActionWords.size(), 72u);
  EXPECT_EQ(NounWords.size(), 100u);
  EXPECT_EQ(StateWords.size(), 37u);
  EXPECT_EQ(LinkWords.size(), 21u);
}

// Strings are compared exactly as stored, spelling included, so editing any listed entry fails
// this case.
TEST(WordTables, WordsTheProgramReadsAndTheTablesEnds) {
  struct Case {
    std::string_view got, want;
  } cases[] = {
      {ActionWords[0], "Open"},    {ActionWords[8], "Select"},      {ActionWords[14], "Stop"},
      {ActionWords[15], "Start"},  {ActionWords[29], "Convert To"}, {ActionWords[54], "Seperate"},
      {ActionWords[71], "Qeury"},  {NounWords[0], "File"},          {NounWords[11], "Tol."},
      {NounWords[17], "Color"},    {NounWords[23], "Threashold"},   {NounWords[74], "ntWarning"},
      {NounWords[99], "Music"},    {StateWords[0], "New"},          {StateWords[19], "No more"},
      {StateWords[36], "Next"},    {LinkWords[0], "Please"},        {LinkWords[17], "by"},
      {LinkWords[20], "At Least"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want);
}

// Action 8 and Noun 17 joined by one space give "Select Color".
TEST(WordTables, ColourDialogTitle) {
  char title[64];
  std::snprintf(title, sizeof title, "%s %s", std::string(ActionWords[8]).c_str(),
                std::string(NounWords[17]).c_str());
  EXPECT_STREQ(title, "Select Color");
}

// Index equal to a table's size, or -1, yields an empty string rather than an entry.
TEST(WordTables, LookupReadsEachTableAndRefusesIndicesOutsideIt) {
  struct Case {
    TWordTable table;
    int index;
    std::string_view want;
  } cases[] = {
      {TWordTable::Action, 8, "Select"}, {TWordTable::Action, 71, "Qeury"},
      {TWordTable::Noun, 17, "Color"},   {TWordTable::Noun, 99, "Music"},
      {TWordTable::State, 36, "Next"},   {TWordTable::Link, 20, "At Least"},
      {TWordTable::Action, 72, ""},      {TWordTable::Noun, 100, ""},
      {TWordTable::State, 37, ""},       {TWordTable::Link, 21, ""},
      {TWordTable::Action, -1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LookupWord(c.table, c.index), c.want) << static_cast<int>(c.table) << " " << c.index;
}
