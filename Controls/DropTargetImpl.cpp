/*
 * A base IDropTarget that lets the mouse drop only a file list (CF_HDROP). DragEnter decides once
 * whether the data carries such a list and stores that in acceptable, which DragOver and Drop then
 * reuse. Drop locks the list's memory, hands it to the onDrop hook and releases the medium. The
 * reference count starts at 1 and Release never frees the object.
 */
#include "Controls/DropTargetImpl.h"

namespace {

// The request of a dropped-file list.
FORMATETC FileListFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

}  // namespace

HRESULT CIDropTargetImpl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CIDropTargetImpl::AddRef() { return ++m_refs; }
// Only counts down; the object's lifetime stays with its owner.
ULONG CIDropTargetImpl::Release() { return --m_refs; }

// A held key asks for one effect, which the source must allow. Otherwise move is preferred, then
// copy. Example: Ctrl held and the source allows only move (2): Ctrl gives 0, so the fallback
// picks move.
DWORD CIDropTargetImpl::EffectFor(DWORD keyState, DWORD allowed) {
  DWORD effect = DROPEFFECT_NONE;
  if (keyState & MK_CONTROL)
    effect = allowed & DROPEFFECT_COPY;
  else if (keyState & MK_SHIFT)
    effect = allowed & DROPEFFECT_MOVE;
  if (effect == DROPEFFECT_NONE) {
    if (allowed & DROPEFFECT_MOVE)
      effect = DROPEFFECT_MOVE;
    else if (allowed & DROPEFFECT_COPY)
      effect = DROPEFFECT_COPY;
  }
  return effect;
}

HRESULT CIDropTargetImpl::DragEnter(IDataObject* data, DWORD keyState, POINTL, DWORD* effect) {
  FORMATETC format = FileListFormat();
  // Remembered for the whole drag, because DragOver and Drop do not get the data object's formats
  // again.
  acceptable = data && data->QueryGetData(&format) == S_OK;
  // On entry *effect holds what the source allows; it is replaced by the chosen effect.
  if (effect) *effect = acceptable ? EffectFor(keyState, *effect) : DROPEFFECT_NONE;
  onDragEnter();
  return S_OK;
}

HRESULT CIDropTargetImpl::DragOver(DWORD keyState, POINTL, DWORD* effect) {
  if (effect) *effect = acceptable ? EffectFor(keyState, *effect) : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT CIDropTargetImpl::DragLeave() {
  onDragLeave();
  return S_OK;
}

HRESULT CIDropTargetImpl::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
  // A drag without a file list never reaches onDrop.
  if (!acceptable) return S_FALSE;
  FORMATETC format = FileListFormat();
  STGMEDIUM medium = {TYMED_NULL, nullptr, nullptr};
  if (!data || data->GetData(&format, &medium) != S_OK) return S_OK;
  void* memory = GlobalLock(medium.hGlobal);
  if (memory) {
    onDrop(static_cast<HDROP>(memory));
    GlobalUnlock(medium.hGlobal);
  }
  // Frees the medium that GetData filled, whether or not the lock succeeded.
  ReleaseStgMedium(&medium);
  return S_OK;
}

void CIDropTargetImpl::onDrop(HDROP) {}
void CIDropTargetImpl::onDragEnter() {}
void CIDropTargetImpl::onDragLeave() {}
