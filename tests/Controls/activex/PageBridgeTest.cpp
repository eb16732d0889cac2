// The page-bridge control as a page drives it: created through the
// library's class factory, called by name through IDispatch, answering
// into a recording page function on the page's (the test's) thread.
#include <gtest/gtest.h>

#include <json/value.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/com/Apartment.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "tests/Controls/activex/ControlHarness.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

// Each test's thread opens an apartment and is the page's thread; objects made through bridge()
// and function() are collected in m_objects so that TearDown releases them before the unload
// check.
class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // Kept so tests can compare every recorded call's thread with the page's thread.
    m_page = std::this_thread::get_id();
  }
  void TearDown() override {
    // Every collected reference goes before DllCanUnloadNow, which answers S_FALSE while any
    // object of the library lives (see TheLibraryUnloadsOnlyWhenNoObjectLives).
    for (IUnknown* o : m_objects) o->Release();
    m_objects.clear();
    // Whatever the engine still runs is stopped and waited for here.
    EXPECT_EQ(S_OK, ControlLibrary::instance().DllCanUnloadNow());
    // Comes after the unload check, so the apartment is still open while the check handles what
    // worker threads queued for this thread.
    CoUninitialize();
  }

  // EXPECT rather than ASSERT: a failed creation marks the test and returns null, and only a
  // non-null object is collected for release.
  IDispatch* bridge() {
    HRESULT hr;
    auto* object = static_cast<IDispatch*>(ControlLibrary::instance().create(CLSID_PageBridge, IID_IDispatch, &hr));
    EXPECT_EQ(S_OK, hr);
    if (object) m_objects.push_back(object);
    return object;
  }
  PageFunction* function() {
    // Its one reference, the creator's, is the fixture's and is released in TearDown.
    auto* f = new PageFunction();
    m_objects.push_back(f);
    return f;
  }
  // {"name":NAME, ...more}
  static std::string Command(const std::string& name, const std::string& more = "") {
    // For example, Command("add_file", "\"pathLoc\":\"/t/a\"") gives
    // {"name":"add_file","pathLoc":"/t/a"}; with more empty it gives {"name":"add_file"}.
    return "{\"name\":\"" + name + "\"" + (more.empty() ? "" : "," + more) + "}";
  }
  // The path is written as a JSON value by JsonOf, so names with spaces or quotes reach the bridge
  // intact.
  std::string addFile(const std::string& path) { return Command("add_file", "\"pathLoc\":" + JsonOf(path)); }
  std::string checkFile(int id, const std::string& path) {
    return Command("check_file", "\"id\":" + std::to_string(id) + ",\"pathLoc\":" + JsonOf(path));
  }

  TempDir m_dir;
  std::thread::id m_page;
  std::vector<IUnknown*> m_objects;
};

