// Registration of the control library in the registry of this desktop (a
// temporary one): the keys and values that registration writes, per-user
// installation, what unregistration keeps, and how a host finds a class
// from its ProgID.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/com/Registry.h"
#include "tests/Controls/activex/ControlHarness.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using com::Hive;
using com::RegistryHive;

const std::string kClasses = "Software\\Classes\\";

std::string ModulePath() { return std::filesystem::canonical(SKYHAUL_CONTROL_PATH).string(); }

bool Value(Hive hive, const std::string& key, const std::string& name, std::string& value) {
  RegistryHive h(hive);
  return h.queryValue(kClasses + key, name, value);
}

bool Exists(Hive hive, const std::string& key) {
  RegistryHive h(hive);
  return h.keyExists(kClasses + key);
}

// What a host does with a ProgID: its CLSID, else its current version's.
std::string ClassOf(const std::string& progId) {
  std::string clsid, curVer;
  if (com::QueryClassesValue(progId + "\\CLSID", "", clsid)) return clsid;
  if (com::QueryClassesValue(progId + "\\CurVer", "", curVer) &&
      com::QueryClassesValue(curVer + "\\CLSID", "", clsid))
    return clsid;
  return "";
}

// A copy of the library in folder (made here), registered where it lies by
// an installer with args; the installer's HRESULT as it prints it.
std::string RegisterCopyIn(const std::string& folder, const std::vector<std::string>& args) {
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/" + std::filesystem::path(SKYHAUL_CONTROL_PATH).filename().string();
  std::filesystem::copy_file(SKYHAUL_CONTROL_PATH, copy, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> argv = {SKYHAUL_REGISTER_LIBRARY_PATH, copy};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess installer(argv, {}, {.pipeOutput = true});
  const std::string out = installer.readOutput(std::chrono::seconds(60));
  EXPECT_EQ(0, installer.wait(std::chrono::seconds(10)));
  return out.substr(0, out.find('\n'));
}

std::string Hex(HRESULT hr) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SKYHAUL_REGISTRY_ROOT", m_root.path().c_str(), 1); }
  void TearDown() override { unsetenv("SKYHAUL_REGISTRY_ROOT"); }

  ControlLibrary& lib = ControlLibrary::instance();
  TempDir m_root;
};

