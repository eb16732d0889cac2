/*
 * Runs a registry script in four stages: the %NAME% placeholders are replaced, the text is split
 * into tokens, the tokens are parsed into a tree of roots and keys, and each root's keys are then
 * written to or removed from a RegistryHive, which is committed. Replacement comes first, so a
 * replaced value is tokenized as part of the quoted text around it. The process-wide g_perUser
 * flag decides which hive HKCR reaches. Parsing touches no hive, so a script that fails to parse
 * changes nothing.
 */
#include "platform/com/Registrar.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <optional>

#include "platform/com/Registry.h"

namespace com {
namespace {

std::atomic<bool> g_perUser{false};

// One key of the script, with its markers, optional default value, named values from its "val"
// lines, and the keys nested in its braces.
struct ScriptKey {
  std::string name;
  bool noRemove = false;
  bool forceRemove = false;
  std::optional<std::string> defaultValue;
  std::vector<std::pair<std::string, std::string>> values;  // named values
  std::vector<ScriptKey> keys;
};

struct ScriptRoot {
  std::string name;  // HKCR, HKCU or HKLM
  std::vector<ScriptKey> keys;
};

// Whitespace-separated tokens; '...' quotes one (with '' for a quote).
bool Tokenize(const std::string& text, std::vector<std::string>& tokens) {
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::string token;
    if (text[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= text.size()) return false;  // unterminated
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            token += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token += text[i++];
      }
      // The leading quote survives into the token, so a quoted "{" or "val" stays a name; Unquote
      // strips it.
      tokens.push_back("'" + token);  // marked as quoted: never a keyword
      continue;
    }
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) token += text[i++];
    tokens.push_back(token);
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::vector<std::string> tokens) : m_tokens(std::move(tokens)) {}

  bool parse(std::vector<ScriptRoot>& roots) {
    while (m_at < m_tokens.size()) {
      ScriptRoot root;
      root.name = m_tokens[m_at++];
      if (root.name != "HKCR" && root.name != "HKCU" && root.name != "HKLM") return false;
      if (!expect("{") || !keys(root.keys, 0)) return false;
      roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  // Keys until the closing brace (consumed).
  bool keys(std::vector<ScriptKey>& out, int depth) {
    // Bounds recursion on deeply nested braces.
    if (depth > 64) return false;
    for (;;) {
      if (m_at >= m_tokens.size()) return false;
      std::string t = m_tokens[m_at++];
      if (t == "}") return true;
      if (t == "val") {
        std::string name, value;
        if (!word(name) || !expect("=") || !expect("s") || !word(value)) return false;
        // At depth 0, m_values still points at m_rootValues, which nothing reads, so such a value
        // is rejected instead.
        if (depth == 0) return false;  // a value needs a key
        // m_values points at the values of the key whose braces are open, so each "val" lands on
        // that key.
        m_values->emplace_back(name, value);
        continue;
      }
      ScriptKey key;
      if (t == "NoRemove") {
        key.noRemove = true;
        if (!wordAt(t)) return false;
      } else if (t == "ForceRemove") {
        key.forceRemove = true;
        if (!wordAt(t)) return false;
      }
      if (t == "{" || t == "}" || t == "=") return false;
      key.name = Unquote(t);
      if (m_at < m_tokens.size() && m_tokens[m_at] == "=") {
        ++m_at;
        std::string value;
        if (!expect("s") || !word(value)) return false;
        key.defaultValue = value;
      }
      if (m_at < m_tokens.size() && m_tokens[m_at] == "{") {
        ++m_at;
        auto* outer = m_values;
        // Nested "val" lines go to this key until its closing brace; the outer target is restored
        // afterwards.
        m_values = &key.values;
        if (!keys(key.keys, depth + 1)) return false;
        m_values = outer;
      }
      out.push_back(std::move(key));
    }
  }

  static std::string Unquote(const std::string& t) { return !t.empty() && t[0] == '\'' ? t.substr(1) : t; }

  bool expect(const char* token) { return m_at < m_tokens.size() && m_tokens[m_at++] == token; }
  bool word(std::string& out) {
    if (m_at >= m_tokens.size()) return false;
    const std::string& t = m_tokens[m_at++];
    if (t == "{" || t == "}" || t == "=") return false;
    out = Unquote(t);
    return true;
  }
  bool wordAt(std::string& out) {
    if (m_at >= m_tokens.size()) return false;
    out = m_tokens[m_at++];
    return true;
  }

  std::vector<std::string> m_tokens;
  size_t m_at = 0;
  std::vector<std::pair<std::string, std::string>> m_rootValues;
  std::vector<std::pair<std::string, std::string>>* m_values = &m_rootValues;
};

bool Replace(const std::string& script, const Replacements& replacements, std::string& out) {
  out.clear();
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '%') {
      out += script[i];
      continue;
    }
    // Example: with {"MODULE", "/a/b'c.so"}, the text "'%MODULE%'" becomes "'/a/b''c.so'". A lone
    // '%' with no closing one fails.
    const size_t end = script.find('%', i + 1);
    if (end == std::string::npos) return false;
    const std::string name = script.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out += '%';
    } else {
      bool found = false;
      for (const auto& [key, value] : replacements) {
        if (key == name) {
          // Values stand inside quotes: a quote of their own is doubled.
          for (const char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    // The loop's ++i then steps past the closing '%'.
    i = end;
  }
  return true;
}

void Register(RegistryHive& hive, const std::string& parent, const ScriptKey& key) {
  const std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
  // A ForceRemove key is deleted first, so its old subkeys and values do not survive into the new
  // tree.
  if (key.forceRemove) hive.deleteTree(path);
  hive.createKey(path);
  if (key.defaultValue) hive.setValue(path, "", *key.defaultValue);
  for (const auto& [name, value] : key.values) hive.setValue(path, name, value);
  for (const ScriptKey& child : key.keys) Register(hive, path, child);
}

void Unregister(RegistryHive& hive, const std::string& parent, const ScriptKey& key) {
  const std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
  if (!hive.keyExists(path)) return;
  // Children go first, so a key whose subkeys were all listed is empty by the time it is checked.
  for (const ScriptKey& child : key.keys) Unregister(hive, path, child);
  // A NoRemove key keeps its values too, though its listed children were already handled.
  if (key.noRemove) return;
  for (const auto& [name, value] : key.values) hive.deleteValue(path, name);
  // A key that still holds subkeys of others stays.
  if (hive.subkeys(path).empty()) hive.deleteTree(path);
}

}  // namespace

void SetPerUserRegistration(bool perUser) { g_perUser = perUser; }
bool PerUserRegistration() { return g_perUser; }

HRESULT UpdateRegistryFromScript(const std::string& script, const Replacements& replacements, bool doRegister) {
  std::string text;
  std::vector<std::string> tokens;
  if (!Replace(script, replacements, text) || !Tokenize(text, tokens)) return E_FAIL;
  std::vector<ScriptRoot> roots;
  if (!Parser(std::move(tokens)).parse(roots)) return E_FAIL;
  for (const ScriptRoot& root : roots) {
    // HKLM keeps the machine hive with an empty base, so its keys are taken from the hive's top;
    // HKCU does the same in the user hive.
    Hive which = Hive::Machine;
    std::string base;
    if (root.name == "HKCR") {
      which = PerUserRegistration() ? Hive::User : Hive::Machine;
      base = "Software\\Classes";
    } else if (root.name == "HKCU") {
      which = Hive::User;
    }
    RegistryHive hive(which);
    // Each root opens and commits its own hive, so roots handled before a failing one remain
    // committed.
    if (!hive.ok()) return E_ACCESSDENIED;
    for (const ScriptKey& key : root.keys) {
      if (doRegister)
        Register(hive, base, key);
      else
        Unregister(hive, base, key);
    }
    if (!hive.commit()) return E_ACCESSDENIED;
  }
  return S_OK;
}

}  // namespace com
