// A large drop on the drop-zone control: the time from the drop target's
// Drop to its return, all of which the page's thread spends in the control
// (reading the list, describing each file, sending the "open_files" event to
// the page's function). Lists of 1,000, 8,000 and 10,000 files by default;
// the paths per second stay about the same when a drop grows linearly with
// its paths. The control library is loaded as a host does, and the zone
// runs in a window on a private X server (Xvfb) that the program starts and
// stops.
//
//   DropBench [number of paths ...]
//
// Each figure is the best of up to three drops (fewer once a size has taken
// ten seconds); the files are empty and made in a temporary folder under
// $TMPDIR (default /tmp), removed at the end.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Controls/TavrimoAppLib.h"
#include "bench/BenchUtil.h"
#include "platform/com/Apartment.h"
#include "platform/com/Bstr.h"
#include "platform/com/DragDrop.h"
#include "platform/com/RefCounted.h"
#include "platform/desktop/DropWindow.h"

namespace {

// The page's function: keeps the last text it was called with.
class PageFunction final : public com::RefCounted<IDispatchEx, IID_IDispatch, IID_IDispatchEx> {
 public:
  std::string last;
  int calls = 0;

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetDispID(BSTR, DWORD, DISPID*) override { return E_NOTIMPL; }
  HRESULT InvokeEx(DISPID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, IServiceProvider*) override {
    ++calls;
    if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR)
      last = com::Utf8FromBstr(params->rgvarg[0].bstrVal);
    return S_OK;
  }
  HRESULT DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
  HRESULT GetMemberProperties(DISPID, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
  HRESULT GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }
};

// A private X server: its process and display (empty when it did not start).
struct XServer {
  Child child;
  std::string display;

  XServer() {
    child = Spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"}, true);
    if (child.pid <= 0) return;
    // The server writes its display number once it accepts connections.
    std::string line;
    pollfd p = {child.out, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
      char chunk[64];
      const ssize_t n = read(child.out, chunk, sizeof chunk);
      if (n <= 0) break;
      line.append(chunk, static_cast<size_t>(n));
    }
    const size_t digits = line.find_first_of("0123456789");
    if (digits != std::string::npos)
      display = std::string(":").append(std::to_string(std::atoi(line.c_str() + digits)));
  }
  ~XServer() {
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    Reap(child.pid);
    close(child.in);
    close(child.out);
  }
};

// One drop of paths on target; its seconds, or -1 when the page was not
// told of every file.
double TimeDrop(IDropTarget* target, PageFunction* page, const std::vector<std::u16string>& paths) {
  IDataObject* data = com::MakeFileDropData(true, paths);
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(data, MK_LBUTTON, {10, 10}, &effect);
  const int before = page->calls;
  const auto start = BenchClock::now();
  const HRESULT hr = target->Drop(data, 0, {10, 10}, &effect);
  const double seconds = SecondsSince(start);
  data->Release();
  Json::Value event;
  Json::Reader reader;
  if (hr != S_OK || page->calls != before + 1 || !reader.parse(page->last, event) ||
      event["files"].size() != paths.size())
    return -1;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 8000, 10000};
  const size_t most = *std::max_element(sizes.begin(), sizes.end());

  XServer server;
  if (server.display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", server.display.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

  void* library = dlopen(SKYHAUL_CONTROL_PATH, RTLD_NOW | RTLD_LOCAL);
  auto getClassObject =
      library ? reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(library, "DllGetClassObject")) : nullptr;
  if (!getClassObject) {
    std::fprintf(stderr, "cannot load the control library\n");
    return 1;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/DropBench.XXXXXX";
  if (!mkdtemp(folder.data())) return 1;
  std::vector<std::u16string> all;
  for (size_t i = 0; i < most; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/dropped-%06zu.txt", i);
    const std::string path = folder + name;
    std::ofstream(path).close();
    all.push_back(com::Utf16FromUtf8(path));
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    auto host = platform::HostWindow::Create("page", 400, 300);
    IClassFactory* factory = nullptr;
    IDropZone* zone = nullptr;
    IControlWindow* window = nullptr;
    HWND hwnd = nullptr;
    const RECT position = {0, 0, 300, 200};
    if (!host || FAILED(getClassObject(CLSID_DropZone, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IDropZone, reinterpret_cast<void**>(&zone))) ||
        FAILED(zone->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window))) ||
        FAILED(window->CreateControlWindow(static_cast<HWND>(host->handle()), &position, &hwnd))) {
      std::fprintf(stderr, "cannot show the drop zone\n");
      return 1;
    }
    factory->Release();
    platform::PumpDesktopEvents();
    IDropTarget* target = com::RegisteredDropTarget(hwnd);
    auto* page = new PageFunction();
    zone->put_recvMessage(page);

    std::printf("%8s %10s %12s %14s\n", "paths", "seconds", "paths/s", "us per path");
    for (const size_t n : sizes) {
      const std::vector<std::u16string> paths(all.begin(), all.begin() + static_cast<long>(n));
      double best = -1, spent = 0;
      for (int run = 0; run < 3 && spent < 10; ++run) {
        const double s = TimeDrop(target, page, paths);
        if (s < 0) {
          std::fprintf(stderr, "a drop of %zu paths did not list them all\n", n);
          status = 1;
          break;
        }
        spent += s;
        if (best < 0 || s < best) best = s;
      }
      if (best < 0) continue;
      std::printf("%8zu %10.3f %12.0f %14.1f\n", n, best, n / best, best * 1e6 / n);
      std::fflush(stdout);
    }

    target->Release();
    window->Release();
    zone->Release();
    page->Release();
  }
  CoUninitialize();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}