TEST_F(RegistrationTest, RegistrationWritesTheKeysAndValuesOfTheScripts) {
  ASSERT_EQ(S_OK, lib.DllRegisterServer());
  const std::string module = ModulePath();
  const std::string pb = "CLSID\\" + GuidToString(CLSID_PageBridge);
  const std::string dz = "CLSID\\" + GuidToString(CLSID_DropZone);
  const std::string lib1 = "TypeLib\\" + GuidToString(LIBID_TavrimoAppLib) + "\\1.0";
  const std::string appId = GuidToString(APPID_TavrimoApp);
  const std::string libId = GuidToString(LIBID_TavrimoAppLib);
  const std::string name = kLibraryName;
  const std::string pbProg = kPageBridgeProgId;
  const std::string dzProg = kDropZoneProgId;
  const std::string ps = GuidToString(IID_IPageBridge);  // the proxy/stub class
  const bool is64 = sizeof(void*) == 8;
  const struct {
    std::string key, name, value;
  } values[] = {
      {"AppID\\" + appId, "", name},
      {"AppID\\" + name + ".DLL", "AppID", appId},
      {pbProg + ".1", "", "PageBridge Class"},
      {pbProg + ".1\\CLSID", "", GuidToString(CLSID_PageBridge)},
      {pbProg, "", "PageBridge Class"},
      {pbProg + "\\CLSID", "", GuidToString(CLSID_PageBridge)},
      {pbProg + "\\CurVer", "", pbProg + ".1"},
      {pb, "", "PageBridge Class"},
      {pb + "\\ProgID", "", pbProg + ".1"},
      {pb + "\\VersionIndependentProgID", "", pbProg},
      {pb + "\\InprocServer32", "", module},
      {pb + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {pb + "\\TypeLib", "", libId},
      {dzProg + ".1", "", "DropZone Class"},
      {dzProg + ".1\\CLSID", "", GuidToString(CLSID_DropZone)},
      {dzProg, "", "DropZone Class"},
      {dzProg + "\\CurVer", "", dzProg + ".1"},
      {dz, "", "DropZone Class"},
      {dz + "\\ProgID", "", dzProg + ".1"},
      {dz + "\\VersionIndependentProgID", "", dzProg},
      {dz + "\\InprocServer32", "", module},
      {dz + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {dz + "\\ToolboxBitmap32", "", module + ", 104"},
      {dz + "\\MiscStatus", "", "0"},
      {dz + "\\MiscStatus\\1", "", "131473"},
      {dz + "\\TypeLib", "", libId},
      {dz + "\\Version", "", "1.0"},
      {lib1, "", "TavrimoApp 1.0 类型库"},
      {lib1 + (is64 ? "\\0\\win64" : "\\0\\win32"), "", module},
      {lib1 + "\\FLAGS", "", "0"},
      {lib1 + "\\HELPDIR", "", std::filesystem::path(module).parent_path().string()},
      {"Interface\\" + GuidToString(IID_IPageBridge), "", "IPageBridge"},
      {"Interface\\" + GuidToString(IID_IPageBridge) + "\\ProxyStubClsid32", "", ps},
      {"Interface\\" + GuidToString(IID_IDropZone), "", "IDropZone"},
      {"Interface\\" + GuidToString(IID_IDropZone) + "\\ProxyStubClsid32", "", ps},
      {"CLSID\\" + ps, "", "PSFactoryBuffer"},
      {"CLSID\\" + ps + "\\InprocServer32", "", module},
      {"CLSID\\" + ps + "\\InprocServer32", "ThreadingModel", "Both"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.key + " " + v.name);
    std::string got;
    ASSERT_TRUE(Value(Hive::Machine, v.key, v.name, got));
    EXPECT_EQ(v.value, got);
  }
  // Keys without values, and keys that must not be there.
  for (const std::string& key : {pb + "\\Programmable", dz + "\\Programmable", dz + "\\Control"}) {
    EXPECT_TRUE(Exists(Hive::Machine, key)) << key;
  }
  for (const std::string& key : {pb + "\\Control", pb + "\\MiscStatus", dzProg + "\\CLSID"}) {
    EXPECT_FALSE(Exists(Hive::Machine, key)) << key;
  }
  EXPECT_FALSE(Exists(Hive::User, "CLSID"));

  // A host finds the classes from their ProgIDs; the drop zone's only
  // through CurVer.
  EXPECT_EQ(GuidToString(CLSID_PageBridge), ClassOf(pbProg));
  EXPECT_EQ(GuidToString(CLSID_DropZone), ClassOf(dzProg));
  EXPECT_EQ(GuidToString(CLSID_PageBridge), ClassOf(pbProg + ".1"));
}

TEST_F(RegistrationTest, UnregistrationKeepsWhatNoRemoveKeepsAndWhatOthersAdded) {
  ASSERT_EQ(S_OK, lib.DllRegisterServer());
  {
    RegistryHive h(Hive::Machine);
    h.createKey(kClasses + "CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32");
    // A subkey of another program under one of ours keeps that key.
    h.createKey(kClasses + std::string(kPageBridgeProgId) + "\\Shell");
    ASSERT_TRUE(h.commit());
  }
  ASSERT_EQ(S_OK, lib.DllUnregisterServer());
  for (const char* kept : {"AppID", "CLSID", "TypeLib", "Interface",
                           "CLSID\\{00000000-0000-0000-0000-0000000000AA}\\InprocServer32"}) {
    EXPECT_TRUE(Exists(Hive::Machine, kept)) << kept;
  }
  EXPECT_TRUE(Exists(Hive::Machine, std::string(kPageBridgeProgId) + "\\Shell"));
  const std::string gone[] = {
      "AppID\\" + GuidToString(APPID_TavrimoApp),
      "AppID\\" + std::string(kLibraryName) + ".DLL",
      "CLSID\\" + GuidToString(CLSID_PageBridge),
      "CLSID\\" + GuidToString(CLSID_DropZone),
      "CLSID\\" + GuidToString(IID_IPageBridge),
      std::string(kPageBridgeProgId) + ".1",
      std::string(kDropZoneProgId),
      std::string(kDropZoneProgId) + ".1",
      "TypeLib\\" + GuidToString(LIBID_TavrimoAppLib),
      "Interface\\" + GuidToString(IID_IPageBridge),
      "Interface\\" + GuidToString(IID_IDropZone),
  };
  for (const std::string& key : gone) EXPECT_FALSE(Exists(Hive::Machine, key)) << key;
  std::string value;
  EXPECT_FALSE(Value(Hive::Machine, std::string(kPageBridgeProgId) + "\\CurVer", "", value));
}

TEST_F(RegistrationTest, RegisteringAgainMakesTheClassKeysAnew) {
  const std::string pb = kClasses + "CLSID\\" + GuidToString(CLSID_PageBridge);
  ASSERT_EQ(S_OK, lib.DllRegisterServer());
  {
    RegistryHive h(Hive::Machine);
    h.createKey(pb + "\\Stale");                   // under a ForceRemove key: removed first
    h.setValue(pb + "\\Programmable", "x", "y");   // a ForceRemove key of its own
    h.createKey(kClasses + "AppID\\Other");        // under NoRemove AppID: kept
    ASSERT_TRUE(h.commit());
  }
  ASSERT_EQ(S_OK, lib.DllRegisterServer());
  RegistryHive h(Hive::Machine);
  EXPECT_FALSE(h.keyExists(pb + "\\Stale"));
  std::string value;
  EXPECT_FALSE(h.queryValue(pb + "\\Programmable", "x", value));
  EXPECT_TRUE(h.keyExists(pb + "\\Programmable"));
  EXPECT_TRUE(h.keyExists(kClasses + "AppID\\Other"));
}

TEST_F(RegistrationTest, InstallForTheUserOnlyWhenTheWholeCommandLineSaysUser) {
  const std::string key = "CLSID\\" + GuidToString(CLSID_PageBridge);
  const struct {
    const char16_t* commandLine;
    Hive hive;
  } cases[] = {{u"user", Hive::User}, {u"USER", Hive::User}, {u"User", Hive::User},
               {u"users", Hive::Machine}, {u"user x", Hive::Machine}, {u"", Hive::Machine}, {nullptr, Hive::Machine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine ? com::Utf8FromUtf16(c.commandLine) : "(none)");
    ASSERT_EQ(S_OK, lib.DllInstall(1, c.commandLine));
    EXPECT_TRUE(Exists(c.hive, key));
    EXPECT_FALSE(Exists(c.hive == Hive::User ? Hive::Machine : Hive::User, key));
    ASSERT_EQ(S_OK, lib.DllInstall(0, c.commandLine));
    EXPECT_FALSE(Exists(c.hive, key));
  }
  // The per-user switch held for those installations only.
  ASSERT_EQ(S_OK, lib.DllRegisterServer());
  EXPECT_TRUE(Exists(Hive::Machine, key));
}

// What a hive file holds, as the test can tell it again: its bytes, or its
// kind when it is no regular file.
std::string Snapshot(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) return "(link to " + std::filesystem::read_symlink(path, ec).string() + ")";
  if (std::filesystem::is_fifo(path, ec)) return "(FIFO)";
  if (std::filesystem::is_directory(path, ec)) return "(folder)";
  return ReadFileBytes(path);
}

// call() on another thread, waited for at most a minute: a registry call
// blocked on a FIFO fails the test instead of hanging it, and is let go by
// opening the FIFO's other end.
template <typename F>
auto Bounded(F call, const std::string& fifo) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked on " << fifo;
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  return result.get();
}

