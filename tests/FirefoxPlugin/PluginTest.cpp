// npSkyhaul2 as a browser sees it: the harness opens the built library and
// plays the browser with its own table (tests/FirefoxPlugin/BrowserHarness.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "foundation/Digest.h"
#include "tests/FirefoxPlugin/BrowserHarness.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

using namespace std::chrono_literals;

// Opens the built library once per process, on first use; every fixture copies these exports and
// the library is never closed. A missing library or export fails the test through
// OpenPluginLibrary.
PluginExports& Library() {
  static PluginExports exports = OpenPluginLibrary(NPSKYHAUL2_PATH);
  return exports;
}

// The path goes through JsonOf, so quotes and backslashes in it are escaped as JSON string text.
std::string AddFile(const std::string& path) {
  return R"({"name":"add_file","pathLoc":)" + JsonOf(Json::Value(path)) + "}";
}

// What fn writes on file descriptor 1.
std::string CaptureStandardOutput(const std::function<void()>& fn) {
  // Flushes first so stdio text buffered before the capture is not written into the pipe.
  fflush(stdout);
  int pipeEnds[2];
  // Without a pipe, fn is not run at all and the marker text is returned instead.
  if (pipe(pipeEnds) != 0) return "<no pipe>";
  // Keeps a duplicate of the real standard output so it can be put back on descriptor 1
  // afterwards.
  const int saved = dup(1);
  dup2(pipeEnds[1], 1);
  // Only descriptor 1 now holds the write end, so once it is restored below no descriptor refers
  // to it and reading reaches end of file.
  close(pipeEnds[1]);
  fn();
  // Flushes again so whatever fn printed through stdio reaches the pipe before descriptor 1 is
  // switched back.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Non-blocking, so a read on an empty pipe returns at once instead of waiting.
  fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  std::string out;
  char buf[4096];
  // The loop stops on end of file (0) or on an error such as an empty non-blocking pipe (-1).
  for (ssize_t n; (n = read(pipeEnds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(pipeEnds[0]);
  return out;
}

// Each test gets a fresh Browser and initializes the plug-in with its table; TearDown destroys
// what is left, shuts the plug-in down and checks that every reference it took was given back.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_lib = Library();
    ASSERT_NE(nullptr, m_lib.initialize);
    // The full table size; initialize with a table too short for the plug-in's slots answers
    // NPERR_INVALID_FUNCTABLE_ERROR, as the exports test shows.
    m_funcs.size = sizeof m_funcs;
    ASSERT_EQ(NPERR_NO_ERROR, m_lib.initialize(&m_browser.table(), &m_funcs));
  }

  void TearDown() override {
    // With no library opened there is nothing to shut down.
    if (!m_lib.shutdown) return;
    // Instances a test already destroyed are skipped, since destroy frees the NPP and it is no
    // longer live.
    for (NPP instance : m_instances) {
      if (m_browser.isLive(instance)) m_browser.destroy(m_funcs, instance);
    }
    EXPECT_EQ(NPERR_NO_ERROR, m_lib.shutdown());
    // Calls queued up to and during shutdown are run here, so any asked for with a destroyed
    // instance is counted by the next check.
    m_browser.runUntilIdle();
    EXPECT_EQ(0, m_browser.callsForDeadInstances()) << "a call was asked for with a destroyed instance";
    // All that is left are the harness's own objects, each with its one
    // reference: the plug-in released all it took.
    EXPECT_EQ(1u, m_browser.windowObject()->referenceCount);
    EXPECT_EQ(1u, m_browser.documentObject()->referenceCount);
    // Window and document plus one object per page function made through this fixture's
    // pageFunction, which is why tests must make page functions through it.
    EXPECT_EQ(2 + m_functions, m_browser.liveObjects());
  }

  // Every instance is recorded, so TearDown destroys those a test leaves live.
  NPP newInstance() {
    NPP instance = m_browser.newInstance(m_funcs);
    EXPECT_NE(nullptr, instance);
    m_instances.push_back(instance);
    return instance;
  }

  // Counts the page function for TearDown's expected number of live objects before handing out the
  // browser's new one.
  PageFunction& pageFunction() {
    ++m_functions;
    return m_browser.pageFunction();
  }

  // Runs the queued calls until the page function has a text containing
  // part, or the time is up.
  bool deliverUntil(PageFunction& f, const std::string& part, std::chrono::seconds timeout = 30s) {
    // Every recorded text is searched each round, so an answer delivered in an earlier round also
    // satisfies the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Oldest first: the order in which the plug-in asked for the calls.
      m_browser.runQueued();
      for (const auto& t : f.texts) {
        if (t.find(part) != std::string::npos) return true;
      }
      // The deadline is checked only after a round, so at least one round runs whatever the
      // timeout.
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The pause lets the plug-in's own threads queue more calls before the next round.
      std::this_thread::sleep_for(5ms);
    }
  }

  Browser m_browser;
  PluginExports m_lib;
  NPPluginFuncs m_funcs{};
  std::vector<NPP> m_instances;
  int m_functions = 0;
  TempDir m_dir;
};

