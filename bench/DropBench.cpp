// A large drop on the drop-zone control: the time from the drop target's
// Drop to its return, all of which the page's thread spends in the control
// (reading the list, describing each file, sending the "open_files" event to
// the page's function). Lists of 1,000, 8,000 and 10,000 files by default;
// the paths per second stay about the same when a drop grows linearly with
// its paths. The control library is loaded as a host does and the page's
// function records what it gets (the control tests' harness); the zone runs
// in a window on a private X server (Xvfb) that the program starts and
// stops.
//
//   DropBench [number of paths ...]
//
// Each figure is the best of up to three drops (fewer once a size has taken
// ten seconds); the files are empty and made in a temporary folder, removed
// at the end.
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "platform/com/Apartment.h"
#include "platform/com/Bstr.h"
#include "platform/com/DragDrop.h"
#include "platform/desktop/DropWindow.h"
#include "tests/Controls/activex/ControlHarness.h"
#include "tests/desktop/DesktopSession.h"
#include "tests/support/TempDir.h"

namespace {

// One drop of paths on target; its seconds, or -1 when the page was not
// told of every file.
double TimeDrop(IDropTarget* target, PageFunction* page, const std::vector<std::u16string>& paths) {
  IDataObject* data = com::MakeFileDropData(true, paths);
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(data, MK_LBUTTON, {10, 10}, &effect);
  const size_t before = page->calls().size();
  const auto start = BenchClock::now();
  const HRESULT hr = target->Drop(data, 0, {10, 10}, &effect);
  const double seconds = SecondsSince(start);
  data->Release();
  Json::Value event;
  Json::Reader reader;
  const std::vector<std::string> texts = page->texts();
  if (hr != S_OK || texts.size() != before + 1 || !reader.parse(texts.back(), event) ||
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

  DesktopSession session;
  if (session.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  TempDir home;
  for (const auto& [name, value] : session.environment(home.path())) setenv(name.c_str(), value.c_str(), 1);

  // The dropped files, empty, beside the session's home.
  std::vector<std::u16string> all;
  for (size_t i = 0; i < most; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "dropped-%06zu.txt", i);
    all.push_back(com::Utf16FromUtf8(home.write(name, "")));
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    auto host = platform::HostWindow::Create("page", 400, 300);
    auto* zone = static_cast<IDropZone*>(ControlLibrary::instance().create(CLSID_DropZone, IID_IDropZone));
    IControlWindow* window = nullptr;
    HWND hwnd = nullptr;
    const RECT position = {0, 0, 300, 200};
    if (!host || !zone || FAILED(zone->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window))) ||
        FAILED(window->CreateControlWindow(static_cast<HWND>(host->handle()), &position, &hwnd))) {
      std::fprintf(stderr, "cannot show the drop zone\n");
      return 1;
    }
    platform::PumpDesktopEvents();
    IDropTarget* target = com::RegisteredDropTarget(hwnd);
    auto* page = new PageFunction();
    PutCallback(zone, page);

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
  return status;
}
