#pragma once
// Header blocks as both HTTP clients handle them: split into lines for the
// transport, and made fit for the log with every secret value replaced.
// Stateless; never throws but for memory.
#include <string>
#include <vector>

// The lines of a header block split at CR LF (a bare LF also ends a line);
// empty lines dropped.
std::vector<std::string> SplitHeaderLines(const std::string& block);

// A header block as it may be logged: CR removed, one line feed after each
// line, the values of Authorization, Cookie, Set-Cookie and security-token
// headers written as "<redacted>".
std::string LoggableHeaders(const std::string& block);
