#pragma once
// OLE drag and drop on this desktop: a window registers its drop target,
// and the desktop's drag loop (the window's drag events, see
// platform/desktop/DropWindow.h) calls that target with a data object that
// offers the dragged files as a dropped-file list (CF_HDROP in memory).
#include <string>
#include <vector>

#include "platform/com/Interfaces.h"

constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = Hr(0x80040101);
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = Hr(0x80040100);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = Hr(0x80040102);

// Keeps target (one reference) for window until RevokeDragDrop.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);

namespace com {

// The target registered for window, with one more reference; null when
// there is none.
IDropTarget* RegisteredDropTarget(HWND window);

// A data object of a drag: it offers CF_HDROP (aspect content, medium
// HGLOBAL) when the drag carries a file list, and hands out the list of
// paths when they are known (they arrive only with the drop). One
// reference; release it.
IDataObject* MakeFileDropData(bool offersFiles, const std::vector<std::u16string>& paths);

}  // namespace com