// Names resolve without regard to case ("POSTMESSAGE" is 1, like "postMessage"); an unknown name
// gives DISPID_UNKNOWN with DISP_E_UNKNOWNNAME.
TEST_F(PageBridgeTest, NamesAndCallsFollowTheTypeLibrary) {
  IDispatch* b = bridge();
  const struct {
    const char16_t* name;
    DISPID id;
    HRESULT hr;
  } names[] = {
      {u"postMessage", 1, S_OK},      {u"POSTMESSAGE", 1, S_OK},         {u"FireRecvMessage", 2, S_OK},
      {u"Version", 3, S_OK},          {u"recvMessage", 4, S_OK},         {u"send", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME},
  };
  for (const auto& c : names) {
    HRESULT hr;
    EXPECT_EQ(c.id, IdOf(b, c.name, &hr));
    EXPECT_EQ(c.hr, hr);
  }

  // Shared by every case below; text owns its BSTR, which VariantClear frees once the loop is
  // over.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = com::BstrFromUtf8("{}");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 5;
  // A property put names its argument DISPID_PROPERTYPUT, so the put cases pass it with cNamedArgs
  // 1.
  DISPID put = DISPID_PROPERTYPUT;
  const struct {
    const char* name;
    DISPID id;
    IID riid;
    WORD flags;
    // Laid out as DISPPARAMS itself: arguments, named-argument ids, argument count, named count.
    DISPPARAMS params;
    HRESULT hr;
  } calls[] = {
      {"method as a property", 1, IID_NULL, DISPATCH_PROPERTYGET, {&text, nullptr, 1, 0}, DISP_E_MEMBERNOTFOUND},
      {"no argument", 1, IID_NULL, DISPATCH_METHOD, {nullptr, nullptr, 0, 0}, DISP_E_BADPARAMCOUNT},
      {"a number for a text", 1, IID_NULL, DISPATCH_METHOD, {&number, nullptr, 1, 0}, DISP_E_TYPEMISMATCH},
      {"unknown member", 99, IID_NULL, DISPATCH_METHOD, {&text, nullptr, 1, 0}, DISP_E_MEMBERNOTFOUND},
      {"interface given", 1, IID_IDispatch, DISPATCH_METHOD, {&text, nullptr, 1, 0}, DISP_E_UNKNOWNINTERFACE},
      {"Version set", 3, IID_NULL, DISPATCH_PROPERTYPUT, {&text, &put, 1, 1}, DISP_E_MEMBERNOTFOUND},
      {"recvMessage read", 4, IID_NULL, DISPATCH_PROPERTYGET, {nullptr, nullptr, 0, 0}, DISP_E_MEMBERNOTFOUND},
      {"recvMessage a text", 4, IID_NULL, DISPATCH_PROPERTYPUT, {&text, &put, 1, 1}, DISP_E_TYPEMISMATCH},
      {"postMessage", 1, IID_NULL, DISPATCH_METHOD, {&text, nullptr, 1, 0}, S_OK},
  };
  // Each case is copied because Invoke takes a non-const DISPPARAMS; the last one, a proper
  // postMessage, succeeds though no page function is set.
  for (auto c : calls) {
    SCOPED_TRACE(c.name);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(c.hr, b->Invoke(c.id, c.riid, LOCALE_USER_DEFAULT, c.flags, &c.params, &result, nullptr, nullptr));
    // Cleared on every case, so a call that did fill result leaks nothing.
    VariantClear(&result);
  }
  VariantClear(&text);
}