// Checks the library exports against bad tables and answers before any instance exists.
TEST_F(PluginTest, ExportsAnswerWithTheirCodes) {
  NPPluginFuncs funcs{};
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, m_lib.getEntryPoints(nullptr));
  // Eight bytes cannot hold the entry slots, so the table is refused and newp is left null.
  funcs.size = 8;  // too short for the slots the plug-in writes
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, m_lib.getEntryPoints(&funcs));
  EXPECT_EQ(nullptr, reinterpret_cast<void*>(funcs.newp));
  funcs.size = sizeof funcs;
  // A non-null value, to show that a successful getEntryPoints clears it.
  funcs.javaClass = &funcs;
  ASSERT_EQ(NPERR_NO_ERROR, m_lib.getEntryPoints(&funcs));
  EXPECT_EQ(27, funcs.version);
  EXPECT_EQ(sizeof funcs, funcs.size) << "the size stays as the browser wrote it";
  EXPECT_EQ(nullptr, funcs.javaClass);

  // Versions are 16-bit values with the major version in the high byte: 0x0100 is major 1, 0x001B
  // is 0.27.
  const struct {
    const char* name;
    uint16_t version;
    uint16_t size;
    bool pluginTable;
    NPError expected;
  } cases[] = {
      {"major version 1", 0x0100, sizeof(NPNetscapeFuncs), true, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"version 0.27", 0x001B, sizeof(NPNetscapeFuncs), true, NPERR_NO_ERROR},
      {"browser table too short to call through", 0x001B, 64, true, NPERR_INVALID_FUNCTABLE_ERROR},
      {"no plug-in table", 0x001B, sizeof(NPNetscapeFuncs), false, NPERR_INVALID_FUNCTABLE_ERROR},
  };
  // A null browser table is refused before any field of it is read.
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, m_lib.initialize(nullptr, &funcs));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so changing its version and size leaves the harness's own table as it is.
    NPNetscapeFuncs browser = m_browser.table();
    browser.version = c.version;
    browser.size = c.size;
    NPPluginFuncs plugin{};
    plugin.size = sizeof plugin;
    // With pluginTable false the plug-in table pointer is null.
    EXPECT_EQ(c.expected, m_lib.initialize(&browser, c.pluginTable ? &plugin : nullptr));
  }
  // The harness's table again, for the rest of the test.
  ASSERT_EQ(NPERR_NO_ERROR, m_lib.initialize(&m_browser.table(), &m_funcs));

  // The MIME type and its description, separated by "::".
  EXPECT_STREQ("application/npSkyhaul2::Skyhaul upload component", m_lib.getMimeDescription());
  const char* text = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, m_lib.getValue(nullptr, NPPVpluginNameString, &text));
  EXPECT_STREQ("npSkyhaul2", text);
  EXPECT_EQ(NPERR_NO_ERROR, m_lib.getValue(nullptr, NPPVpluginDescriptionString, &text));
  EXPECT_STREQ("Skyhaul upload component", text);
  // Any other variable is refused here with NPERR_INVALID_PARAM, while the instance's getvalue
  // refuses the same one with NPERR_GENERIC_ERROR.
  EXPECT_EQ(NPERR_INVALID_PARAM, m_lib.getValue(nullptr, static_cast<NPPVariable>(3), &text));
}

