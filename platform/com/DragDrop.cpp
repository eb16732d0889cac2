/*
 * Keeps a process-wide map from window to drop target, with one reference per registered window,
 * and makes the data object that a drag hands to those targets. RegisterDragDrop and
 * RevokeDragDrop change the map under one mutex, and RegisteredDropTarget returns a target with a
 * reference of the caller's own. FileDropData answers only CF_HDROP queries and builds a fresh
 * dropped-file block on each GetData.
 */
#include "platform/com/DragDrop.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/com/DataTransfer.h"
#include "platform/com/RefCounted.h"

namespace {

// Never destroyed: windows may still revoke their targets while the
// process exits.
std::mutex& TargetsLock() {
  static std::mutex* const m = new std::mutex();
  return *m;
}

// This map is kept alive for the same reason as the mutex, and is read or changed only while
// TargetsLock is held.
std::map<HWND, IDropTarget*>& Targets() {
  static auto* const targets = new std::map<HWND, IDropTarget*>();
  return *targets;
}

class FileDropData final : public com::RefCounted<IDataObject, IID_IDataObject> {
 public:
  FileDropData(bool offersFiles, std::vector<std::u16string> paths)
      : m_offersFiles(offersFiles), m_paths(std::move(paths)) {}

  HRESULT QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    // Without a file list every format is refused, CF_HDROP included.
    if (!m_offersFiles || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!medium) return E_INVALIDARG;
    const HRESULT hr = QueryGetData(format);
    if (hr != S_OK) return hr;
    // A new block is built on each call, so each receiver owns its own copy and frees it with
    // ReleaseStgMedium.
    HGLOBAL block = MakeDropFiles(m_paths);
    if (!block) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;  // the receiver frees the block
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override {
    if (formats) *formats = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA** advises) override {
    if (advises) *advises = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~FileDropData() override = default;
  bool m_offersFiles;
  std::vector<std::u16string> m_paths;
};

}  // namespace

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  if (!window) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(TargetsLock());
  // A second registration for the same window fails and takes no reference.
  if (Targets().count(window)) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  Targets()[window] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  IDropTarget* target;
  {
    std::lock_guard<std::mutex> lock(TargetsLock());
    const auto it = Targets().find(window);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    Targets().erase(it);
  }
  // Released after the lock is dropped: the last Release may destroy the target, and a destructor
  // that revokes or registers again would otherwise block on the non-recursive mutex.
  target->Release();
  return S_OK;
}

namespace com {

IDropTarget* RegisteredDropTarget(HWND window) {
  std::lock_guard<std::mutex> lock(TargetsLock());
  const auto it = Targets().find(window);
  if (it == Targets().end()) return nullptr;
  // The reference is taken under the lock, so a concurrent RevokeDragDrop cannot free the target
  // before the caller holds its own.
  it->second->AddRef();
  return it->second;
}

IDataObject* MakeFileDropData(bool offersFiles, const std::vector<std::u16string>& paths) {
  return new FileDropData(offersFiles, paths);
}

}  // namespace com
