#pragma once
// The MIME type of a local file from its extension, as the storage requests
// send it. The table is fixed; lookups are exact and case-sensitive (".JPG"
// is not ".jpg"). Const after construction, so any thread may look up.
#include <map>
#include <string>

class MimeTypes {
 public:
  MimeTypes();

  // extension: with its leading "." (".jpg"). "application/octet-stream"
  // when the table does not hold it, an empty extension included.
  std::string lookup(const std::string& extension) const;

  // The one shared table.
  static const MimeTypes& instance();

 private:
  std::map<std::string, std::string> m_types;
};