TEST_F(PluginTest, InstanceFunctionsAnswerWithTheirCodes) {
  NPP instance = newInstance();
  ASSERT_NE(nullptr, instance);
  // Both pointers null, so pdata holds no plug-in object.
  NPP_t bare{nullptr, nullptr};  // an instance without a plug-in object
  char type[] = "application/npSkyhaul2";
  NPWindow window{};
  NPStream stream{};
  uint16_t stype = 0;
  const char* text = nullptr;
  char data[100] = {};

  // Every instance entry refuses a null instance with the same code, write and writeready
  // included, whose int32 results are compared against it.
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.newp(type, nullptr, 1, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.destroy(nullptr, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.setwindow(nullptr, &window));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.getvalue(nullptr, NPPVpluginNameString, &text));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.setvalue(nullptr, NPNVWindowNPObject, nullptr));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.newstream(nullptr, type, &stream, 0, &stype));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.destroystream(nullptr, &stream, 0));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.writeready(nullptr, &stream));
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.write(nullptr, &stream, 0, 100, data));

  // A live instance still refuses a null window.
  EXPECT_EQ(NPERR_GENERIC_ERROR, m_funcs.setwindow(instance, nullptr));
  EXPECT_EQ(NPERR_GENERIC_ERROR, m_funcs.setwindow(&bare, &window));
  EXPECT_EQ(NPERR_GENERIC_ERROR, m_funcs.getvalue(&bare, NPPVpluginNameString, &text));
  // Destroying an instance without a plug-in object succeeds: there is nothing to free.
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.destroy(&bare, nullptr));

  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.getvalue(instance, NPPVpluginNameString, &text));
  EXPECT_STREQ("npSkyhaul2", text);
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.getvalue(instance, NPPVpluginDescriptionString, &text));
  EXPECT_STREQ("Skyhaul upload component", text);
  EXPECT_EQ(NPERR_GENERIC_ERROR, m_funcs.getvalue(instance, static_cast<NPPVariable>(3), &text));
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setvalue(instance, NPNVWindowNPObject, nullptr));
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.newstream(instance, type, &stream, 0, &stype));
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.destroystream(instance, &stream, 0));
  // writeready offers a fixed large count and write reports all 100 bytes as taken.
  EXPECT_EQ(268435455, m_funcs.writeready(instance, &stream));
  EXPECT_EQ(100, m_funcs.write(instance, &stream, 0, 100, data));
  // Events are not handled: the answer is 0.
  EXPECT_EQ(0, m_funcs.event(instance, nullptr));

}

// A loopback port that takes connections and never answers: a file sent
// to it in one request goes into the socket buffers in chunks, each
// reported, and then its thread waits for an answer that never comes.
class StalledServer {
 public:
  // Binds loopback port 0 so the kernel picks a free port, then reads it back with getsockname.
  // Connections are never accepted, so the kernel completes them in the backlog and nothing ever
  // reads or answers.
  StalledServer() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_fd, 4) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      // On failure the port stays 0; the descriptor, if one was made, is still closed by the
      // destructor.
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    m_port = ntohs(addr.sin_port);
  }
  ~StalledServer() {
    if (m_fd >= 0) close(m_fd);
  }
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// An aws cloud whose endpoint URL carries the given port, so every request goes to that loopback
// listener.
std::string InitFor(int port) {
  return R"({"name":"init","config":{"Cloud":{"name":"aws","bucket":"bk","region":"us-east-1","ak":"AKID",)"
         R"("sk":"secret","url":"http://bk.s3.us-east-1.localhost:)" +
         std::to_string(port) + R"("}}})";
}

