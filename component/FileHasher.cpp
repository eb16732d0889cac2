#include "component/FileHasher.h"

#include <algorithm>
#include <memory>

#include "foundation/DataCrypto.h"
#include "foundation/FileUtil.h"
#include "foundation/MapFile.h"

FileHasher::FileHasher() = default;

FileHasher::~FileHasher() = default;

void FileHasher::emitDone(const std::string& digest) { m_sigDone(std::string(digest)); }

bool FileHasher::run(const std::wstring& path, const std::string& algorithm) {
  const int64_t size = GetFileSize64(path);
  if (size < 1) return false;

  // A failed open leaves nothing to read: every view below yields 0 bytes
  // and the run ends short.
  Brevak::IO::MapFile file;
  file.open(path);

  uint32_t granularity = file.allocationGranularity();
  if (granularity == 0) granularity = 65536;
  const int64_t view = ViewBytes(granularity);
  const int64_t step = StepBytes(granularity);
  const int64_t viewCount = size / view + (size % view ? 1 : 0);

  const std::unique_ptr<DataCrypto> checksum(DataCrypto::create(algorithm));
  // One step plus one byte, zero-filled once. Each view is read step by
  // step, so the bytes are still copied once, and the checksum reads them
  // while they are in the processor's cache.
  const std::unique_ptr<char[]> buffer(new char[step + 1]());

  int64_t hashed = 0;
  bool ended = false;
  for (int64_t v = 0; v < viewCount && !ended && !IsStopped(m_stop); ++v) {
    const int64_t viewLen = std::min(view, size - v * view);
    const int64_t steps = viewLen / step + (viewLen % step ? 1 : 0);
    int64_t fed = 0;
    for (int64_t s = 0; s < steps && !IsStopped(m_stop); ++s) {
      const int64_t want = std::min(step, viewLen - fed);
      const int64_t len = file.read(buffer.get(), static_cast<int>(want));
      if (len > 0) {
        checksum->update(buffer.get(), static_cast<size_t>(len));
        fed += len;
        hashed += len;
      }
      if (len < want) {
        ended = true;  // the file ended early: the run ends short
        break;
      }
      if (!IsStopped(m_stop)) {
        const int percent = static_cast<int>(static_cast<double>(hashed) / static_cast<double>(size) * 100.0);
        m_sigProgress(percent, static_cast<int>(len), hashed);
      }
    }
  }
  // A file that grew between the size query and the open has more bytes
  // than were fed: no digest for it either.
  const bool whole = hashed == size && file.m_size == size;
  file.close();

  const bool stopped = IsStopped(m_stop);
  if (!stopped && whole) {
    emitDone(checksum->hexDigest());
    return true;
  }
  // Stopped: no digest, no failure. Otherwise the file yielded fewer or more
  // bytes than its size said, which is a failed checksum.
  return stopped;
}