TEST_F(PageBridgeTest, MessagesThatRunNothingAnswerNothing) {
  IDispatch* b = bridge();
  PageFunction* f = function();
  ASSERT_EQ(S_OK, PutCallback(b, f));
  // Each of these is accepted with S_OK yet runs nothing: text that is not JSON, JSON that is no
  // object, a name that is no string, a name in the wrong case, an unknown name, and add_file
  // without pathLoc.
  for (const char* text : {"not json", "", "[1,2]", "\"add_file\"", "null", "{\"name\":5}", "{\"name\":[\"init\"]}",
                           "{\"name\":\"ADD_FILE\"}", "{\"name\":\"no_such\"}", "{\"name\":\"add_file\"}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(S_OK, CallMethod(b, u"postMessage", text));
  }
  // The condition never holds, so this pumps the full 50 ms and lets any queued answer arrive
  // before the check.
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(f->texts().empty());
}

TEST_F(PageBridgeTest, AnAnswerReachesThePageBeforePostMessageReturns) {
  IDispatch* b = bridge();
  PageFunction* f = function();
  ASSERT_EQ(S_OK, PutCallback(b, f));
  const std::string path = m_dir.write("a.txt", "hello");
  // A comment after the object is allowed.
  ASSERT_EQ(S_OK, CallMethod(b, u"postMessage", addFile(path) + " // from the page"));
  const auto calls = f->calls();  // no pumping: delivered synchronously
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(m_page, calls[0].thread);
  // rfind from position 0 returns 0 only when the answer starts with this prefix.
  EXPECT_EQ(0, calls[0].text.rfind("{\"files\":[{", 0)) << calls[0].text;
  EXPECT_EQ('\n', calls[0].text.back());
  EXPECT_EQ(5, Parse(calls[0].text)["files"][0]["lenLoc"].asInt());
  // The page's function is invoked as its default member, as a method, in the user's default
  // locale.
  EXPECT_EQ(DISPID_VALUE, f->lastId);
  EXPECT_EQ(LOCALE_USER_DEFAULT, f->lastLocale);
  EXPECT_EQ(DISPATCH_METHOD, f->lastFlags);
}

TEST_F(PageBridgeTest, TheCallbackPropertyHoldsOneReferenceAndNullStopsDelivery) {
  IDispatch* b = bridge();
  PageFunction* f = function();
  const std::string path = m_dir.write("a.txt", "x");

  // An answer produced while no function is set is not kept for later: the first step below sees
  // one answer, not two.
  ASSERT_EQ(S_OK, CallMethod(b, u"postMessage", addFile(path)));  // before the page set its function
  EXPECT_TRUE(f->texts().empty());

  const struct {
    const char* name;
    IDispatch* value;
    ULONG refs;
    size_t answers;  // after one more add_file
  } steps[] = {{"set", f, 2, 1}, {"set again", f, 2, 2}, {"cleared", nullptr, 1, 2}, {"set anew", f, 2, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(S_OK, PutCallback(b, s.value));
    EXPECT_EQ(s.refs, f->refs());
    ASSERT_EQ(S_OK, CallMethod(b, u"postMessage", addFile(path)));
    EXPECT_EQ(s.answers, f->texts().size());
  }
}

TEST_F(PageBridgeTest, VersionGivesANewTextEachTime) {
  IDispatch* b = bridge();
  BSTR first = nullptr, second = nullptr;
  ASSERT_EQ(S_OK, GetVersion(b, &first));
  ASSERT_EQ(S_OK, GetVersion(b, &second));
  ASSERT_TRUE(first && second);
  // Distinct pointers: each read allocates a new BSTR, so both must be freed.
  EXPECT_NE(first, second);
  EXPECT_EQ(kFileVersion, com::Utf8FromBstr(first));
  EXPECT_EQ("1,0,0,1", com::Utf8FromBstr(second));
  SysFreeString(first);
  SysFreeString(second);

  IPageBridge* direct = nullptr;
  ASSERT_EQ(S_OK, b->QueryInterface(IID_IPageBridge, reinterpret_cast<void**>(&direct)));
  // Through the direct interface a null out pointer is answered with S_OK.
  EXPECT_EQ(S_OK, direct->get_Version(nullptr));
  direct->Release();
}

TEST_F(PageBridgeTest, ObjectSafetyOffersUntrustedCallersOnly) {
  HRESULT hr;
  auto* bridgeSafety = static_cast<IObjectSafety*>(ControlLibrary::instance().create(CLSID_PageBridge, IID_IObjectSafety, &hr));
  ASSERT_EQ(S_OK, hr);
  m_objects.push_back(bridgeSafety);
  auto* zoneSafety = static_cast<IObjectSafety*>(ControlLibrary::instance().create(CLSID_DropZone, IID_IObjectSafety, &hr));
  ASSERT_EQ(S_OK, hr);
  m_objects.push_back(zoneSafety);

  for (IObjectSafety* safety : {bridgeSafety, zoneSafety}) {
    // Both start at 9 so the check proves the call writes them.
    DWORD supported = 9, enabled = 9;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(INTERFACESAFE_FOR_UNTRUSTED_CALLER, supported);
    EXPECT_EQ(0u, enabled);
    const struct {
      const char* name;
      IID iid;
      DWORD mask, enabled;
      HRESULT hr;
      DWORD after;
    } cases[] = {
        {"caller on", IID_IDispatch, 1, 1, S_OK, 1},
        {"data asked", IID_IDispatch, 2, 2, E_FAIL, 1},
        {"both asked", IID_IDispatch, 3, 3, E_FAIL, 1},
        {"caller off", IID_IDispatch, 1, 0, S_OK, 0},
        {"interface it lacks", IID_IDropTarget, 1, 1, E_NOINTERFACE, 0},
        {"nothing asked", IID_IUnknown, 0, 0, S_OK, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.hr, safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled));
      EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
      EXPECT_EQ(c.after, enabled);
    }
    // Asking about an interface the object lacks also writes 0 to supported.
    EXPECT_EQ(E_NOINTERFACE, safety->GetInterfaceSafetyOptions(IID_IDropTarget, &supported, &enabled));
    EXPECT_EQ(0u, supported);
    EXPECT_EQ(E_POINTER, safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled));
  }
}

