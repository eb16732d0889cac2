#pragma once
// The registry of this desktop: two hives, the machine's and the current
// user's, each a tree of keys with text values (UTF-8; the default value
// has the empty name), kept in one file per hive under a root folder:
// $SKYHAUL_REGISTRY_ROOT when set, else $XDG_DATA_HOME/skyhaul/registry
// (~/.local/share/skyhaul/registry). Key and value names compare without
// regard to ASCII letter case and keep the case they were made with; paths
// separate keys with backslashes. Classes live under "Software\Classes" of
// either hive; a lookup through the classes root prefers the user's.
#include <map>
#include <string>
#include <vector>

namespace com {

enum class Hive { Machine, User };

std::string RegistryRoot();

// One hive, loaded whole; changes reach its file only through commit().
// While the object lives it holds the hive's file lock, so two processes
// never interleave their changes. Any thread; one object per thread.
class RegistryHive {
 public:
  explicit RegistryHive(Hive hive);
  ~RegistryHive();
  RegistryHive(const RegistryHive&) = delete;
  RegistryHive& operator=(const RegistryHive&) = delete;

  // False when the hive's file could not be read (it is then left alone).
  bool ok() const { return m_ok; }

  bool keyExists(const std::string& path) const;
  // Creates the key and the keys above it.
  void createKey(const std::string& path);
  // Removes the key with everything below it; false when it did not exist.
  bool deleteTree(const std::string& path);
  bool setValue(const std::string& path, const std::string& name, const std::string& value);
  bool queryValue(const std::string& path, const std::string& name, std::string& value) const;
  bool deleteValue(const std::string& path, const std::string& name);
  // Names of the key's subkeys and of its values (default value as "").
  std::vector<std::string> subkeys(const std::string& path) const;
  std::vector<std::string> valueNames(const std::string& path) const;

  // Writes the hive's file whole (replaced atomically); false on failure.
  bool commit();

  struct Key;

 private:
  Key* find(const std::string& path) const;

  Hive m_hive;
  bool m_ok = false;
  int m_lockFd = -1;
  Key* m_root;
};

// A value through the classes root ("Software\Classes" of the user, else of
// the machine); false when neither has it.
bool QueryClassesValue(const std::string& path, const std::string& name, std::string& value);

}  // namespace com
