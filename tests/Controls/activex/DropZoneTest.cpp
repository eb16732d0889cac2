// The drop-zone control in a window on a private X server (Xvfb), as a
// page's container shows it: its drop target, registered for its window,
// gets the drags that the desktop's drag loop hands it, and its drops reach
// the page's function as "open_folders" and "open_files" events.
#include <gtest/gtest.h>

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/DragDrop.h"
#include "platform/desktop/DropWindow.h"
#include "tests/Controls/activex/ControlHarness.h"
#include "tests/desktop/DesktopSession.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"

// Under LeakSanitizer: the font configuration that drawing the hint loads
// is the font library's for the life of the process, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

DesktopSession* g_session = nullptr;
TempDir* g_home = nullptr;

class DropZoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_session = new DesktopSession();
    g_home = new TempDir();
    if (g_session->display().empty()) return;
    for (const auto& [name, value] : g_session->environment(g_home->path())) setenv(name.c_str(), value.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete g_session;
    delete g_home;
  }

  void SetUp() override {
    if (g_session->display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    m_host = platform::HostWindow::Create("page", 400, 300);
    ASSERT_TRUE(m_host);
    showZone();
  }

  // A zone in the page's window, its drop target as the drag loop holds it,
  // and a page function assigned to it.
  void showZone() {
    HRESULT hr;
    m_zone = static_cast<IDropZone*>(ControlLibrary::instance().create(CLSID_DropZone, IID_IDropZone, &hr));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, m_zone->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&m_window)));
    const RECT position = {20, 20, 320, 220};
    ASSERT_EQ(S_OK, m_window->CreateControlWindow(static_cast<HWND>(m_host->handle()), &position, &m_hwnd));
    platform::PumpDesktopEvents();
    m_target = com::RegisteredDropTarget(m_hwnd);
    ASSERT_TRUE(m_target);
    if (m_page) m_page->Release();
    m_page = new PageFunction();
    ASSERT_EQ(S_OK, PutCallback(m_zone, m_page));
  }

  void TearDown() override {
    if (m_target) m_target->Release();
    if (m_window) m_window->Release();
    if (m_zone) m_zone->Release();
    if (m_page) m_page->Release();
    m_host.reset();
    if (g_session && !g_session->display().empty()) {
      platform::PumpDesktopEvents();
      EXPECT_EQ(S_OK, ControlLibrary::instance().DllCanUnloadNow());
      CoUninitialize();
    }
  }

  // One drop of these paths through the registered target; its result.
  HRESULT drop(const std::vector<std::string>& paths, bool offersFiles = true) {
    std::vector<std::u16string> list;
    for (const std::string& p : paths) list.push_back(com::Utf16FromUtf8(p));
    IDataObject* data = com::MakeFileDropData(offersFiles, list);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    m_target->DragEnter(data, MK_LBUTTON, {30, 30}, &effect);
    const HRESULT hr = m_target->Drop(data, 0, {30, 30}, &effect);
    data->Release();
    return hr;
  }

  std::vector<Json::Value> events() const {
    std::vector<Json::Value> out;
    for (const std::string& text : m_page->texts()) out.push_back(Parse(text));
    return out;
  }

  TempDir m_dir;
  std::unique_ptr<platform::HostWindow> m_host;
  IDropZone* m_zone = nullptr;
  IControlWindow* m_window = nullptr;
  HWND m_hwnd = nullptr;
  IDropTarget* m_target = nullptr;
  PageFunction* m_page = nullptr;
};

TEST_F(DropZoneTest, TheEffectFollowsTheKeysAndWhatTheSourceAllows) {
  const DWORD copy = DROPEFFECT_COPY, move = DROPEFFECT_MOVE, link = DROPEFFECT_LINK;
  const struct {
    const char* name;
    DWORD keys, allowed, effect;
  } cases[] = {
      {"Ctrl, copy or move", MK_CONTROL, copy | move, copy},
      {"Shift, copy or move", MK_SHIFT, copy | move, move},
      {"no key, copy or move", 0, copy | move, move},
      {"no key, copy only", 0, copy, copy},
      {"Ctrl, move only", MK_CONTROL, move, move},
      {"Shift, copy only", MK_SHIFT, copy, copy},
      {"Ctrl and Shift, copy or move", MK_CONTROL | MK_SHIFT, copy | move, copy},
      {"link only", 0, link, DROPEFFECT_NONE},
      {"Ctrl, link only", MK_CONTROL, link, DROPEFFECT_NONE},
  };
  for (bool files : {true, false}) {
    IDataObject* data = com::MakeFileDropData(files, {});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (files ? " (files)" : " (no file list)"));
      DWORD effect = c.allowed;
      EXPECT_EQ(S_OK, m_target->DragEnter(data, c.keys | MK_LBUTTON, {5, 5}, &effect));
      EXPECT_EQ(files ? c.effect : DROPEFFECT_NONE, effect);
      effect = c.allowed;
      EXPECT_EQ(S_OK, m_target->DragOver(c.keys | MK_LBUTTON, {6, 6}, &effect));
      EXPECT_EQ(files ? c.effect : DROPEFFECT_NONE, effect);
      EXPECT_EQ(S_OK, m_target->DragLeave());
    }
    data->Release();
  }
  EXPECT_EQ(S_FALSE, drop({m_dir.write("a.txt", "a")}, false));
  EXPECT_TRUE(m_page->texts().empty());
}

