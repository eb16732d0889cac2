#pragma once
// The file dialog's filter list: pairs of a description and its patterns,
// each ended by NUL, the list ended by an empty description. Built from the
// page's "FileFilter" text, read back into the dialog's entries, and matched
// the way the classic Windows dialog matches: case ignored, "*.*" takes
// every name. Stateless; any thread.
#include <string>
#include <vector>

#include "platform/desktop/Dialogs.h"

// The filter list for a "FileFilter" text such as jpg,png: the text itself
// as the description, NUL, "*.jpg;;*.png;" (each comma-separated piece, empty
// ones kept, as "*." + piece + ";", joined with ";"), NUL. The list's closing
// empty entry is the NUL after the string's end.
std::wstring BuildFileFilter(const std::wstring& text);

// True when name matches one pattern: '*' any run of characters, '?' any
// one, other characters equal ignoring case. A pattern ending in ".*" also
// takes names without that last dot ("*.*" takes every name); a pattern
// ending in "." takes only names without a dot. Blanks around the pattern do
// not count; an empty pattern matches nothing.
bool MatchFilterPattern(const std::wstring& name, const std::wstring& pattern);

// True when name matches one of the patterns separated by ";".
bool MatchFilterPatterns(const std::wstring& name, const std::wstring& patterns);

// The same names as case-insensitive globs (UTF-8), for choosers that take
// only globs. A pattern that globs cannot express (one ending in ".") gives
// none, so the globs never take more than the patterns.
std::vector<std::string> FilterPatternsToGlobs(const std::wstring& patterns);

// The entries of a filter list, in order, up to its empty description or
// the end of the text.
std::vector<platform::FileFilterEntry> ParseFilterList(const std::wstring& filter);
