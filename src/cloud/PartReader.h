#pragma once
// Reads the parts of a local file in order on one engine thread, one part
// ahead of the thread that sends them, so that reading and hashing never
// hold up the transfer. Two part buffers serve the whole file: part i is
// read into buffer i % 2 once the sender has taken part i - 1 (so part
// i - 2 is sent and its buffer free). On request a second engine thread
// computes the checksum of the whole object as its parts make it up, beside
// the reader's own work: first the parts before the first one to send
// (already on the server), read again part by part and each held against
// what was sent of it, then every part as it was read and sent; a buffer is
// read again only once its part has been fed in. Made and used by one
// sending thread; the destructor stops and joins both.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/BufferView.h"
#include "foundation/StopFlag.h"

class DataCrypto;

namespace Brevak {
namespace IO {
class MapFile;
}
}  // namespace Brevak

namespace cloud {

// One part as read: its bytes (a view of a reader buffer, valid until the
// next part after it is taken) and the provider's digest of them.
struct PartData {
  int index = -1;       // zero-based
  int64_t offset = 0;
  int expected = 0;     // the bytes the part should hold
  int length = 0;       // the bytes read
  bool ok = false;      // read whole
  BufferView<char> data;
  std::string digest;   // empty when the provider needs none
};

class PartReader {
 public:
  // digest runs on the reader thread for each part read whole.
  using Digest = std::function<std::string(const char* data, int length)>;
  // Whether part index (zero-based), already on the server, is still what
  // the file holds now: its bytes as read again. Runs on the object
  // checksum's thread.
  using PartCheck = std::function<bool(int index, const char* data, int length)>;

  // objectChecksum, when given, names the algorithm of the object checksum
  // (DataCrypto::create's name: "sha1", "crc", anything else MD5) computed
  // over parts 0 .. count - 1. onServer, when given with it, checks each
  // part before first as it is read again.
  PartReader(std::wstring path, int64_t fileSize, int partSize, int first, int count, Digest digest,
             std::optional<std::string> objectChecksum = std::nullopt, PartCheck onServer = nullptr);
  ~PartReader();
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;

  // The next part in order (first, first + 1, ...); waits until it is read.
  // A part that could not be read whole has ok false.
  PartData next();

  // The object checksum (hex, as the algorithm writes it): waits until the
  // last part has been fed in, which is soon after next() handed it out
  // (when no part was left to send: once the whole file is read again).
  // Empty when none was asked for, when a part could not be read whole or
  // failed its check, when parts are left untaken, or when stop was set
  // meanwhile.
  std::string objectChecksum(const StopFlag& stop = nullptr);
  // The first part on the server that failed its check (zero-based), -1
  // while none has. Final once objectChecksum() has answered; before, a
  // part found changed already shows.
  int changedPart();

 private:
  // One part's bytes for the object checksum.
  struct Fed {
    BufferView<char> data;
    int length = 0;
    bool whole = false;
  };

  void run(int first);
  PartData read(Brevak::IO::MapFile& file, int index);
  // The object checksum's thread: the parts before first, read again, then
  // every part as the reader hands it over.
  void checksumRun(int first);
  // Feeds parts 0 .. first - 1 of the file, each checked as it is read;
  // false when one could not be read whole or failed its check, or the
  // reader quits.
  bool checksumOnServer(int first);
  bool quitting();

  const std::wstring m_path;
  const int64_t m_fileSize;
  const int m_partSize;
  const int m_end;
  const Digest m_digest;
  const PartCheck m_onServer;
  BufferView<char> m_buffers[2];

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_taken;                       // the last part handed to the sender
  bool m_quit = false;
  bool m_readerGone = false;         // the reader thread has ended (or never ran)
  std::map<int, PartData> m_ready;   // read, not yet taken
  // The object checksum: updated on its own thread only; the parts wait for
  // it in m_toFeed, m_fed counts those done, and the result is published
  // under m_lock.
  std::unique_ptr<DataCrypto> m_object;
  std::map<int, Fed> m_toFeed;
  int m_fed;
  bool m_objectDone = false;
  std::string m_objectChecksum;
  int m_changedPart = -1;
  std::thread m_checksumThread;
  std::thread m_thread;
};

}  // namespace cloud
