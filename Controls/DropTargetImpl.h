#pragma once
// An IDropTarget meant to live inside a windowed control: it accepts drags
// that carry a file list (CF_HDROP), shows the effect that the key state and
// the source allow, and hands a drop's list to onDrop. Its count starts at 1
// and it is never freed through it: the control owns it. Page thread only.
#include <atomic>

#include "platform/com/DataTransfer.h"
#include "platform/com/Interfaces.h"

class CIDropTargetImpl : public IDropTarget {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

  virtual ~CIDropTargetImpl() = default;

  // The effect of a drag that carries files, from the keys held and the
  // effects the source allows.
  static DWORD EffectFor(DWORD keyState, DWORD allowed);

 protected:
  // Hooks of the embedding control; the base ones do nothing.
  virtual void onDrop(HDROP drop);
  virtual void onDragEnter();
  virtual void onDragLeave();

 private:
  bool acceptable = false;
  std::atomic<ULONG> m_refs{1};
};