TEST_F(PageBridgeTest, TheLibraryUnloadsOnlyWhenNoObjectLives) {
  ControlLibrary& lib = ControlLibrary::instance();
  EXPECT_EQ(S_OK, lib.DllCanUnloadNow());
  IDispatch* b = static_cast<IDispatch*>(lib.create(CLSID_PageBridge, IID_IDispatch));
  ASSERT_TRUE(b);
  EXPECT_EQ(S_FALSE, lib.DllCanUnloadNow());
  b->Release();
  EXPECT_EQ(S_OK, lib.DllCanUnloadNow());

  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, lib.DllGetClassObject(CLSID_DropZone, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  // The class object alone keeps the library loaded until released; a lock then holds it until
  // LockServer(0).
  EXPECT_EQ(S_FALSE, lib.DllCanUnloadNow());  // a held class object keeps it
  factory->LockServer(1);
  factory->Release();
  EXPECT_EQ(S_FALSE, lib.DllCanUnloadNow());
  factory->LockServer(0);
  EXPECT_EQ(S_OK, lib.DllCanUnloadNow());

  // Non-null beforehand, so the check shows a failed DllGetClassObject writes null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, lib.DllGetClassObject(IID_IDispatch, IID_IClassFactory, &none));
  EXPECT_EQ(nullptr, none);
}

TEST_F(PageBridgeTest, AnUnloadCheckStopsTheJobsOfAPageThatIsGone) {
  // Not collected in m_objects: it is released by hand below while its job still runs.
  IDispatch* b = static_cast<IDispatch*>(ControlLibrary::instance().create(CLSID_PageBridge, IID_IDispatch));
  ASSERT_TRUE(b);
  PageFunction* f = function();
  ASSERT_EQ(S_OK, PutCallback(b, f));
  // 64 MiB keeps the check running well past its first md5_process event.
  const std::string big = m_dir.write("big.bin", TestBytes(64 << 20));
  ASSERT_EQ(S_OK, CallMethod(b, u"postMessage", checkFile(3, big)));
  ASSERT_TRUE(PumpUntil([&] { return f->count("md5_process") >= 1; }));
  EXPECT_EQ(S_FALSE, ControlLibrary::instance().DllCanUnloadNow());  // the page is still there
  b->Release();
  // No page hears the job any more: the check stops it and waits for its
  // threads, handling what they queued for this thread meanwhile.
  EXPECT_EQ(S_OK, ControlLibrary::instance().DllCanUnloadNow());
  // The stopped job never reports completion to the page function it had.
  EXPECT_EQ(0u, f->count("md5_complete"));
}

TEST_F(PageBridgeTest, AggregationGivesTheInnerUnknownOnly) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, ControlLibrary::instance().DllGetClassObject(CLSID_PageBridge, IID_IClassFactory,
                                                               reinterpret_cast<void**>(&factory)));
  // The page function serves as the outer unknown.
  PageFunction* outer = function();
  void* object = nullptr;
  // With an outer object only IID_IUnknown may be asked for; any other interface fails with
  // CLASS_E_NOAGGREGATION.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IDispatch, &object));
  ASSERT_EQ(S_OK, factory->CreateInstance(outer, IID_IUnknown, &object));
  factory->Release();
  auto* inner = static_cast<IUnknown*>(object);
  IPageBridge* bridge = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IPageBridge, reinterpret_cast<void**>(&bridge)));
  // The fixture's reference plus the one the inner object's interface forwards to the outer
  // object.
  EXPECT_EQ(2u, outer->refs());  // the interface's reference counts on the outer object
  bridge->Release();
  EXPECT_EQ(1u, outer->refs());
  // Releases the inner object itself.
  inner->Release();
}

