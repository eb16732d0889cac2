#include "src/Network/http/HeaderLines.h"

#include <boost/algorithm/string/predicate.hpp>

#include <locale>
#include <utility>

namespace {

bool IsSecretHeader(const std::string& name) {
  // Header names are ASCII: compared without the process's locale.
  const std::locale& ascii = std::locale::classic();
  static const char* const kNames[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                       "Set-Cookie"};
  for (const char* n : kNames)
    if (boost::algorithm::iequals(name, n, ascii)) return true;
  // Temporary credentials travel as "x-amz-security-token" and the like.
  return boost::algorithm::iends_with(name, "security-token", ascii);
}

}  // namespace

std::vector<std::string> SplitHeaderLines(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= block.size()) {
    size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string LoggableHeaders(const std::string& block) {
  std::string out;
  for (const std::string& line : SplitHeaderLines(block)) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && IsSecretHeader(line.substr(0, colon)))
      out += line.substr(0, colon) + ": <redacted>";
    else
      out += line;
    out += '\n';
  }
  return out;
}
