/*
 * Tests the open-files, open-folders and paste commands of a command host against a scripted
 * desktop, plus the parsing of clipboard text into paths. The fixture installs one ScriptedDesktop
 * as both the dialogs and the clipboard, so each case chooses the desktop's answer and can check
 * what the command asked. TearDown uninstalls it. Host calls the protected commands with an empty
 * message and keeps every event sent, which Answers condenses for comparison. Files of known
 * sizes, a folder tree and a sparse file above the size limit are written into the fixture's
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Controls/CommandHost.h"
#include "Controls/FileFilter.h"
#include "component/Settings.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Dialogs.h"
#include "tests/support/TempDir.h"

namespace {

using platform::DesktopCode;
using platform::DesktopResult;

// A desktop that answers from a script and remembers what it was asked.
class ScriptedDesktop : public platform::Dialogs, public platform::Clipboard {
 public:
  // Each method counts the call, records what was asked, copies the scripted paths into the out
  // parameter whatever the result, and returns the scripted result.
  DesktopResult openFiles(const platform::OpenFileRequest& request, std::vector<std::string>& paths) override {
    ++calls;
    asked = request;
    paths = answer;
    return result;
  }
  DesktopResult browseFolder(const std::string& title, std::string& path) override {
    ++calls;
    askedTitle = title;
    path = folder;
    return result;
  }
  DesktopResult readFileList(std::vector<std::string>& paths) override {
    ++calls;
    paths = answer;
    return result;
  }

  DesktopResult result;
  std::vector<std::string> answer;
  std::string folder;
  int calls = 0;
  platform::OpenFileRequest asked;
  std::string askedTitle;
};

// A command host whose answers are kept.
class Host : public CommandHost {
 public:
  void send(const Json::Value& event) override { sent.push_back(event); }
  // Each wrapper hands its command an empty JSON value as the page's message.
  void open() { Json::Value m; openFiles(m); }
  void openFolder() { Json::Value m; openFolders(m); }
  void paste() { Json::Value m; pasteFiles(m); }
  // Sets the two fields that openFiles hands to the dialog; the paste test sets a limit of 1 to
  // show that paste ignores it.
  void set(bool multi, int limit) {
    m_allowMultiSelect = multi;
    m_filesLimit = limit;
  }
  void setDialogState(const std::wstring& filter, const std::wstring& initDir) {
    m_filter = filter;
    m_initDir = initDir;
  }
  std::vector<Json::Value> sent;
};

class SelectionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::instance().reset();
    m_desktop = std::make_shared<ScriptedDesktop>();
    // One object serves both roles, so a single script answers whichever of the three methods a
    // command calls.
    platform::SetDialogs(m_desktop);
    platform::SetClipboard(m_desktop);
    // The sizes 3, 5, 0 and 1 give each file a distinct lenLoc in the answers.
    m_small = m_dir.write("small.txt", "abc");
    m_other = m_dir.write("other.bin", "12345");
    m_empty = m_dir.write("empty", "");
    m_third = m_dir.write("third.md", "1");
    // The folder holds one file and one subfolder, which the open-folders scan must report as 1
    // and 1.
    std::filesystem::create_directories(m_dir.file("folder/inner"));
    m_dir.write("folder/f.txt", "12");
    // Sparse: one byte above the fixed maximum of 21474836480 bytes.
    m_huge = m_dir.file("huge.iso");
    const int fd = ::open(m_huge.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, 21474836481LL), 0);
    ::close(fd);
  }
  void TearDown() override {
    platform::SetDialogs(nullptr);
    platform::SetClipboard(nullptr);
  }

  // The answers in short: each event's name and the names of its files
  // (with "lenLoc"), or "none".
  std::string Answers(const Host& host) const {
    std::string s;
    for (const auto& e : host.sent) {
      if (!s.empty()) s += " ; ";
      s += e["name"].asString() + ":";
      // Two files give, for example, "open_files: other.bin(5) small.txt(3)"; several events are
      // joined by " ; ".
      for (const auto& f : e["files"]) s += " " + f["nameLoc"].asString() + "(" + f["lenLoc"].asString() + ")";
    }
    return s.empty() ? "none" : s;
  }

  TempDir m_dir;
  std::shared_ptr<ScriptedDesktop> m_desktop;
  std::string m_small, m_other, m_empty, m_third, m_huge;
};

TEST_F(SelectionCommands, OpenFilesListsTheSelectionUnderItsLimits) {
  std::vector<std::string> tooMany;
  // The 200 names, each of 60-plus characters inside the temporary directory, do not fit the
  // result buffer, so the command answers nothing.
  for (int i = 0; i < 200; ++i) tooMany.push_back(m_dir.file(std::string(60, 'n') + std::to_string(i)));
  // The limit counts listed files, not chosen ones: with a limit of 2, the too-large first file is
  // skipped and the next two are listed. A zero or negative limit means no limit, and a single
  // selection lists even a file above the size limit. Empty or missing files are listed with
  // length 0. A name that is not UTF-8 is dropped while the rest stay.
  const struct {
    const char* name;
    bool multi;
    int limit;
    DesktopCode code;
    std::vector<std::string> chosen;
    const char* answer;
  } cases[] = {
      {"two files in the order chosen", true, 0, DesktopCode::Ok, {m_other, m_small},
       "open_files: other.bin(5) small.txt(3)"},
      {"one file of a multiple selection", true, 0, DesktopCode::Ok, {m_small}, "open_files: small.txt(3)"},
      {"cancel", true, 0, DesktopCode::None, {}, "none"},
      {"no display", true, 0, DesktopCode::NoDisplay, {}, "none"},
      {"a failed dialog", false, 0, DesktopCode::Failed, {}, "none"},
      {"limit 2, the first too large", true, 2, DesktopCode::Ok, {m_huge, m_small, m_other, m_third, m_empty},
       "open_files: small.txt(3) other.bin(5)"},
      {"a negative limit is no limit", true, -1, DesktopCode::Ok, {m_small, m_other, m_third},
       "open_files: small.txt(3) other.bin(5) third.md(1)"},
      {"only files too large", true, 0, DesktopCode::Ok, {m_huge}, "none"},
      {"a single selection takes a file too large", false, 1, DesktopCode::Ok, {m_huge},
       "open_files: huge.iso(21474836481)"},
      {"an empty and a missing file are listed", true, 0, DesktopCode::Ok, {m_empty, m_dir.file("gone")},
       "open_files: empty(0) gone(0)"},
      {"a name that is not UTF-8 is left out", true, 0, DesktopCode::Ok, {m_dir.file("bad\xff"), m_small},
       "open_files: small.txt(3)"},
      {"names that do not fit the result buffer", true, 0, DesktopCode::Ok, tooMany, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.set(c.multi, c.limit);
    m_desktop->result = {c.code, c.code == DesktopCode::Ok ? "" : "scripted"};
    m_desktop->answer = c.chosen;
    host.open();
    EXPECT_EQ(Answers(host), c.answer);
    // The dialog's multi-select flag follows m_allowMultiSelect in every case, including those
    // that answer nothing.
    EXPECT_EQ(m_desktop->asked.multiSelect, c.multi);
  }
}

TEST_F(SelectionCommands, OpenFilesAnswerIsExactAndTheDialogGetsTheHostState) {
  Host host;
  host.setDialogState(BuildFileFilter(L"jpg,png"), L"/start/here");
  m_desktop->answer = {m_small};
  host.open();
  // The event is compared as serialized text, key order and trailing newline included, so any
  // change to a field or its format fails the test.
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(WriteJson(host.sent[0]),
            R"({"files":[{"ext":".txt","lenLoc":3,"lenSvr":0,"md5":"","nameLoc":"small.txt","pathLoc":")" +
                m_small + R"(","sizeLoc":"3 bytes"}],"name":"open_files"})" + "\n");
  const auto& asked = m_desktop->asked;
  // The wide initial folder reaches the dialog as narrow text, and the built filter list becomes
  // one preselected entry that matches by extension, ignoring case.
  EXPECT_EQ(asked.initialDir, "/start/here");
  EXPECT_EQ(asked.filterIndex, 0u);
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].description, "jpg,png");
  EXPECT_TRUE(asked.filters[0].matches("A.PNG"));
  EXPECT_FALSE(asked.filters[0].matches("a.txt"));
}

TEST_F(SelectionCommands, OpenFoldersAnswersTheScanOfTheChosenFolder) {
  // A chosen folder with no local path still answers, with an empty name and zero counts; a path
  // that is not UTF-8 answers nothing.
  const struct {
    const char* name;
    DesktopCode code;
    std::string folder;
    const char* answer;  // "name fdName filesCount foldersCount", or "none"
  } cases[] = {
      {"a folder", DesktopCode::Ok, m_dir.file("folder"), "open_folders folder 1 1"},
      {"cancel", DesktopCode::None, "", "none"},
      {"no display", DesktopCode::NoDisplay, "", "none"},
      {"a choice without a local path", DesktopCode::Ok, "", "open_folders  0 0"},
      {"a path that is not UTF-8", DesktopCode::Ok, m_dir.file("f\xfe"), "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.set(true, 1);
    m_desktop->result = {c.code, ""};
    m_desktop->folder = c.folder;
    host.openFolder();
    std::string answer = "none";
    if (!host.sent.empty()) {
      const Json::Value& e = host.sent[0];
      answer = e["name"].asString() + " " + e["fdName"].asString() + " " + e["filesCount"].asString() + " " +
               e["foldersCount"].asString();
    }
    EXPECT_EQ(answer, c.answer);
    // A folder choice yields at most one event, and every case calls the dialog with the same
    // fixed title.
    EXPECT_LE(host.sent.size(), 1u);
    EXPECT_EQ(m_desktop->askedTitle, "选择文件夹");
  }
}

TEST_F(SelectionCommands, PasteListsTheFilesOfTheClipboard) {
  // Folders in the clipboard list, the root included, are skipped rather than scanned, and so is
  // the file above the size limit. Unlike openFiles, no count limit applies, and a non-UTF-8 name
  // drops only itself.
  const struct {
    const char* name;
    DesktopCode code;
    std::vector<std::string> listed;
    const char* answer;
  } cases[] = {
      {"two folders and a file", DesktopCode::Ok, {m_dir.file("folder"), m_small, m_dir.file("folder/inner")},
       "open_files: small.txt(3)"},
      {"folders only", DesktopCode::Ok, {m_dir.file("folder"), m_dir.path()}, "none"},
      {"the root folder", DesktopCode::Ok, {"/", m_other}, "open_files: other.bin(5)"},
      {"a file too large", DesktopCode::Ok, {m_huge, m_third}, "open_files: third.md(1)"},
      {"no count limit", DesktopCode::Ok, {m_small, m_other, m_third}, "open_files: small.txt(3) other.bin(5) third.md(1)"},
      {"an empty list", DesktopCode::Ok, {}, "none"},
      {"no file list", DesktopCode::None, {}, "none"},
      {"no display", DesktopCode::NoDisplay, {}, "none"},
      {"a name that is not UTF-8", DesktopCode::Ok, {m_dir.file("\xc3"), m_small}, "open_files: small.txt(3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.set(true, 1);  // the limit is the dialog's only
    m_desktop->result = {c.code, ""};
    m_desktop->answer = c.listed;
    host.paste();
    EXPECT_EQ(Answers(host), c.answer);
  }
}

// With no dialogs or clipboard installed and neither display variable set, the default desktop
// reports NoDisplay. The three commands must then send nothing and all return within five seconds.
TEST(SelectionCommandsWithoutDisplay, AnswerNothingAndReturnAtOnce) {
  platform::SetDialogs(nullptr);
  platform::SetClipboard(nullptr);
  // unsetenv changes the environment for the rest of the process.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::vector<std::string> paths;
  EXPECT_EQ(platform::CurrentDialogs().openFiles({}, paths).code, DesktopCode::NoDisplay);
  EXPECT_EQ(platform::CurrentClipboard().readFileList(paths).code, DesktopCode::NoDisplay);
  const auto start = std::chrono::steady_clock::now();
  Host host;
  host.open();
  host.openFolder();
  host.paste();
  EXPECT_TRUE(host.sent.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The "x-special/gnome-copied-files" form skips its first line ("copy" or "cut"), and
// text/uri-list drops comment lines and CR line ends. Only file URIs with no host or "localhost"
// are kept, and percent escapes decode byte by byte even when the result is not UTF-8. An unknown
// form yields no paths.
TEST(ClipboardFileList, ReadsBothFormsOfLocalFiles) {
  const struct { const char* name; const char* form; std::string text; std::vector<std::string> paths; } cases[] = {
      {"GNOME copy", "x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/dir",
       {"/tmp/a b.txt", "/tmp/dir"}},
      {"GNOME cut with a line end", "x-special/gnome-copied-files", "cut\nfile:///x\n", {"/x"}},
      {"URI list with CRLF and a comment", "text/uri-list",
       "# from a file manager\r\nfile:///tmp/%E5%9B%BE.png\r\nfile://localhost/etc/hosts\r\n",
       {"/tmp/\xe5\x9b\xbe.png", "/etc/hosts"}},
      {"other machines and schemes are left out", "text/uri-list",
       "file://otherhost/x\nhttp://example.com/y\n/z\nfile:///ok\n", {"/ok"}},
      {"bytes that are not UTF-8 pass through", "text/uri-list", "file:///bad%FF", {"/bad\xff"}},
      {"an unknown form", "text/plain", "file:///x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::FileListFromClipboardText(c.form, c.text), c.paths);
  }
}

}  // namespace