// md5: the file's own, or the upload is refused before any request.
std::string PostFile(int id, const std::string& path, const std::string& md5) {
  // The id comes back in the plug-in's events for this upload; path is JSON-escaped as in AddFile.
  return R"({"name":"post_file","id":)" + std::to_string(id) + R"(,"lenSvr":0,"fields":{"md5":")" + md5 +
         R"("},"pathLoc":)" + JsonOf(Json::Value(path)) + "}";
}

// Waits until the plug-in has asked for at least n calls.
bool WaitForCalls(Browser& browser, size_t n, std::chrono::seconds timeout = 30s) {
  // Only counts what is queued; the calls stay queued for the test to run later.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (browser.queuedCalls() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(PluginTest, ScriptableObjectTakesOnlyItsTwoMembers) {
  const std::string path = m_dir.write("hello.txt", "hello");
  NPP instance = newInstance();
  NPObject* object = m_browser.scriptable(m_funcs, instance);
  ASSERT_NE(nullptr, object);
  // The same object comes back with one more reference, which is given back at once.
  NPObject* again = m_browser.scriptable(m_funcs, instance);
  EXPECT_EQ(object, again) << "one object per instance";
  m_browser.release(again);

  NPClass* c = object->_class;
  const auto id = [&](const char* name) { return m_browser.identifier(name); };
  NPVariant result;
  // Set to Void so a failing getProperty can be shown to leave it untouched.
  result.type = NPVariantType_Void;
  const std::string x = "x";
  const NPVariant text = StringVariant(x);
  EXPECT_TRUE(c->hasMethod(object, id("postMessage")));
  EXPECT_FALSE(c->hasMethod(object, id("recvMessage")));
  EXPECT_TRUE(c->hasProperty(object, id("recvMessage")));
  EXPECT_FALSE(c->hasProperty(object, id("postMessage")));
  EXPECT_FALSE(c->getProperty(object, id("recvMessage"), &result)) << "recvMessage can be written, not read";
  EXPECT_EQ(NPVariantType_Void, result.type);
  // Members other than postMessage and recvMessage are refused for call, write and removal.
  EXPECT_FALSE(c->invoke(object, id("sendMessage"), &text, 1, &result));
  EXPECT_FALSE(c->setProperty(object, id("onmessage"), &text));
  EXPECT_FALSE(c->removeProperty(object, id("recvMessage")));

  // Assigned twice: one reference, to the latest function.
  PageFunction& first = pageFunction();
  PageFunction& latest = pageFunction();
  EXPECT_TRUE(m_browser.setRecvMessage(object, first));
  // The harness's reference plus the plug-in's.
  EXPECT_EQ(2u, first.object->referenceCount);
  EXPECT_TRUE(m_browser.setRecvMessage(object, latest));
  // Assigning the latest function gave back the reference to the first.
  EXPECT_EQ(1u, first.object->referenceCount);
  EXPECT_EQ(2u, latest.object->referenceCount);

  // Values that are not objects are not taken as the page's function.
  NPVariant values[4];
  values[0].type = NPVariantType_Null;
  values[1].type = NPVariantType_Int32;
  values[1].value.intValue = 7;
  const std::string source = "function() {}";
  values[2] = StringVariant(source);
  values[3].type = NPVariantType_Object;
  values[3].value.objectValue = nullptr;
  for (const NPVariant& v : values) {
    // Each value is accepted (true), yet the latest function keeps its count of 2, so none of them
    // replaced it; a null object pointer counts as no object.
    SCOPED_TRACE(v.type);
    EXPECT_TRUE(m_browser.setRecvMessage(object, v));
    EXPECT_EQ(2u, latest.object->referenceCount);
  }

  // Arguments other than one string, and texts that are no command, run
  // nothing; the next command's answer is the first text to arrive.
  NPVariant number;
  number.type = NPVariantType_Int32;
  number.value.intValue = 5;
  NPVariant pageObject;
  pageObject.type = NPVariantType_Object;
  pageObject.value.objectValue = first.object;
  const std::string addFile = AddFile(path);
  const NPVariant command = StringVariant(addFile);
  // postMessage answers true even for wrong arguments; it just runs nothing.
  EXPECT_TRUE(m_browser.postMessage(object, nullptr, 0));
  EXPECT_TRUE(m_browser.postMessage(object, &number, 1));
  EXPECT_TRUE(m_browser.postMessage(object, &pageObject, 1));
  // Not JSON, an array, a name in the wrong case, a non-string name and the empty text.
  for (const char* noCommand : {"not json", "[1,2]", R"({"name":"ADD_FILE"})", R"({"name":5})", ""}) {
    EXPECT_TRUE(m_browser.postMessage(object, noCommand));
  }
  EXPECT_TRUE(m_browser.postMessage(object, &command, 1));
  // Answers arrive only through queued asynchronous calls, which run when the test runs them.
  EXPECT_TRUE(latest.texts.empty()) << "the answer comes after postMessage returned";
  ASSERT_TRUE(deliverUntil(latest, "open_files"));
  // One text: none of the rejected messages produced an answer.
  ASSERT_EQ(1u, latest.texts.size());
  // The answer's keys come in alphabetical order, the 5-byte file reports lenLoc 5 and sizeLoc "5
  // bytes", and the text ends with a newline.
  EXPECT_EQ(R"({"files":[{"ext":".txt","lenLoc":5,"lenSvr":0,"md5":"","nameLoc":"hello.txt","pathLoc":)" +
                JsonOf(Json::Value(path)) + R"(,"sizeLoc":"5 bytes"}],"name":"open_files"})" + "\n",
            latest.texts[0]);
  // The replaced function receives nothing.
  EXPECT_TRUE(first.texts.empty());
  m_browser.release(object);
}