// Engine events come from worker threads; they reach the page's function
// on the page's thread only, in order, and the page may answer them with
// commands of its own from inside its function.
TEST_F(PageBridgeTest, EngineEventsArriveOnThePageThreadAndThePageMaySendFromItsFunction) {
  IDispatch* b = bridge();
  PageFunction* f = function();
  ASSERT_EQ(S_OK, PutCallback(b, f));
  // 12 MiB so that md5_process events come from the engine's workers before md5_complete.
  const std::string big = m_dir.write("big.bin", TestBytes(12 << 20));
  const std::string small = m_dir.write("small.txt", "abc");
  // Stops the chain: without it, the open_files of big would post big again on every answer.
  bool answered = false;
  f->onCall([&](const std::string& text) {
    const Json::Value event = Parse(text);
    // Re-entrant: a command sent while the page handles an engine event,
    // and another while it handles that command's own answer.
    if (event["name"].asString() == "md5_complete") {
      EXPECT_EQ(S_OK, CallMethod(b, u"postMessage", addFile(small)));
    }
    if (event["name"].asString() == "open_files" && !answered) {
      answered = true;
      EXPECT_EQ(S_OK, CallMethod(b, u"postMessage", addFile(big)));
    }
  });
  ASSERT_EQ(S_OK, CallMethod(b, u"postMessage", checkFile(7, big)));
  // Trace: md5_complete posts add_file(small), whose open_files arrives inside that call and posts
  // add_file(big), giving the second open_files; answered then ends it.
  ASSERT_TRUE(PumpUntil([&] { return f->count("open_files") == 2; }));

  const auto calls = f->calls();
  for (const auto& c : calls) EXPECT_EQ(m_page, c.thread) << c.text;
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(Parse(c.text)["name"].asString());
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ("md5_process", names.front());
  // Each call is recorded before the page's action runs, so nested answers follow the event that
  // caused them.
  const std::vector<std::string> tail(names.end() - 3, names.end());
  EXPECT_EQ((std::vector<std::string>{"md5_complete", "open_files", "open_files"}), tail);
  // An MD5 in hex is 32 characters.
  EXPECT_EQ(32u, Parse(calls[calls.size() - 3].text)["md5"].asString().size());
  EXPECT_EQ(small, Parse(calls[calls.size() - 2].text)["files"][0]["pathLoc"].asString());
  EXPECT_EQ(big, Parse(calls.back().text)["files"][0]["pathLoc"].asString());
}

TEST_F(PageBridgeTest, TheNewestControlTakesEngineEventsAndADestroyedOneReceivesNothing) {
  IDispatch* first = bridge();
  PageFunction* f1 = function();
  ASSERT_EQ(S_OK, PutCallback(first, f1));
  IDispatch* second = bridge();
  PageFunction* f2 = function();
  ASSERT_EQ(S_OK, PutCallback(second, f2));
  const std::string path = m_dir.write("a.bin", TestBytes(1 << 20));

  ASSERT_EQ(S_OK, CallMethod(first, u"postMessage", checkFile(1, path)));
  // The check is sent through the first control, yet its completion reaches the second control's
  // function: engine events go to the newest control.
  ASSERT_TRUE(PumpUntil([&] { return f2->count("md5_complete") == 1; }));
  EXPECT_TRUE(f1->texts().empty());

  // The sink names the second control; once it is gone, its page hears
  // nothing, and nothing is called through it.
  const std::string big = m_dir.write("big.bin", TestBytes(24 << 20));
  ASSERT_EQ(S_OK, CallMethod(second, u"postMessage", checkFile(2, big)));
  ASSERT_TRUE(PumpUntil([&] { return f2->count("md5_process") >= 1; }));
  // Taken out of m_objects so TearDown does not release it a second time.
  m_objects.erase(std::find(m_objects.begin(), m_objects.end(), second));
  second->Release();
  const size_t heard = f2->texts().size();
  // Pumps 300 ms for anything still queued from the running check.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(heard, f2->texts().size());
  EXPECT_TRUE(f1->texts().empty());
}

