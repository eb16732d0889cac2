#include "platform/com/DataTransfer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "platform/com/Interfaces.h"

namespace {

// The paths of a dropped-file list, as read from its block.
struct DropList {
  bool ok = false;
  std::vector<std::u16string> paths;
};

}  // namespace

// A block's header; its bytes follow, so the locked memory alone (an HDROP)
// still tells how long it is.
struct alignas(std::max_align_t) GlobalBlock {
  size_t size = 0;
  int locks = 0;
  // The block read as a dropped-file list: made by the first query and kept
  // for the next ones, so that reading a list path by path stays linear.
  // Its bytes change only under a lock of the writer's, so locking or
  // unlocking the block forgets it.
  std::mutex listLock;
  std::unique_ptr<DropList> list;

  void forgetList() {
    std::lock_guard<std::mutex> lock(listLock);
    list.reset();
  }
};

namespace {

unsigned char* BytesOf(GlobalBlock* block) { return reinterpret_cast<unsigned char*>(block + 1); }
GlobalBlock* BlockOf(const void* memory) {
  return const_cast<GlobalBlock*>(static_cast<const GlobalBlock*>(memory)) - 1;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, size_t size) {
  if (size > std::numeric_limits<size_t>::max() - sizeof(GlobalBlock)) return nullptr;
  void* memory = std::calloc(1, sizeof(GlobalBlock) + size);
  if (!memory) return nullptr;
  auto* block = new (memory) GlobalBlock();
  block->size = size;
  return block;
}

void* GlobalLock(HGLOBAL block) {
  if (!block) return nullptr;
  block->forgetList();
  ++block->locks;
  return BytesOf(block);
}

BOOL GlobalUnlock(HGLOBAL block) {
  if (!block || block->locks == 0) return 0;
  block->forgetList();
  return --block->locks > 0 ? 1 : 0;
}

size_t GlobalSize(HGLOBAL block) { return block ? block->size : 0; }

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block) {
    block->~GlobalBlock();
    std::free(block);
  }
  return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  }
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

HGLOBAL MakeDropFiles(const std::vector<std::u16string>& paths) {
  size_t chars = 1;  // the list's closing NUL
  for (const auto& p : paths) chars += p.size() + 1;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(OLECHAR));
  if (!block) return nullptr;
  auto* base = static_cast<unsigned char*>(GlobalLock(block));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = 1;
  std::memcpy(base, &header, sizeof header);
  unsigned char* at = base + sizeof(DROPFILES);
  for (const auto& p : paths) {
    std::memcpy(at, p.data(), p.size() * sizeof(OLECHAR));
    at += (p.size() + 1) * sizeof(OLECHAR);  // the NUL is already there
  }
  GlobalUnlock(block);
  return block;
}

namespace {

// The paths of a list, read without trusting it past its block.
bool ReadDropList(HDROP drop, std::vector<std::u16string>& paths) {
  if (!drop) return false;
  GlobalBlock* block = BlockOf(drop);
  const unsigned char* bytes = BytesOf(block);
  if (block->size < sizeof(DROPFILES)) return false;
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  if (!header.fWide || header.pFiles < sizeof(DROPFILES) || header.pFiles > block->size) return false;
  const size_t count = (block->size - header.pFiles) / sizeof(OLECHAR);
  std::u16string text(count, u'\0');
  std::memcpy(text.data(), bytes + header.pFiles, count * sizeof(OLECHAR));
  size_t start = 0;
  while (start < text.size() && text[start] != 0) {
    const size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos) return false;  // a list must end with NULs
    paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

UINT DragQueryFileW(HDROP drop, UINT index, OLECHAR* buffer, UINT size) {
  if (!drop) return 0;
  GlobalBlock* block = BlockOf(drop);
  std::lock_guard<std::mutex> lock(block->listLock);
  if (!block->list) {
    block->list = std::make_unique<DropList>();
    block->list->ok = ReadDropList(drop, block->list->paths);
  }
  if (!block->list->ok) return 0;
  const std::vector<std::u16string>& paths = block->list->paths;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths.size());
  if (index >= paths.size()) return 0;
  const std::u16string& path = paths[index];
  if (!buffer) return static_cast<UINT>(path.size());
  if (size == 0) return 0;
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n * sizeof(OLECHAR));
  buffer[n] = 0;
  return static_cast<UINT>(n);
}