TEST_F(PluginTest, OnlyTheDefaultCallWritesToStandardOutput) {
  // 3 << 20 is a 3 MiB file, so the check takes more than a trivial moment.
  const std::string path = m_dir.write("data.bin", TestBytes(3 << 20));
  NPVariant result;
  result.type = NPVariantType_Void;
  bool called = false;
  const std::string out = CaptureStandardOutput([&] {
    NPP instance = newInstance();
    NPObject* object = m_browser.scriptable(m_funcs, instance);
    PageFunction& f = pageFunction();
    m_browser.setRecvMessage(object, f);
    m_browser.postMessage(object, R"({"name":"init","config":{"CryptoType":"sha1"}})");
    m_browser.postMessage(object, "no command");
    m_browser.postMessage(object, AddFile(path));
    m_browser.postMessage(object, R"({"name":"check_file","id":3,"pathLoc":)" + JsonOf(Json::Value(path)) + "}");
    EXPECT_TRUE(deliverUntil(f, "md5_complete"));
    m_browser.postMessage(object, R"({"name":"stop_file","id":3})");
    // Called through the class directly, as a page calling the object itself would.
    called = object->_class->invokeDefault(object, nullptr, 0, &result);
    m_browser.release(object);
    // Destroyed inside the capture, so anything printed while the instance goes is caught as well.
    m_browser.destroy(m_funcs, instance);
  });
  EXPECT_EQ("ScriptablePluginObject default method called!\n", out);
  ASSERT_TRUE(called);
  ASSERT_EQ(NPVariantType_String, result.type);
  EXPECT_EQ("default method return val",
            std::string(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length));
  // "default method return val" is 25 bytes long, and the byte after it is the terminating NUL.
  EXPECT_EQ('\0', result.value.stringValue.UTF8Characters[25]);
  // The string was allocated by the plug-in, so it is given back through the browser's own release
  // function.
  m_browser.table().releasevariantvalue(&result);
}

