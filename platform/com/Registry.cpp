/*
 * Keeps each hive as an in-memory key tree, loaded from a JSON file and written back whole through
 * ReplaceFile on commit. The constructor creates the root folder, takes an exclusive flock on a
 * sibling ".lock" file, reads the hive file, then parses it; the lock lasts until destruction.
 * m_ok records whether loading succeeded, and commit refuses without it, so an unreadable or
 * unparsable file is never overwritten. Maps are keyed by case-folded names while each node keeps
 * the name it was made with. QueryClassesValue opens the user hive, then the machine hive, one at
 * a time.
 */
#include "platform/com/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/AtomicFile.h"

namespace com {

struct RegistryHive::Key {
  std::string name;  // as made
  // Both maps are keyed by folded names, so lookups ignore case and the JSON output is ordered by
  // folded name.
  std::map<std::string, std::pair<std::string, std::string>> values;  // folded name -> name, value
  std::map<std::string, std::unique_ptr<Key>> keys;                   // folded name -> key
};

namespace {

// Only ASCII A–Z are folded; other bytes, including UTF-8 sequences, compare exactly.
std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    // Empty parts are dropped: "\\CLSID\\\\x" yields ["CLSID", "x"], and an empty path yields
    // none, meaning the root.
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string HiveFile(Hive hive) { return RegistryRoot() + (hive == Hive::Machine ? "/machine.json" : "/user.json"); }

Json::Value ToJson(const RegistryHive::Key& key) {
  Json::Value node(Json::objectValue);
  node["name"] = key.name;
  Json::Value& values = node["values"] = Json::Value(Json::objectValue);
  // Values are written under their original names, so the file keeps the case they were made with.
  for (const auto& [folded, v] : key.values) values[v.first] = v.second;
  Json::Value& keys = node["keys"] = Json::Value(Json::arrayValue);
  for (const auto& [folded, k] : key.keys) keys.append(ToJson(*k));
  return node;
}

bool FromJson(const Json::Value& node, RegistryHive::Key& key, int depth) {
  // The depth limit bounds recursion on a deeply nested file.
  if (!node.isObject() || depth > 512) return false;
  key.name = node["name"].asString();
  const Json::Value& values = node["values"];
  if (values.isObject())
    for (const auto& name : values.getMemberNames())
      if (values[name].isString()) key.values[Fold(name)] = {name, values[name].asString()};
  for (const Json::Value& child : node["keys"]) {
    auto k = std::make_unique<RegistryHive::Key>();
    if (!FromJson(child, *k, depth + 1)) return false;
    const std::string folded = Fold(k->name);
    // Two children whose names fold alike keep only the later one.
    key.keys[folded] = std::move(k);
  }
  return true;
}

enum class HiveText { Missing, Read, Unreadable };

// The whole text of a hive's file. Only a regular file is read: a FIFO or a
// device in its place would block or never end, and is unreadable, as is a
// file that exists but cannot be opened (so that it is never replaced by a
// hive that lacks its keys).
HiveText ReadHiveFile(const std::string& path, std::string& text) {
  // O_NONBLOCK keeps open from blocking on a FIFO before fstat can reject it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? HiveText::Missing : HiveText::Unreadable;
  struct stat st {};
  HiveText result = HiveText::Unreadable;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        result = HiveText::Read;
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

bool ParseHive(const std::string& text, RegistryHive::Key& root) {
  Json::Value node;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream source(text);
  try {
    return Json::parseFromStream(builder, source, &node, &errors) && FromJson(node, root, 0);
  } catch (const std::exception&) {
    return false;  // jsoncpp throws on text nested beyond its limit
  }
}

}  // namespace

std::string RegistryRoot() {
  const char* root = std::getenv("SKYHAUL_REGISTRY_ROOT");
  if (root && *root) return root;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/skyhaul/registry";
  const char* home = std::getenv("HOME");
  // Without HOME, the folder falls under /tmp.
  return std::string(home && *home ? home : "/tmp") + "/.local/share/skyhaul/registry";
}

RegistryHive::RegistryHive(Hive hive) : m_hive(hive), m_root(new Key()) {
  const std::string root = RegistryRoot();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  const std::string lockPath = HiveFile(hive) + ".lock";
  // O_NOFOLLOW makes open fail on a symbolic link at the lock path, leaving m_ok false.
  m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX) != 0) return;
  std::string text;
  switch (ReadHiveFile(HiveFile(hive), text)) {
    case HiveText::Missing:
      m_ok = true;  // a hive never written is empty
      return;
    case HiveText::Unreadable:
      return;
    case HiveText::Read:
      break;
  }
  m_ok = ParseHive(text, *m_root);
  // A partial tree is dropped, so reads see an empty hive while commit stays refused.
  if (!m_ok) m_root->keys.clear();
}

