#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/JsonText.h"
#include "tests/desktop/DesktopSession.h"
#include "tests/support/HostProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// A file URI: unreserved bytes as they are, every other byte as %XX.
std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The file names and sizes of an "open_files" event, or its name otherwise.
std::string Listed(const Json::Value& event) {
  if (event["name"].asString() != "open_files") return "event: " + WriteJson(event);
  std::string s;
  for (const auto& f : event["files"]) s += f["pathLoc"].asString() + "(" + f["lenLoc"].asString() + ") ";
  return s;
}

class DesktopSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xclip"})
      ASSERT_TRUE(HasProgram(tool)) << tool << " is missing: run scripts/install-deps.sh";
    m_session = std::make_unique<DesktopSession>();
    ASSERT_FALSE(m_session->display().empty()) << "Xvfb did not start";
    m_env = m_session->environment(m_home.path());
  }

  std::string Tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s) {
    int status = 0;
    return RunTool(argv, m_env, status, timeout);
  }

  // Waits for the host's dialog, types path into its location field and
  // presses Return, up to three times; the host's first answer, or null.
  Json::Value TypeIntoDialog(HostProcess& host, const std::string& path) {
    // The chooser is the host's only window.
    const std::string windows =
        Tool({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(host.pid())}, 40s);
    std::istringstream lines(windows);
    std::string window;
    std::getline(lines, window);
    EXPECT_FALSE(window.empty()) << "no dialog window appeared";
    if (window.empty()) return Json::Value();
    Json::Value answer;
    for (int attempt = 0; attempt < 3 && answer.isNull(); ++attempt) {
      std::this_thread::sleep_for(500ms);
      Tool({"xdotool", "windowfocus", "--sync", window}, 5s);
      // Ctrl+L opens the location field; its text is replaced by the path.
      Tool({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
      std::this_thread::sleep_for(300ms);
      Tool({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
      Tool({"xdotool", "type", "--delay", "15", path});
      std::this_thread::sleep_for(500ms);
      // Drops the completion that the field may have offered after the text.
      Tool({"xdotool", "key", "Delete"});
      Tool({"xdotool", "key", "Return"});
      answer = host.readEvent(10s);
    }
    return answer;
  }

  TempDir m_home;
  TempDir m_files;
  std::unique_ptr<DesktopSession> m_session;
  std::map<std::string, std::string> m_env;
};

TEST_F(DesktopSelection, TheFileDialogAnswersTheFileTypedIntoIt) {
  const std::string path = m_files.write("pick-me.txt", "chosen by typing");
  m_files.write("pick-me-not.txt", "other");
  HostProcess host(m_env);
  Json::Value open(Json::objectValue);
  open["name"] = "open_files";
  // The first command carries the configuration: the dialog opens in the
  // files' folder and lists them through the filter.
  open["config"]["FileFilter"] = "txt,md";
  open["config"]["InitDir"] = m_files.path();
  host.send(open);

  const Json::Value answer = TypeIntoDialog(host, path);
  EXPECT_EQ(Listed(answer), path + "(16) ");
  EXPECT_EQ(answer["files"][0]["nameLoc"].asString(), "pick-me.txt");
  EXPECT_EQ(answer["files"][0]["sizeLoc"].asString(), "16 bytes");
  host.closeInput();
  EXPECT_EQ(host.wait(10s), 0);
}

TEST_F(DesktopSelection, TheFolderBrowserAnswersTheScanOfTheTypedFolder) {
  m_files.write("tree/a.txt", "abc");
  m_files.write("tree/sub/b.txt", "12345");
  // Two subfolders that share no first letter: the location field, once it
  // has listed the folder, has no common start of a name to complete the
  // typed path with. (With one, a listing that came after the keys below,
  // on a busy machine, completed it to that subfolder.)
  m_files.write("tree/more/c.txt", "xy");
  const std::string folder = m_files.file("tree");
  HostProcess host(m_env);
  Json::Value open(Json::objectValue);
  open["name"] = "open_folders";
  host.send(open);
  // The trailing separator takes the folder itself instead of opening it.
  const Json::Value answer = TypeIntoDialog(host, folder + "/");
  EXPECT_EQ(answer["name"].asString(), "open_folders");
  EXPECT_EQ(answer["pathLoc"].asString(), folder);
  EXPECT_EQ(answer["filesCount"].asUInt(), 3u);
  EXPECT_EQ(answer["foldersCount"].asUInt(), 2u);
  EXPECT_EQ(answer["lenLoc"].asInt64(), 10);
  host.closeInput();
  EXPECT_EQ(host.wait(10s), 0);
}

TEST_F(DesktopSelection, PasteTakesTheFilesOnTheClipboard) {
  const std::string file = m_files.write("copied file.txt", "1234567");
  const std::string second = m_files.write("second.bin", "12");
  const std::string folder = m_files.file("a folder");
  std::filesystem::create_directories(folder);
  const struct { const char* form; std::string text; } cases[] = {
      {"x-special/gnome-copied-files", "copy\n" + FileUri(file) + "\n" + FileUri(folder) + "\n" + FileUri(second)},
      {"text/uri-list", "# copied\r\n" + FileUri(folder) + "\r\n" + FileUri(file) + "\r\n" + FileUri(second) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string clip = m_home.write("clip.txt", c.text);
    // xclip owns the clipboard, in the foreground, until it is killed.
    ChildProcess owner({"xclip", "-quiet", "-selection", "clipboard", "-t", c.form, "-i", clip}, m_env,
                       DesktopTool(false));
    bool offered = false;
    for (int i = 0; i < 100 && !offered; ++i) {
      offered = Tool({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, 5s).find(c.form) !=
                std::string::npos;
      if (!offered) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(offered) << "xclip did not take the clipboard";

    HostProcess host(m_env);
    Json::Value paste(Json::objectValue);
    paste["name"] = "paste_files";
    host.send(paste);
    const Json::Value answer = host.readEvent(30s);
    // The folder is left out; the files keep the list's order.
    EXPECT_EQ(Listed(answer), file + "(7) " + second + "(2) ");
    host.closeInput();
    EXPECT_EQ(host.wait(10s), 0);
    owner.kill();
  }
}

// Without a display the dialog commands answer nothing and the host reads
// on: the next command's answer is the first output.
TEST(DesktopWithoutDisplay, SelectionCommandsAnswerNothingAndNeverBlock) {
  TempDir files;
  const std::string path = files.write("named.txt", "12");
  HostProcess host({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  for (const char* name : {"open_files", "open_folders", "paste_files"}) {
    Json::Value m(Json::objectValue);
    m["name"] = name;
    host.send(m);
  }
  Json::Value add(Json::objectValue);
  add["name"] = "add_file";
  add["pathLoc"] = path;
  host.send(add);
  EXPECT_EQ(Listed(host.readEvent(10s)), path + "(2) ");
  host.closeInput();
  EXPECT_EQ(host.drainOutput(5s), "");
  EXPECT_EQ(host.wait(10s), 0);
}

}  // namespace