// A hive file that cannot be read as a regular JSON file is left as it is:
// registration into that hive fails, and a ProgID is still found through
// the other hive, as when the file is not JSON.
TEST_F(RegistrationTest, AHiveThatCannotBeReadIsLeftAloneAndFailsRegistration) {
  enum Kind { NotJson, TooDeep, Fifo, Folder, Unopenable };
  const struct {
    const char* name;
    Hive hive;
    Kind kind;
  } cases[] = {
      {"machine: not JSON", Hive::Machine, NotJson},   {"user: not JSON", Hive::User, NotJson},
      {"machine: nested too deep", Hive::Machine, TooDeep}, {"user: nested too deep", Hive::User, TooDeep},
      {"machine: a FIFO", Hive::Machine, Fifo},        {"user: a FIFO", Hive::User, Fifo},
      {"machine: a folder", Hive::Machine, Folder},    {"user: a folder", Hive::User, Folder},
      // A file that exists but cannot be opened (here a link to itself) is
      // no hive never written: registration must not replace it.
      {"machine: cannot be opened", Hive::Machine, Unopenable}, {"user: cannot be opened", Hive::User, Unopenable},
  };
  const std::u16string user = u"user";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    setenv("SKYHAUL_REGISTRY_ROOT", root.path().c_str(), 1);
    const bool machine = c.hive == Hive::Machine;
    // The other hive holds the classes.
    ASSERT_EQ(S_OK, machine ? lib.DllInstall(1, user.c_str()) : lib.DllRegisterServer());
    const std::string file = root.file(machine ? "machine.json" : "user.json");
    switch (c.kind) {
      case NotJson:
        root.write(machine ? "machine.json" : "user.json", "{ not json");
        break;
      case TooDeep:
        root.write(machine ? "machine.json" : "user.json", std::string(1001, '[') + std::string(1001, ']'));
        break;
      case Fifo:
        ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
        break;
      case Folder:
        std::filesystem::create_directory(file);
        break;
      case Unopenable:
        std::filesystem::create_symlink(file, file);
        break;
    }
    const std::string before = Snapshot(file);
    const HRESULT hr = Bounded([&] { return machine ? lib.DllRegisterServer() : lib.DllInstall(1, user.c_str()); }, file);
    EXPECT_EQ(E_ACCESSDENIED, hr);
    EXPECT_EQ(before, Snapshot(file));
    EXPECT_EQ(GuidToString(CLSID_PageBridge), Bounded([] { return ClassOf(kPageBridgeProgId); }, file));
  }
  setenv("SKYHAUL_REGISTRY_ROOT", m_root.path().c_str(), 1);
}

}  // namespace

// The registry holds text: a library whose path is not UTF-8 cannot be
// written there so that a host finds it again, and its registration is
// refused, leaving the registry as it was. Any UTF-8 path is stored as it is.
TEST_F(RegistrationTest, ALibraryWhosePathIsNotUtf8IsNotRegistered) {
  TempDir libraries;
  const std::string key = "CLSID\\" + GuidToString(CLSID_PageBridge);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"DllRegisterServer", {"register"}},
      {"DllInstall for the user", {"install", "user"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)),
              RegisterCopyIn(libraries.path() + "/lib-\xff\xfe", c.args));
    for (Hive hive : {Hive::Machine, Hive::User}) {
      EXPECT_FALSE(Exists(hive, key));
      EXPECT_FALSE(Exists(hive, "AppID\\" + GuidToString(APPID_TavrimoApp)));
    }
  }

  const std::string folder = libraries.path() + "/上传 控件";
  ASSERT_EQ(Hex(S_OK), RegisterCopyIn(folder, {"register"}));
  std::string stored;
  ASSERT_TRUE(Value(Hive::Machine, key + "\\InprocServer32", "", stored));
  EXPECT_EQ(folder + "/" + std::filesystem::path(SKYHAUL_CONTROL_PATH).filename().string(), stored);
}
