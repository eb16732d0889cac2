#include "src/cloud/PartReader.h"

#include <algorithm>

#include "foundation/EngineThread.h"
#include "foundation/MapFile.h"

namespace cloud {

PartReader::PartReader(std::wstring path, int64_t fileSize, int partSize, int first, int count, Digest digest)
    : m_path(std::move(path)),
      m_fileSize(fileSize),
      m_partSize(partSize),
      m_end(count),
      m_digest(std::move(digest)),
      m_buffers{BufferView<char>(new char[partSize], partSize), BufferView<char>(new char[partSize], partSize)},
      m_taken(first - 1) {
  try {
    m_thread = EngineThread::Spawn("part reader", [this, first] { run(first); });
  } catch (...) {
    m_readerGone = true;  // no thread: every part reads as failed
  }
}

void PartReader::run(int first) {
  {
    Brevak::IO::MapFile file;
    file.open(m_path);  // a failed open reads nothing: every part is short
    for (int index = first; index < m_end; ++index) {
      {
        // Part index needs the buffer of part index - 2, free once the
        // sender has taken part index - 1.
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_quit || index <= m_taken + 1; });
        if (m_quit) break;
      }
      PartData part;
      try {
        part = read(file, index);
      } catch (...) {
        part.index = index;  // handed over as a failed part: the sender never waits in vain
        part.ok = false;
      }
      std::lock_guard<std::mutex> guard(m_lock);
      m_ready.emplace(index, std::move(part));
      m_changed.notify_all();
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_readerGone = true;
  m_changed.notify_all();
}

PartReader::~PartReader() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

PartData PartReader::next() {
  std::unique_lock<std::mutex> guard(m_lock);
  const int index = ++m_taken;
  m_changed.notify_all();
  if (index >= m_end) return PartData();
  m_changed.wait(guard, [&] { return m_ready.count(index) > 0 || m_readerGone; });
  if (m_ready.count(index) == 0) {
    PartData failed;
    failed.index = index;
    return failed;
  }
  PartData part = std::move(m_ready[index]);
  m_ready.erase(index);
  return part;
}

PartData PartReader::read(Brevak::IO::MapFile& file, int index) {
  PartData part;
  part.index = index;
  part.offset = static_cast<int64_t>(index) * m_partSize;
  part.data = m_buffers[index % 2];
  const int64_t left = m_fileSize - part.offset;
  part.expected = left > 0 ? static_cast<int>(std::min<int64_t>(left, m_partSize)) : 0;
  file.seek(part.offset);
  part.length = part.expected > 0 ? static_cast<int>(file.read(part.data.m_data.get(), part.expected)) : 0;
  // A short read (the file shrank or failed) fails the part: a padded or
  // truncated part must never reach the object.
  part.ok = part.expected > 0 && part.length == part.expected;
  if (part.ok && m_digest) part.digest = m_digest(part.data.m_data.get(), part.length);
  return part;
}

}  // namespace cloud