// A creation that fails leaves the engine's events with the control that
// had them: the live control still hears its check.
TEST_F(PageBridgeTest, AFailedCreationLeavesTheEventsWithTheLiveControl) {
  const std::string path = m_dir.write("a.bin", TestBytes(1 << 20));
  const struct {
    const char* name;
    HRESULT hr;
    std::function<HRESULT()> create;
  } cases[] = {
      {"created on a thread without COM", CO_E_NOTINITIALIZED,
       [] {
         HRESULT hr = S_OK;
         // A thread that never initialized COM gets CO_E_NOTINITIALIZED from the creation.
         std::thread([&] { ControlLibrary::instance().create(CLSID_PageBridge, IID_IDispatch, &hr); }).join();
         return hr;
       }},
      {"asked for an interface it lacks", E_NOINTERFACE,
       [] {
         HRESULT hr = S_OK;
         ControlLibrary::instance().create(CLSID_PageBridge, IID_IDropTarget, &hr);
         return hr;
       }},
  };
  // A fresh id per case, 1 then 2, so each check stands apart.
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes its own live control before the failed creation, then checks that control
    // still hears its check.
    IDispatch* b = bridge();
    PageFunction* f = function();
    ASSERT_EQ(S_OK, PutCallback(b, f));
    EXPECT_EQ(c.hr, c.create());
    ASSERT_EQ(S_OK, CallMethod(b, u"postMessage", checkFile(id++, path)));
    EXPECT_TRUE(PumpUntil([&] { return f->count("md5_complete") == 1; }, 5000));
  }
}

// Releases that belong to a page's apartment still happen once the page
// has closed it (CoUninitialize) and its thread has ended: nothing of the
// library is left behind, and it may unload.
TEST_F(PageBridgeTest, ReleasesForAClosedPageStillHappenAndTheLibraryUnloads) {
  // The global interface table carries the control's interface from the page's apartment to a
  // worker's.
  IGlobalInterfaceTable* git = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git)));
  // A page on a thread of its own: it makes a control, runs whileOpen with
  // it, and releases it or hands it to the test; then it closes its
  // apartment and its thread ends.
  const auto page = [&](const std::function<void(IPageBridge* control)>& whileOpen, bool keepControl) {
    IPageBridge* kept = nullptr;
    // Joined before returning, so kept is set, and the page's apartment closed, by the time the
    // caller reads it.
    std::thread([&] {
      // An ASSERT here only ends this thread's lambda; the failure still marks the test.
      ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
      HRESULT hr;
      auto* control =
          static_cast<IPageBridge*>(ControlLibrary::instance().create(CLSID_PageBridge, IID_IPageBridge, &hr));
      ASSERT_EQ(S_OK, hr);
      whileOpen(control);
      if (keepControl)
        kept = control;
      else
        control->Release();
      // The page closes its apartment while a control or proxy may still be alive elsewhere.
      CoUninitialize();
    }).join();
    return kept;
  };
  // A worker fetches a proxy of the page's control while the page waits for
  // it; the worker may release it at once (the release is then queued to
  // the page's apartment).
  const auto proxyOf = [&](IPageBridge* control, bool releaseThere) {
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, git->RegisterInterfaceInGlobal(control, IID_IPageBridge, &cookie));
    IPageBridge* proxy = nullptr;
    // The worker's own apartment; its proxy therefore differs from the control's pointer.
    std::thread([&] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      EXPECT_EQ(S_OK, git->GetInterfaceFromGlobal(cookie, IID_IPageBridge, reinterpret_cast<void**>(&proxy)));
      EXPECT_NE(control, proxy);
      if (proxy && releaseThere) proxy->Release();
      CoUninitialize();
    }).join();
    // Revoked after the worker ends, so the table no longer holds the control.
    EXPECT_EQ(S_OK, git->RevokeInterfaceFromGlobal(cookie));
    // A proxy released on the worker is handed back as null.
    return releaseThere ? nullptr : proxy;
  };

  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"the control released after its page closed",
       [&] {
         IPageBridge* control = page([](IPageBridge*) {}, true);
         ASSERT_TRUE(control);
         control->Release();
       }},
      {"a proxy made on a worker, released after the page closed",
       [&] {
         IPageBridge* proxy = nullptr;
         page([&](IPageBridge* control) { proxy = proxyOf(control, false); }, false);
         ASSERT_TRUE(proxy);
         proxy->Release();
       }},
      {"a proxy released while the page lived, the page closing without handling it",
       [&] { page([&](IPageBridge* control) { proxyOf(control, true); }, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    // After each case nothing of the library may be left, whichever apartment its last release
    // belonged to.
    EXPECT_EQ(S_OK, ControlLibrary::instance().DllCanUnloadNow());
  }
  git->Release();
}

}  // namespace