// The plug-in applies every "init": a later CryptoType, or none, leaves the
// checksum that the configured provider names its objects by.
TEST_F(PluginTest, AProvidersOwnChecksumOutlivesALaterInit) {
  // Each round sets md5 with a provider, then sends a later init. upyun keeps a 32-digit digest
  // despite a later sha1, and qcloud a 40-digit one despite the earlier md5. With aws the later
  // crc choice holds and gives 8 upper-case hex digits.
  const std::string path = m_dir.write("hello.txt", "hello");
  NPP instance = newInstance();
  NPObject* object = m_browser.scriptable(m_funcs, instance);
  PageFunction& f = pageFunction();
  m_browser.setRecvMessage(object, f);
  const struct {
    const char* provider;
    const char* later;
    const char* digest;
  } cases[] = {
      {"upyun", R"({"name":"init","config":{"CryptoType":"sha1"}})", "5d41402abc4b2a76b9719d911017c592"},
      {"qcloud", R"({"name":"init","config":{"Debug":false}})", "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d"},
      // Another provider, and the page's choice is back.
      {"aws", R"({"name":"init","config":{"CryptoType":"crc"}})", "3610A686"},
  };
  // A new id per round, because f.texts keeps every earlier round's answers and the wait must
  // match only this round's.
  int id = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    ++id;
    m_browser.postMessage(object, std::string(R"({"name":"init","config":{"CryptoType":"md5","Cloud":{"name":")") +
                                      c.provider + R"("}}})");
    m_browser.postMessage(object, c.later);
    m_browser.postMessage(object, R"({"name":"check_file","id":)" + std::to_string(id) + R"(,"pathLoc":)" +
                                      JsonOf(Json::Value(path)) + "}");
    // The result carries the key "md5" whatever checksum was used.
    const std::string done = R"("id":)" + std::to_string(id) + R"(,"md5":")";
    ASSERT_TRUE(deliverUntil(f, done));
    for (const auto& text : f.texts) {
      // Every text with this id is checked, not only the first one found.
      if (text.find(done) != std::string::npos) EXPECT_NE(std::string::npos, text.find(done + c.digest + "\""));
    }
  }
  m_browser.release(object);
}

TEST_F(PluginTest, CommandPostedFromInsideTheCallbackCompletes) {
  const std::string a = m_dir.write("a.txt", "a");
  const std::string b = m_dir.write("b.txt", "bb");
  NPP instance = newInstance();
  NPObject* object = m_browser.scriptable(m_funcs, instance);
  PageFunction& f = pageFunction();
  // Runs during delivery of each text, after it is recorded, so a postMessage made here re-enters
  // the plug-in from inside its own callback.
  f.onCall = [&](const std::string&) {
    // Only on the first text, so the callback does not keep posting.
    if (f.texts.size() == 1) {
      EXPECT_TRUE(m_browser.postMessage(object, AddFile(b)));
    }
  };
  m_browser.setRecvMessage(object, f);
  m_browser.postMessage(object, AddFile(a));
  ASSERT_TRUE(deliverUntil(f, "b.txt", 10s));
  // Exactly two: the inner command answered once, and nothing else was sent.
  ASSERT_EQ(2u, f.texts.size());
  EXPECT_NE(std::string::npos, f.texts[0].find("a.txt"));
  EXPECT_NE(std::string::npos, f.texts[1].find("b.txt"));
  m_browser.release(object);
}

TEST_F(PluginTest, EachObjectActsOnItsOwnInstance) {
  const std::string path = m_dir.write("one.txt", "1");
  NPP a = newInstance();
  NPP b = newInstance();
  NPObject* objectA = m_browser.scriptable(m_funcs, a);
  NPObject* objectB = m_browser.scriptable(m_funcs, b);
  PageFunction& fa = pageFunction();
  PageFunction& fb = pageFunction();
  m_browser.setRecvMessage(objectA, fa);
  m_browser.setRecvMessage(objectB, fb);

  m_browser.postMessage(objectA, AddFile(path));
  ASSERT_TRUE(deliverUntil(fa, "one.txt"));
  m_browser.postMessage(objectB, AddFile(path));
  ASSERT_TRUE(deliverUntil(fb, "one.txt"));
  EXPECT_EQ(1u, fa.texts.size());
  EXPECT_EQ(1u, fb.texts.size());

  // B goes; the page still holds its object, which now has no members.
  m_browser.destroy(m_funcs, b);
  // Only the harness's reference is left on B's page function.
  EXPECT_EQ(1u, fb.object->referenceCount) << "B released the page's function";
  // The page's reference keeps the object alive, but with its instance gone it takes no member.
  EXPECT_FALSE(objectB->_class->hasMethod(objectB, m_browser.identifier("postMessage")));
  EXPECT_FALSE(m_browser.postMessage(objectB, AddFile(path)));
  EXPECT_FALSE(m_browser.setRecvMessage(objectB, fb));
  m_browser.release(objectB);

  m_browser.postMessage(objectA, AddFile(path));
  // Only A's second answer can arrive; B's function keeps its single text.
  m_browser.runUntilIdle();
  EXPECT_EQ(2u, fa.texts.size());
  EXPECT_EQ(1u, fb.texts.size());
  m_browser.release(objectA);
}

