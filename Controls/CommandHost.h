#pragma once
// The command layer that every host shares: the command state, the table of
// command names and their handlers, and the dispatch of one page message.
// Messages are dispatched one at a time on the host's one thread; send() is
// called from that thread and from any engine thread.
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PostItem;

using CommandHandler = std::function<void(Json::Value&)>;
// Command name (exact, case-sensitive) to handler; the first binding of a
// name wins.
using CommandMap = std::map<std::string, CommandHandler>;

class CommandHost {
 public:
  CommandHost();
  virtual ~CommandHost();
  CommandHost(const CommandHost&) = delete;
  CommandHost& operator=(const CommandHost&) = delete;

  // Parses a message text and runs its command. Text that does not parse,
  // a root that is not an object or a name that is not in the table runs
  // nothing. Never throws.
  void dispatch(const std::string& text);

  // Runs the handler named by an already parsed object message. Returns
  // true when the name was in the table (also when the handler abandoned
  // the message over a value it could not read).
  bool runCommand(Json::Value& message);

  // The host's send operation: one event to the page.
  virtual void send(const Json::Value& event) = 0;

 protected:
  // Fills m_commands; called once by the host's constructor.
  void registerCommands();
  void addCommand(const std::string& name, CommandHandler handler);

  // "name" read as text; false when present but not a string.
  static bool CommandName(const Json::Value& message, std::string& name);

  // The handlers, one per command. Configuration: ConfigCommand.cpp; item
  // commands: ItemCommands.cpp; selection commands: SelectionCommands.cpp.
  virtual void init(Json::Value& message);
  virtual void openFiles(Json::Value& message);
  virtual void openFolders(Json::Value& message);
  virtual void pasteFiles(Json::Value& message);
  virtual void addFile(Json::Value& message);
  virtual void checkFile(Json::Value& message);
  virtual void checkFolder(Json::Value& message);
  virtual void postFile(Json::Value& message);
  virtual void postFolder(Json::Value& message);
  virtual void stopFile(Json::Value& message);

  // Configuration (ConfigCommand.cpp). applyConfig reads every key of a
  // "config" object before it applies any (throws UnreadableValue, nothing
  // applied) and applies all but "Cloud". loadCloudConfig logs and stores
  // the storage request of a non-empty "Cloud" object; storeCloudConfig is
  // its work without the log line.
  void applyConfig(const Json::Value& config);
  virtual void loadCloudConfig(const Json::Value& cloud);
  void storeCloudConfig(const Json::Value& cloud);

  // Sends {"name":"open_files","files":[...]} for a non-empty list; nothing
  // for an empty one (ItemCommands.cpp).
  void sendFileList(const std::vector<std::shared_ptr<PostItem>>& items);

  // The page waits for an outcome of every check and upload it asks for, so
  // one that cannot start because its message cannot be read is answered as
  // its job's failure would be: "md5_error" 0 for a check, "post_error" 0
  // for an upload, with the item's identifier when the message names one
  // (ItemCommands.cpp); an identifier that is null is left out.
  // answerAbandoned does it for a command whose handler gave up (other
  // commands, "stop_file" included, answer nothing).
  void answerAbandoned(const std::string& name, const Json::Value& message);
  void answerUnreadableCheck(const Json::Value& id);
  void answerUnreadablePost(const Json::Value& id);

  // The file dialog's answer (SelectionCommands.cpp): one file, listed
  // whatever its size; or a multiple selection, in which files above the
  // fixed maximum are left out and at most m_filesLimit (when > 0) listed.
  void sendSelectedFile(const std::wstring& path);
  void sendSelectedFiles(const std::vector<std::wstring>& paths);

  std::wstring m_initDir;
  bool m_allowMultiSelect = true;
  int32_t m_filesLimit = 0;
  std::wstring m_filter;
  CommandMap m_commands;
};
