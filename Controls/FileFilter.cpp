/*
 * Builds, parses and matches the NUL-separated filter lists of a file dialog. BuildFileFilter
 * turns the page's comma list into a list. ParseFilterList splits a list into entries. Each entry
 * carries a matcher over MatchFilterPatterns and the same patterns as case-insensitive globs from
 * FilterPatternsToGlobs. Case is folded through a fixed wide-character facet, so matching does not
 * depend on the process locale.
 */
#include "Controls/FileFilter.h"

#include <locale>

#include "foundation/StringUtil.h"
#include "platform/TextCodec.h"

namespace {

// Case folding that does not depend on the process locale (which stays "C").
const std::ctype<wchar_t>& WideCase() {
  // Built once. "C.UTF-8" may be missing on a system; the classic locale then stands in, and it
  // folds fewer characters.
  static const std::locale locale = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  return std::use_facet<std::ctype<wchar_t>>(locale);
}

wchar_t Upper(wchar_t c) { return WideCase().toupper(c); }
wchar_t Lower(wchar_t c) { return WideCase().tolower(c); }

// Only spaces and tabs count as blanks; an all-blank text gives an empty string.
std::wstring Trim(const std::wstring& s) {
  const size_t first = s.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return L"";
  const size_t last = s.find_last_not_of(L" \t");
  return s.substr(first, last - first + 1);
}

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return pieces;
    start = end + 1;
  }
}

bool EqualIgnoringCase(wchar_t a, wchar_t b) { return a == b || Upper(a) == Upper(b); }

// '*' and '?' wildcards, case ignored; greedy with one backtrack point,
// so it runs in O(name * pattern) at worst.
bool Wildcard(const std::wstring& name, const std::wstring& pattern) {
  size_t n = 0, p = 0;
  size_t starP = std::wstring::npos, starN = 0;
  while (n < name.size()) {
    // A star records a backtrack point: the pattern position after it, and the name position it
    // currently absorbs up to.
    if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || EqualIgnoringCase(pattern[p], name[n]))) {
      ++n;
      ++p;
    } else if (starP != std::wstring::npos) {
      // On a mismatch after a star, the star absorbs one more name character and matching resumes
      // just past the star. Example: "ab.txt" against "*.TXT" slides the star over "a" and "b",
      // then matches ".txt" ignoring case.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool EndsWith(const std::wstring& s, const std::wstring& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// One character of a glob that matches c in either case.
std::wstring GlobChar(wchar_t c) {
  if (c == L'*' || c == L'?') return std::wstring(1, c);
  // Glob metacharacters are wrapped in brackets so they stand for themselves.
  if (c == L'[' || c == L']' || c == L'\\') return std::wstring(L"[") + c + L"]";
  const wchar_t lower = Lower(c), upper = Upper(c);
  if (lower == upper) return std::wstring(1, c);
  // A letter with two cases becomes a class: 'j' gives "[jJ]", so "*.jpg" gives "*.[jJ][pP][gG]".
  return std::wstring(L"[") + lower + upper + L"]";
}

std::string CaseGlob(const std::wstring& pattern) {
  std::wstring glob;
  for (wchar_t c : pattern) glob += GlobChar(c);
  return WideToUtf8(glob);
}

}  // namespace

std::wstring BuildFileFilter(const std::wstring& text) {
  std::wstring patterns;
  for (const std::wstring& piece : Split(text, L',')) {
    // Each piece already ends in ";", so the joining ";" doubles it. Split later yields an empty
    // piece there, which matches nothing.
    if (!patterns.empty()) patterns += L';';
    patterns += L"*." + piece + L";";
  }
  std::wstring result = text;
  result += L'\0';
  result += patterns;
  result += L'\0';
  return result;
}

bool MatchFilterPattern(const std::wstring& name, const std::wstring& pattern) {
  const std::wstring p = Trim(pattern);
  if (p.empty()) return false;
  // Example: "*.*" against "README" fails as written but matches as "*".
  if (EndsWith(p, L".*")) return Wildcard(name, p) || Wildcard(name, p.substr(0, p.size() - 2));
  // Example: "*." takes "Makefile" (no dot, matches "*") but not "a.txt".
  if (EndsWith(p, L".")) return name.find(L'.') == std::wstring::npos && Wildcard(name, p.substr(0, p.size() - 1));
  return Wildcard(name, p);
}

bool MatchFilterPatterns(const std::wstring& name, const std::wstring& patterns) {
  for (const std::wstring& p : Split(patterns, L';'))
    if (MatchFilterPattern(name, p)) return true;
  return false;
}

std::vector<std::string> FilterPatternsToGlobs(const std::wstring& patterns) {
  std::vector<std::string> globs;
  for (const std::wstring& piece : Split(patterns, L';')) {
    const std::wstring p = Trim(piece);
    if (p.empty()) continue;
    if (EndsWith(p, L".*")) {
      globs.push_back(CaseGlob(p));
      globs.push_back(CaseGlob(p.substr(0, p.size() - 2)));
    } else if (!EndsWith(p, L".")) {
      globs.push_back(CaseGlob(p));
    }
  }
  return globs;
}

std::vector<platform::FileFilterEntry> ParseFilterList(const std::wstring& filter) {
  std::vector<platform::FileFilterEntry> entries;
  size_t pos = 0;
  while (pos < filter.size()) {
    const size_t descEnd = filter.find(L'\0', pos);
    // Stops at the closing empty description, or at a description with no NUL after it.
    if (descEnd == pos || descEnd == std::wstring::npos) break;  // the closing empty entry
    const std::wstring description = filter.substr(pos, descEnd - pos);
    const size_t patEnd = filter.find(L'\0', descEnd + 1);
    const std::wstring patterns = filter.substr(
        descEnd + 1, patEnd == std::wstring::npos ? std::wstring::npos : patEnd - descEnd - 1);
    platform::FileFilterEntry entry;
    entry.description = WideToUtf8(description);
    // The matcher keeps its own copy of the patterns and decodes the dialog's UTF-8 name before
    // matching.
    entry.matches = [patterns](const std::string& name) {
      return MatchFilterPatterns(platform::DecodeUtf8(name), patterns);
    };
    entry.globs = FilterPatternsToGlobs(patterns);
    entries.push_back(std::move(entry));
    if (patEnd == std::wstring::npos) break;
    pos = patEnd + 1;
  }
  return entries;
}