// Threads of this process now.
size_t ThreadCount() {
  size_t n = 0;
  // One entry per thread of the process; exists() is checked because a thread may end between the
  // listing and the check.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists();
  return n;
}

TEST_F(PluginTest, EventsInFlightWhenTheInstanceGoesAreDropped) {
  StalledServer server;
  // Counted before the instance exists, so the plug-in's upload threads show up as the difference.
  const size_t threadsBefore = ThreadCount();
  const std::string bytes = TestBytes(4 << 20);
  const std::string path = m_dir.write("big.bin", bytes);
  NPP instance = newInstance();
  NPObject* object = m_browser.scriptable(m_funcs, instance);
  PageFunction& f = pageFunction();
  m_browser.setRecvMessage(object, f);
  m_browser.postMessage(object, InitFor(server.port()));
  // The file's real MD5, since a wrong one is refused before any request is sent.
  m_browser.postMessage(object, PostFile(9, path, Md5Hex(bytes)));
  // Progress events are queued while the upload fills the socket buffers.
  ASSERT_TRUE(WaitForCalls(m_browser, 3));

  // Destroyed while the upload is stalled on the unanswering listener.
  m_browser.destroy(m_funcs, instance);
  // The upload still runs (stalled); what it raises now has nowhere to go.
  std::this_thread::sleep_for(100ms);
  // Newest first: at least the three calls waited for run, and each finds its instance gone.
  EXPECT_GE(m_browser.runQueued(true), 3u);
  EXPECT_TRUE(f.texts.empty());
  // The object of a destroyed instance refuses further commands.
  EXPECT_FALSE(m_browser.postMessage(object, AddFile(path)));
  m_browser.release(object);

  // Before the library may go, the stalled upload is stopped and waited
  // for (well before the bound), and its threads end.
  const auto start = std::chrono::steady_clock::now();
  // Shutdown has to stop the stalled upload and wait for it, within the bound checked next.
  EXPECT_EQ(NPERR_NO_ERROR, m_lib.shutdown());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Polls for up to five seconds while the upload's threads finish.
  while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(threadsBefore, ThreadCount());
  EXPECT_EQ(0u, m_browser.queuedCalls());
  // Initialized again so TearDown's shutdown and checks run against an initialized plug-in, as
  // after every other test.
  ASSERT_EQ(NPERR_NO_ERROR, m_lib.initialize(&m_browser.table(), &m_funcs));
}

TEST_F(PluginTest, InstanceDestroyedFromInsideTheCallback) {
  const std::string path = m_dir.write("x.txt", "x");
  NPP instance = newInstance();
  NPObject* object = m_browser.scriptable(m_funcs, instance);
  PageFunction& f = pageFunction();
  // The first answer destroys the instance while it is being delivered; isLive keeps any later
  // call from destroying it twice.
  f.onCall = [&](const std::string&) {
    if (m_browser.isLive(instance)) m_browser.destroy(m_funcs, instance);
  };
  m_browser.setRecvMessage(object, f);
  m_browser.postMessage(object, AddFile(path));
  m_browser.postMessage(object, AddFile(path));
  m_browser.runUntilIdle();
  // The second command's answer, delivered after the instance was gone, reached no one.
  EXPECT_EQ(1u, f.texts.size()) << "the second answer went with its instance";
  m_browser.release(object);
}

}  // namespace
