#pragma once
// The checksum of one local file for a worker's checksum thread: reads the
// file view by view, each view in steps, feeds the checksum named by the
// configuration, reports progress after every step and the hex digest when
// every byte was fed.
// Lives on the calling thread's stack for one file; its slots run on that
// thread inside run(). The stop flag may be set from any thread.
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

#include "foundation/StopFlag.h"

class FileHasher {
 public:
  FileHasher();
  ~FileHasher();
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // Checksums the file. Returns true when the digest was reported or the
  // run was stopped; false when the file is missing or empty, or when it
  // yielded fewer or more bytes than its size said (no digest then).
  bool run(const std::wstring& path, const std::string& algorithm);
  void emitDone(const std::string& digest);

  // View and step sizes for an allocation granularity.
  static int64_t ViewBytes(uint32_t granularity) { return 160LL * granularity; }
  static int64_t StepBytes(uint32_t granularity) { return 16LL * granularity; }

  // (percent, bytes of this step, bytes hashed so far), after each step.
  boost::signals2::signal<void(int, int, int64_t)> m_sigProgress;
  // The digest, once, when every byte was fed.
  boost::signals2::signal<void(const std::string&)> m_sigDone;
  // The job's stop flag; assign before run().
  StopFlag m_stop;
};