TEST_F(DropZoneTest, FoldersAreReportedFirstThenTheFilesInOneEvent) {
  const std::string a = m_dir.path() + "/a";
  const std::string b = m_dir.path() + "/b";
  std::filesystem::create_directories(a + "/sub");
  std::filesystem::create_directories(b);
  m_dir.write("a/one.txt", "1");
  m_dir.write("a/sub/two.txt", "22");
  m_dir.write("b/three.txt", "333");
  const std::string x = m_dir.write("x.txt", "x");
  const std::string y = m_dir.write("y.txt", "yy");
  // A name far longer than the shell's 260 characters is listed whole.
  const std::string z = m_dir.write(std::string(250, 'z') + ".txt", "zzz");
  const std::string longer = m_dir.path() + "/" + std::string(200, 'd');
  std::filesystem::create_directories(longer);
  const std::string w = longer + "/" + std::string(200, 'w') + ".txt";
  std::filesystem::copy_file(x, w);

  ASSERT_EQ(S_OK, drop({a, x, b, y, "/", z, w}));
  const auto got = events();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("open_folders", got[0]["name"].asString());
  EXPECT_EQ("open_folders", got[1]["name"].asString());
  EXPECT_EQ("open_files", got[2]["name"].asString());
  EXPECT_EQ(2u, got[0]["files"].size()) << JsonOf(got[0]);
  EXPECT_EQ(1u, got[1]["files"].size()) << JsonOf(got[1]);
  const Json::Value& files = got[2]["files"];
  ASSERT_EQ(4u, files.size());
  EXPECT_EQ(x, files[0]["pathLoc"].asString());
  EXPECT_EQ(y, files[1]["pathLoc"].asString());
  EXPECT_EQ(z, files[2]["pathLoc"].asString());
  EXPECT_EQ(w, files[3]["pathLoc"].asString());
  EXPECT_EQ(3, files[2]["lenLoc"].asInt());
  for (const auto& m : m_page->calls()) EXPECT_EQ(std::this_thread::get_id(), m.thread);
}

TEST_F(DropZoneTest, RootsAloneSendNothingAndHugeFilesAreListed) {
  // The root however a drag names it: GLib makes "/.." of file:///.. .
  // The temporary folder's top-level folder, such as "/tmp".
  const std::string top = "/" + std::next(std::filesystem::path(m_dir.path()).begin())->string();
  for (const std::string& root : std::vector<std::string>{"/", "//", "/..", "/../..", "/./", "/.", top + "/..", top + "/../", top + "/./.."}) {
    SCOPED_TRACE(root);
    ASSERT_EQ(S_OK, drop({root}));
    EXPECT_TRUE(m_page->texts().empty());
  }

  // Above the fixed maximum of 21474836480 bytes: a drop lists it all the same.
  const std::string huge = m_dir.file("huge.bin");
  { std::ofstream(huge).put('\0'); }
  std::filesystem::resize_file(huge, 21474836480LL + 1);
  ASSERT_EQ(S_OK, drop({huge}));
  const auto got = events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(21474836481LL, got[0]["files"][0]["lenLoc"].asInt64());
}

TEST_F(DropZoneTest, WithoutAFunctionDropsAreReadAndDropped) {
  ASSERT_EQ(S_OK, PutCallback(m_zone, nullptr));
  EXPECT_EQ(S_OK, drop({m_dir.write("a.txt", "a")}));
  EXPECT_TRUE(m_page->texts().empty());
  EXPECT_EQ(1u, m_page->refs());
}

