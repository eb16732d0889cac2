/*
 * Tests the file-filter helpers: building a NUL-separated description and pattern list from a
 * comma list, matching names against ';'-separated patterns, turning patterns into globs, and
 * reading a filter list back into entries that match names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controls/FileFilter.h"

namespace {

// The explicit length makes embedded NULs count, and it also takes the literal's terminating NUL
// when the length reaches it.
std::wstring W(const wchar_t* text, size_t length) { return std::wstring(text, length); }

TEST(FileFilter, BuildsOneDescriptionAndPatternPair) {
  // Each item becomes "*.item;" and items are joined by ";", so an empty item gives "*.;". The
  // list ends in one NUL: "jpg,png" is 7 characters, NUL, 13 of patterns and NUL, which makes 22.
  const struct { const wchar_t* text; std::wstring list; } cases[] = {
      {L"jpg,png", W(L"jpg,png\0*.jpg;;*.png;\0", 22)},
      {L"jpg", W(L"jpg\0*.jpg;\0", 11)},
      {L"a,,b", W(L"a,,b\0*.a;;*.;;*.b;\0", 19)},
      {L"", W(L"\0*.;\0", 5)},
      {L"图片,PNG", W(L"图片,PNG\0*.图片;;*.PNG;\0", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(BuildFileFilter(c.text), c.list);
  }
}

TEST(FileFilter, MatchesNamesTheWayTheClassicDialogDoes) {
  // Matching ignores case, non-ASCII letters included. "*.*" takes any name with or without a dot,
  // "*." only names without one, and "abc.*" also takes "abc". "?" stands for exactly one
  // character, and spaces around a pattern are trimmed. Empty patterns match nothing. The last row
  // must come out false, since no "c" follows the a's the stars can take.
  const struct { const wchar_t* name; const wchar_t* patterns; bool match; } cases[] = {
      {L"photo.JPG", L"*.jpg", true},
      {L"Photo.jpg", L"*.JPG", true},
      {L"photo.jpg.txt", L"*.jpg", false},
      {L"photo.jpeg", L"*.jpg", false},
      {L"jpg", L"*.jpg", false},
      {L"README", L"*.*", true},
      {L".bashrc", L"*.*", true},
      {L"a.b.c", L"*.*", true},
      {L"", L"*.*", true},
      {L"README", L"*.", true},
      {L"a.txt", L"*.", false},
      {L"abc", L"abc.*", true},
      {L"ABC.d", L"abc.*", true},
      {L"abcd", L"abc.*", false},
      {L"x.png", L"*.jpg;;*.png;", true},
      {L"x.gif", L"*.jpg;;*.png;", false},
      {L"x", L"*.;", true},  // the filter of an empty "FileFilter"
      {L"x.y", L"*.;", false},
      {L"a1.txt", L"a?.txt", true},
      {L"a12.txt", L"a?.txt", false},
      {L"b.txt", L"  *.txt ; *.md", true},
      {L"b.md", L"  *.txt ; *.md", true},
      {L"Ärger.TXT", L"ä*.txt", true},
      {L"x.txt", L"", false},
      {L"x.txt", L";;", false},
      {L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", L"*a*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name) + L" ~ " + c.patterns));
    EXPECT_EQ(MatchFilterPatterns(c.name, c.patterns), c.match);
  }
}

TEST(FileFilter, GlobsNameNoMoreThanThePatterns) {
  // Each letter becomes a bracket of its two cases, and '[' and ']' are escaped as one-character
  // brackets. "*.*" adds "*" so names without a dot still match, and "*." yields no glob.
  const struct { const wchar_t* patterns; std::vector<std::string> globs; } cases[] = {
      {L"*.jpg;;*.png;", {"*.[jJ][pP][gG]", "*.[pP][nN][gG]"}},
      {L"*.*", {"*.*", "*"}},
      {L"*.;", {}},
      {L"a[1]?.7z", {"[aA][[]1[]]?.7[zZ]"}},
      {L"*.É", {"*.[éÉ]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.patterns)));
    EXPECT_EQ(FilterPatternsToGlobs(c.patterns), c.globs);
  }
}

TEST(FileFilter, ReadsTheEntriesOfAFilterList) {
  // A list ending in a double NUL, a built list with its single NUL and a pair without its closing
  // NUL all give their entries; an empty list gives none.
  const struct {
    const char* name;
    std::wstring list;
    std::vector<std::string> descriptions;
    const char* probe;  // a name the first entry takes
    const char* other;  // a name it leaves out ("" for none)
  } cases[] = {
      {"the default list", W(L"All Files\0*.*\0\0", 15), {"All Files"}, "no-extension", ""},
      {"a built list", BuildFileFilter(L"jpg,png"), {"jpg,png"}, "a.PNG", "a.gif"},
      {"two pairs", W(L"Images\0*.png\0Text\0*.txt\0\0", 25), {"Images", "Text"}, "x.png", "x.txt"},
      {"a pair without its end", W(L"Docs\0*.doc", 10), {"Docs"}, "a.doc", "a.docx"},
      {"an empty list", L"", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = ParseFilterList(c.list);
    std::vector<std::string> descriptions;
    for (const auto& e : entries) descriptions.push_back(e.description);
    EXPECT_EQ(descriptions, c.descriptions);
    if (entries.empty()) continue;
    EXPECT_TRUE(entries[0].matches(c.probe));
    // An empty other string marks a case with no name to leave out.
    if (*c.other) {
      EXPECT_FALSE(entries[0].matches(c.other));
    }
  }
}

}  // namespace
