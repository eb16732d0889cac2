#pragma once
// The base of the S3-style multipart uploaders (initiate, parts, complete):
// the run, the part loop with its read-ahead, the acknowledged parts, the
// initiate answer, the part counters, the resume file beside the local file
// (path + ".cloud.cfg") and the bytes-sent and part-acknowledge steps. A
// provider says only what its three requests are. The resume file is written
// whole to a temporary file and renamed into place, holds no secret, and is
// used only when it was written for this very file, object key, endpoint and
// bucket. post() runs on the cloud poster's upload thread.
#include <string>

#include "src/cloud/Multipart.h"
#include "src/cloud/PartReader.h"
#include "src/cloud/Skyhaul.h"

namespace cloud {

class MultipartUploader : public Skyhaul {
 public:
  // Counters from the local file, the resume file when resume is set, then
  // run().
  void post(bool resume) override;
  // post(true) on an engine thread: the resume file is always read.
  void postAsync() override;

  // Refuses a checksum that cannot name the object and an empty or missing
  // file before any request; then initiate unless an upload id was
  // restored, the parts not yet acknowledged (with the proof that they make
  // the object the key names), complete; then complete or error once
  // (nothing after a stop).
  void run();
  // The part loop from m_blockCur: each part read ahead, then handed to
  // uploadPart(); before the last part (or, with none left to send, at the
  // end) partsMatchKey() over the whole object, the parts already on the
  // server read again. False at the first part that fails, on a stop, or
  // when the object is not the one the key names (the resume file is then
  // gone). True with no part left to send when the file on disk still makes
  // the object.
  bool uploadParts();

  // Restores the parts, counters and upload id from the resume file when
  // it matches the current upload; anything else restores nothing.
  // Virtual: the block uploaders keep a resume file of their own layout.
  virtual void loadResume();
  // Writes the resume file of the current state; a failure is logged and
  // the upload goes on.
  virtual void saveResume();
  void deleteResume(std::string reply = std::string());
  // The service answered that it does not know the upload id (S3's 404
  // NoSuchUpload to a part or the complete: it completed or aborted the
  // upload while an answer was lost). The resume file goes, so that the
  // next post starts afresh instead of failing for ever; the caller fails
  // the run as for any refusal.
  void forgetUpload();

  // The multipart bytes-sent report, with the part length of the request
  // (0 for initiate and complete).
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

 protected:
  // The provider's requests. initiate() stores the upload id (and key) in
  // m_result and writes the resume file; uploadPart() sends one part read
  // whole and acknowledges it with onPartDone() (the reply's evidence: a
  // non-blank tag, CloudReply::etag()); complete() sends the part list and,
  // once the reply is the service's completion document, deletes the resume
  // file. Each returns false when its request was not carried out or not
  // accepted (having logged why), calling forgetUpload() first when the
  // service does not know the upload id. The run has proved the object
  // before it calls complete(): the hooks check nothing of that.
  virtual bool initiate() = 0;
  virtual bool uploadPart(const PartData& part) = 0;
  virtual bool complete() = 0;
  // The provider's digest of a part, computed ahead on the reader thread
  // (empty: none needed).
  virtual std::string partDigest(const char* data, int length);
  // The key the resume file's "key" must name for the upload to resume
  // (empty: not checked). Providers whose later requests go to the key the
  // initiate answered return the key they would initiate now, so that a
  // changed folder starts afresh instead of failing at every resume.
  virtual std::string resumeKey();

  void bytesSent(int partLen, unsigned long n) override { onBytesSent(partLen, n); }
};

// True when wide and narrow have the same length and each code unit
// equals the byte at its place read as a signed 8-bit value.
bool SameText(const std::wstring& wide, const std::string& narrow);

}  // namespace cloud
