#include "src/cloud/PartReader.h"

#include <algorithm>
#include <chrono>

#include "foundation/DataCrypto.h"
#include "foundation/EngineThread.h"
#include "foundation/MapFile.h"

namespace cloud {

PartReader::PartReader(std::wstring path, int64_t fileSize, int partSize, int first, int count, Digest digest,
                       std::optional<std::string> objectChecksum, PartCheck onServer)
    : m_path(std::move(path)),
      m_fileSize(fileSize),
      m_partSize(partSize),
      m_end(count),
      m_digest(std::move(digest)),
      m_onServer(std::move(onServer)),
      m_buffers{BufferView<char>(new char[partSize], partSize), BufferView<char>(new char[partSize], partSize)},
      m_taken(first - 1),
      m_object(objectChecksum ? DataCrypto::create(*objectChecksum) : nullptr),
      m_fed(first) {
  if (m_object) {
    try {
      m_checksumThread = EngineThread::Spawn("part checksum", [this, first] { checksumRun(first); });
    } catch (...) {
      m_object.reset();  // no thread: no checksum, and the reader waits for none
      m_objectDone = true;
    }
  }
  try {
    m_thread = EngineThread::Spawn("part reader", [this, first] { run(first); });
  } catch (...) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_readerGone = true;  // no thread: every part reads as failed
    m_changed.notify_all();
  }
}

void PartReader::run(int first) {
  {
    Brevak::IO::MapFile file;
    file.open(m_path);  // a failed open reads nothing: every part is short
    for (int index = first; index < m_end; ++index) {
      {
        // Part index needs the buffer of part index - 2, free once the
        // sender has taken part index - 1 and the object checksum has had
        // part index - 2.
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] {
          return m_quit || (index <= m_taken + 1 && (!m_object || index - 2 < m_fed));
        });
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
      if (m_object && !m_objectDone) m_toFeed.emplace(index, Fed{part.data, part.length, part.ok});
      m_ready.emplace(index, std::move(part));
      m_changed.notify_all();
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_readerGone = true;
  m_changed.notify_all();
}

void PartReader::checksumRun(int first) {
  // The parts already on the server come first (every part, when none is
  // left to send).
  bool whole = checksumOnServer(first);
  for (int index = first; whole && index < m_end; ++index) {
    Fed part;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      m_changed.wait(guard, [&] { return m_quit || m_toFeed.count(index) > 0 || m_readerGone; });
      if (m_toFeed.count(index) == 0) {
        whole = false;  // stopped, or the reader ended before this part
        break;
      }
      part = m_toFeed[index];
      m_toFeed.erase(index);
    }
    // The reader writes this buffer again only after m_fed has passed it.
    if (part.whole) m_object->update(part.data.m_data.get(), static_cast<size_t>(part.length));
    else whole = false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_fed = index + 1;
    m_changed.notify_all();
  }
  std::string checksum = whole ? m_object->hexDigest() : std::string();
  std::lock_guard<std::mutex> guard(m_lock);
  // A part that failed leaves the reader free to go on: the sender stops
  // there anyway.
  m_fed = m_end;
  m_objectChecksum = std::move(checksum);
  m_objectDone = true;
  m_changed.notify_all();
}

bool PartReader::checksumOnServer(int first) {
  if (first <= 0) return true;
  Brevak::IO::MapFile file;
  if (!file.open(m_path)) return false;
  // A buffer of its own: the reader's two hold the parts about to be sent.
  std::unique_ptr<char[]> buffer(new char[m_partSize]);
  for (int index = 0; index < first; ++index) {
    if (quitting()) return false;
    const int64_t offset = static_cast<int64_t>(index) * m_partSize;
    const int64_t left = m_fileSize - offset;
    if (left <= 0) return false;
    const int count = static_cast<int>(std::min<int64_t>(m_partSize, left));
    file.seek(offset);
    if (file.read(buffer.get(), count) != count) return false;
    m_object->update(buffer.get(), static_cast<size_t>(count));
    if (m_onServer && !m_onServer(index, buffer.get(), count)) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_changedPart = index;
      return false;
    }
  }
  return true;
}

int PartReader::changedPart() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_changedPart;
}

bool PartReader::quitting() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_quit;
}

PartReader::~PartReader() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_checksumThread.joinable()) m_checksumThread.join();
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

std::string PartReader::objectChecksum(const StopFlag& stop) {
  std::unique_lock<std::mutex> guard(m_lock);
  // Parts not yet taken are never read: waiting for them would never end.
  if (!m_object || m_taken < m_end - 1) return std::string();
  // Reading a large file again takes a while; a stop must not wait for it.
  while (!m_changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return m_objectDone; })) {
    if (IsStopped(stop)) return std::string();
  }
  return m_objectChecksum;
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
