/*
 * Turns one page message (JSON text) into a call of a named handler. registerCommands fills
 * m_commands once, binding each command name to a virtual handler. dispatch parses the text and
 * passes an object root to runCommand. runCommand looks up "name" and runs the handler, catching
 * anything it throws. A handler that throws is logged and then answered through answerAbandoned,
 * so no exception reaches the host.
 */
#include "Controls/CommandHost.h"

#include <exception>

#include "src/Biz/Log.h"
#include "Controls/MessageValue.h"
#include "foundation/JsonText.h"

namespace {

// "All Files", NUL, "*.*", NUL, NUL.
const wchar_t kAllFilesFilter[] = L"All Files\0*.*\0";

}  // namespace

CommandHost::CommandHost()
    : m_filter(kAllFilesFilter, sizeof(kAllFilesFilter) / sizeof(wchar_t)) {}

CommandHost::~CommandHost() = default;

void CommandHost::registerCommands() {
  // Wraps a pointer to a member handler as a CommandHandler that captures this. The call through
  // the pointer is virtual, so a derived host's override runs.
  const auto bind = [this](void (CommandHost::*handler)(Json::Value&)) {
    return [this, handler](Json::Value& message) { (this->*handler)(message); };
  };
  addCommand("init", bind(&CommandHost::init));
  addCommand("open_files", bind(&CommandHost::openFiles));
  addCommand("open_folders", bind(&CommandHost::openFolders));
  addCommand("paste_files", bind(&CommandHost::pasteFiles));
  addCommand("add_file", bind(&CommandHost::addFile));
  addCommand("check_file", bind(&CommandHost::checkFile));
  addCommand("check_folder", bind(&CommandHost::checkFolder));
  addCommand("post_file", bind(&CommandHost::postFile));
  addCommand("post_folder", bind(&CommandHost::postFolder));
  addCommand("stop_file", bind(&CommandHost::stopFile));
  addCommand("paste_files", bind(&CommandHost::pasteFiles));  // kept: the first binding wins
}

void CommandHost::addCommand(const std::string& name, CommandHandler handler) {
  m_commands.emplace(name, std::move(handler));  // keeps an existing binding
}

// A missing "name" gives an empty name and success; that name is then simply looked up in the
// table like any other.
bool CommandHost::CommandName(const Json::Value& message, std::string& name) {
  const Json::Value& v = message["name"];
  if (v.isNull()) {
    name.clear();
    return true;
  }
  if (!v.isString()) return false;
  name = v.asString();
  return true;
}

void CommandHost::dispatch(const std::string& text) {
  Json::Value root;
  if (!ReadJson(text, root) || !root.isObject()) return;
  runCommand(root);
}

bool CommandHost::runCommand(Json::Value& message) {
  std::string name;
  // A message that is not an object, or whose "name" is not text, runs nothing and reports false.
  if (!message.isObject() || !CommandName(message, name)) return false;
  const auto it = m_commands.find(name);
  if (it == m_commands.end()) return false;
  // A handler that returns is done. The handler's own answers are its business, so nothing more is
  // sent on that path.
  try {
    it->second(message);
    return true;
  } catch (const UnreadableValue& e) {
    LOG_DEBUG("消息字段无法读取: " << e.what());
  } catch (const std::exception& e) {
    LOG_DEBUG("命令执行失败: " << name << " " << e.what());
  } catch (...) {
    LOG_DEBUG("命令执行失败: " << name);
  }
  // Reached only after a handler threw. The name was still found, hence the true below, and check
  // or upload commands get their failure answer here.
  try {
    answerAbandoned(name, message);
  } catch (...) {
    // Never thrown at the host: its next message must still run.
  }
  return true;
}