// A page may release the zone from inside a drop's event: the zone lives
// on to the end of the drop and until the drag loop lets go of its target,
// and goes then, with its window.
TEST_F(DropZoneTest, APageMayReleaseTheZoneFromInsideADropsEvent) {
  const std::string a = m_dir.path() + "/a";
  const std::string b = m_dir.path() + "/b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  m_dir.write("a/one.txt", "1");
  const std::string x = m_dir.write("x.txt", "x");
  const struct {
    const char* name;
    std::vector<std::string> paths;
    size_t events;
  } cases[] = {
      {"two folders and a file, released at the first folder's event", {a, b, x}, 3},
      {"one file, released at its event", {x}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!m_zone) showZone();
    m_page->onCall([this](const std::string&) {
      if (!m_zone) return;
      m_window->Release();
      m_window = nullptr;
      m_zone->Release();  // the page's last reference
      m_zone = nullptr;
    });
    ASSERT_EQ(S_OK, drop(c.paths));
    EXPECT_EQ(c.events, events().size());
    EXPECT_EQ(nullptr, m_zone);
    m_target->Release();
    m_target = nullptr;
    EXPECT_EQ(nullptr, com::RegisteredDropTarget(m_hwnd));
    EXPECT_EQ(S_OK, ControlLibrary::instance().DllCanUnloadNow());
  }
}

TEST_F(DropZoneTest, TheWindowsDestructionRevokesItsTarget) {
  m_target->Release();
  m_target = nullptr;
  ASSERT_EQ(S_OK, m_window->DestroyControlWindow());
  EXPECT_EQ(nullptr, com::RegisteredDropTarget(m_hwnd));
  // A new window registers anew; the container's window going takes the
  // control's window, and its target, with it.
  const RECT position = {0, 0, 100, 100};
  HWND again = nullptr;
  ASSERT_EQ(S_OK, m_window->CreateControlWindow(static_cast<HWND>(m_host->handle()), &position, &again));
  IDropTarget* target = com::RegisteredDropTarget(again);
  ASSERT_TRUE(target);
  target->Release();
  m_host.reset();
  EXPECT_EQ(nullptr, com::RegisteredDropTarget(again));
}

// A real drag: a file manager's window (tests/Controls/activex/DragSource.cpp)
// offers a file and a folder, and the pointer (xdotool) drags them onto the
// zone; the desktop's drag loop hands them to the zone's drop target.
TEST_F(DropZoneTest, ADragFromAnotherProgramGivesTheDropsEvents) {
  if (!HasProgram("xdotool")) GTEST_SKIP() << "no xdotool";
  const std::string file = m_dir.write("dragged file.txt", "12345");
  const std::string folder = m_dir.path() + "/a folder";
  std::filesystem::create_directories(folder);
  m_dir.write("a folder/inside.txt", "1");
  const auto env = g_session->environment(g_home->path());

  ChildProcess::Options options = DesktopTool(true);
  ChildProcess source({SKYHAUL_DRAG_SOURCE_PATH, "500", "40", file, folder}, env, options);
  ASSERT_EQ("ready\n", source.readOutput(std::chrono::seconds(10), true));
  int x = 0, y = 0;
  platform::PumpDesktopEvents();
  m_host->screenOrigin(x, y);
  const std::string overX = std::to_string(x + 150), overY = std::to_string(y + 100);
  const std::string nearX = std::to_string(x + 160), nearY = std::to_string(y + 110);

  std::atomic<bool> moved{false};
  std::thread pointer([&] {
    int status = 0;
    RunTool({"xdotool", "mousemove", "--sync", "560", "100", "mousedown", "1", "sleep", "0.3", "mousemove", "570",
             "110", "sleep", "0.3", "mousemove", overX, overY, "sleep", "0.5", "mousemove", nearX, nearY, "sleep",
             "0.5", "mouseup", "1"},
            env, status);
    moved = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && (!moved || m_page->texts().size() < 2)) {
    platform::PumpDesktopEvents();
    com::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pointer.join();
  const auto got = events();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("open_folders", got[0]["name"].asString());
  EXPECT_EQ(1u, got[0]["files"].size()) << JsonOf(got[0]);
  EXPECT_EQ("open_files", got[1]["name"].asString());
  EXPECT_EQ(file, got[1]["files"][0]["pathLoc"].asString());
  EXPECT_EQ(5, got[1]["files"][0]["lenLoc"].asInt());
  EXPECT_TRUE(std::filesystem::exists(file)) << "the source keeps its files";
}

}  // namespace
