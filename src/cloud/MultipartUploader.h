#pragma once
// What the S3-style multipart uploaders share: the acknowledged parts, the
// initiate answer, the part counters, the resume file beside the local file
// (path + ".cloud.cfg") and the bytes-sent and part-acknowledge steps.
// The resume file is written whole to a temporary file and renamed into
// place, holds no secret, and is used only when it was written for this
// very file, object key, endpoint and bucket.
#include <string>

#include "src/cloud/Multipart.h"
#include "src/cloud/Skyhaul.h"

namespace cloud {

class MultipartUploader : public Skyhaul {
 public:
  // Restores the parts, counters and upload id from the resume file when
  // it matches the current upload; anything else restores nothing.
  void loadResume();
  // Writes the resume file of the current state; a failure is logged and
  // the upload goes on.
  void saveResume();
  void deleteResume(std::string reply = std::string());

  // The slot of each request's bytes-sent signal, with the part length of
  // that request (0 for initiate and complete).
  void onBytesSent(int partLen, unsigned long bytes);
  // A part was acknowledged: stores its etag, moves the counters, writes
  // the resume file and reports part-complete.
  void onPartDone(int index, int size, std::string etag);

  // Resets the counters of a new run from the local file's size.
  void beginRun(int64_t lenLoc);
  // The bytes of part index (zero-based): the part size or the rest.
  int expectedPartLength(int index) const;

  Multipart m_parts;
  CloudResult m_result;
  int m_blockCur = 0;
  int m_blockCount = 0;
};

// True when wide and narrow have the same length and each code unit
// equals the byte at its place read as a signed 8-bit value.
bool SameText(const std::wstring& wide, const std::string& narrow);

}  // namespace cloud
