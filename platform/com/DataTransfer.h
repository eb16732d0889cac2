#pragma once
// Data exchange of drag and drop: movable memory blocks (HGLOBAL), the
// format and medium descriptions of IDataObject, the dropped-file list
// (HDROP, a DROPFILES block followed by NUL-ended UTF-16 paths and one more
// NUL) and the key-state and drop-effect flags.
#include <string>
#include <vector>

#include "platform/com/ComTypes.h"

struct IUnknown;

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
struct HDROP__;
using HDROP = HDROP__*;
using CLIPFORMAT = WORD;

// Allocates size bytes, zeroed; null when there is no memory.
HGLOBAL GlobalAlloc(UINT flags, size_t size);
// The block's memory (one more lock); null for a null handle.
void* GlobalLock(HGLOBAL block);
// One lock less; FALSE once no lock is held.
BOOL GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Frees the block; returns null.
HGLOBAL GlobalFree(HGLOBAL block);

constexpr UINT GMEM_MOVEABLE = 0x2;
constexpr UINT GMEM_ZEROINIT = 0x40;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

constexpr CLIPFORMAT CF_HDROP = 15;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;

struct DVTARGETDEVICE;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};

// Frees the medium's memory (or lets pUnkForRelease do it), then empties it.
void ReleaseStgMedium(STGMEDIUM* medium);

// The header of a dropped-file list; pFiles is the offset of the first path.
struct DROPFILES {
  DWORD pFiles;
  POINTL pt;
  BOOL fNC;
  BOOL fWide;
};

// The paths' buffer size of the shell (the terminating NUL included).
constexpr UINT MAX_PATH = 260;

// drop is the locked memory (GlobalLock) of a block holding a list.
// With index 0xFFFFFFFF: the number of paths. With a null buffer: the
// length of path index (in characters, without its NUL). Otherwise copies
// path index, cut to size - 1 characters, with a NUL, and returns the
// characters copied. 0 for a bad index or list. The list is read once and
// kept with its block until the block is next locked or unlocked, so that
// reading every path costs one pass over the list.
UINT DragQueryFileW(HDROP drop, UINT index, OLECHAR* buffer, UINT size);

// A dropped-file list in a new block (GHND), ready for STGMEDIUM.
HGLOBAL MakeDropFiles(const std::vector<std::u16string>& paths);

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

constexpr DWORD MK_LBUTTON = 0x1;
constexpr DWORD MK_RBUTTON = 0x2;
constexpr DWORD MK_SHIFT = 0x4;
constexpr DWORD MK_CONTROL = 0x8;
constexpr DWORD MK_MBUTTON = 0x10;
constexpr DWORD MK_ALT = 0x20;
