#include "src/cloud/PartReader.h"

#include <algorithm>
#include <chrono>

#include "foundation/DataCrypto.h"
#include "foundation/EngineThread.h"
#include "foundation/MapFile.h"

namespace cloud {

PartReader::PartReader(std::wstring path, int64_t fileSize, int partSize, int first, int count, Digest digest,
                       std::optional<std::string> objectChecksum)
    : m_path(std::move(path)),
      m_fileSize(fileSize),
      m_partSize(partSize),
      m_end(count),
      m_digest(std::move(digest)),
      m_buffers{BufferView<char>(new char[partSize], partSize), BufferView<char>(new char[partSize], partSize)},
      m_taken(first - 1),
      m_object(objectChecksum ? DataCrypto::create(*objectChecksum) : nullptr) {
  try {
    m_thread = EngineThread::Spawn("part reader", [this, first] { run(first); });
  } catch (...) {
    m_readerGone = true;  // no thread: every part reads as failed
  }
}

void PartReader::run(int first) {
  // Stays true while every byte of the object so far went into the checksum.
  bool objectWhole = m_object != nullptr;
  bool readAll = true;
  {
    Brevak::IO::MapFile file;
    file.open(m_path);  // a failed open reads nothing: every part is short
    for (int index = first; index < m_end; ++index) {
      {
        // Part index needs the buffer of part index - 2, free once the
        // sender has taken part index - 1.
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_quit || index <= m_taken + 1; });
        if (m_quit) {
          readAll = false;
          break;
        }
      }
      PartData part;
      try {
        part = read(file, index);
      } catch (...) {
        part.index = index;  // handed over as a failed part: the sender never waits in vain
        part.ok = false;
      }
      // This thread alone writes the buffer again (for part index + 2), so
      // the bytes stay as sent while they are fed in below.
      const BufferView<char> bytes = part.data;
      const int length = part.length;
      const bool whole = part.ok;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ready.emplace(index, std::move(part));
        m_changed.notify_all();
      }
      if (!objectWhole) continue;
      // The parts already on the server come first; they are read again
      // while the first part of this run goes out, into the buffer that
      // the next part will take.
      if (index == first) {
        const int64_t end = std::min<int64_t>(static_cast<int64_t>(first) * m_partSize, m_fileSize);
        objectWhole = checksumPrefix(file, end, m_buffers[(first + 1) % 2]);
      }
      if (objectWhole && whole) m_object->update(bytes.m_data.get(), static_cast<size_t>(length));
      else objectWhole = false;
    }
    // Every part is on the server already: the object is the whole file.
    if (objectWhole && first >= m_end) objectWhole = checksumPrefix(file, m_fileSize, m_buffers[0]);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  if (objectWhole && readAll) m_objectChecksum = m_object->hexDigest();
  m_readerGone = true;
  m_changed.notify_all();
}

bool PartReader::checksumPrefix(Brevak::IO::MapFile& file, int64_t end, BufferView<char>& buffer) {
  for (int64_t offset = 0; offset < end; offset += buffer.m_length) {
    if (quitting()) return false;
    const int count = static_cast<int>(std::min<int64_t>(buffer.m_length, end - offset));
    file.seek(offset);
    if (file.read(buffer.m_data.get(), count) != count) return false;
    m_object->update(buffer.m_data.get(), static_cast<size_t>(count));
  }
  return true;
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
  while (!m_changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return m_readerGone; })) {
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