RegistryHive::~RegistryHive() {
  if (m_lockFd >= 0) ::close(m_lockFd);  // also drops the lock
  delete m_root;
}

RegistryHive::Key* RegistryHive::find(const std::string& path) const {
  Key* key = m_root;
  for (const std::string& part : Split(path)) {
    const auto it = key->keys.find(Fold(part));
    if (it == key->keys.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

bool RegistryHive::keyExists(const std::string& path) const { return find(path) != nullptr; }

void RegistryHive::createKey(const std::string& path) {
  Key* key = m_root;
  for (const std::string& part : Split(path)) {
    // operator[] inserts an empty slot that is filled here; an existing key keeps its original
    // name.
    std::unique_ptr<Key>& child = key->keys[Fold(part)];
    if (!child) {
      child = std::make_unique<Key>();
      child->name = part;
    }
    key = child.get();
  }
}

bool RegistryHive::deleteTree(const std::string& path) {
  std::vector<std::string> parts = Split(path);
  // An empty path names the root, which is never deleted.
  if (parts.empty()) return false;
  const std::string last = Fold(parts.back());
  parts.pop_back();
  Key* parent = m_root;
  for (const std::string& part : parts) {
    const auto it = parent->keys.find(Fold(part));
    if (it == parent->keys.end()) return false;
    parent = it->second.get();
  }
  return parent->keys.erase(last) > 0;
}

bool RegistryHive::setValue(const std::string& path, const std::string& name, const std::string& value) {
  Key* key = find(path);
  if (!key) return false;
  // Setting an existing value under a differently cased name also replaces its stored name.
  key->values[Fold(name)] = {name, value};
  return true;
}

bool RegistryHive::queryValue(const std::string& path, const std::string& name, std::string& value) const {
  const Key* key = find(path);
  if (!key) return false;
  const auto it = key->values.find(Fold(name));
  if (it == key->values.end()) return false;
  value = it->second.second;
  return true;
}

bool RegistryHive::deleteValue(const std::string& path, const std::string& name) {
  Key* key = find(path);
  return key && key->values.erase(Fold(name)) > 0;
}

std::vector<std::string> RegistryHive::subkeys(const std::string& path) const {
  std::vector<std::string> names;
  if (const Key* key = find(path))
    for (const auto& [folded, k] : key->keys) names.push_back(k->name);
  return names;
}

std::vector<std::string> RegistryHive::valueNames(const std::string& path) const {
  std::vector<std::string> names;
  if (const Key* key = find(path))
    for (const auto& [folded, v] : key->values) names.push_back(v.first);
  return names;
}

bool RegistryHive::commit() {
  if (!m_ok) return false;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = " ";
  return platform::ReplaceFile(HiveFile(m_hive), Json::writeString(writer, ToJson(*m_root)) + "\n");
}

bool QueryClassesValue(const std::string& path, const std::string& name, std::string& value) {
  const std::string full = "Software\\Classes\\" + path;
  // The user hive is tried first, so its classes override the machine's; each hive is unlocked
  // before the next is opened.
  for (Hive hive : {Hive::User, Hive::Machine}) {
    RegistryHive h(hive);
    if (h.ok() && h.queryValue(full, name, value)) return true;
  }
  return false;
}

}  // namespace com
