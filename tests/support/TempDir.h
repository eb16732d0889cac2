#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the object dies.
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes a file of the given bytes; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string m_path;
};

std::string ReadFileBytes(const std::string& path);
