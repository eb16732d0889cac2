#pragma once
// The base of the S3-style multipart uploaders (initiate, parts, complete):
// the run, the part loop with its read-ahead, the acknowledged parts, the
// initiate answer, the part counters, the resume file beside the local file
// (path + ".cloud.cfg"), the bytes-sent and part-acknowledge steps, and
// the S3-style initiate, part and complete steps that send a provider's
// request and hold its reply to the answer that proves it. A provider says
// only what its three requests are and which answers prove them (the block
// and slice uploaders, whose protocols differ, run their own requests
// through sendLogged). The resume file is written whole to a temporary file
// and renamed into place, holds no secret, and is used only when it was
// written for this very file, object key, endpoint and bucket. post() runs
// on the cloud poster's upload thread.
#include <json/value.h>

#include <functional>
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
  // server read again and, when the resume file restored them, each held
  // against its recorded digest (recordedPartMatches; a part found changed
  // also stops the loop before its next part). False at the first part that
  // fails, on a stop, or when the object is not the one the key names (the
  // resume file is then gone). True with no part left to send when the file
  // on disk still makes the object.
  bool uploadParts();

  // Restores the parts, counters and upload id from the resume file when
  // it matches the current upload and records every acknowledged part with
  // its digest; anything else (a file written before parts had digests, for
  // one) restores nothing. Virtual: the block uploaders keep a resume file
  // of their own layout.
  virtual void loadResume();
  // Writes the resume file of the current state; a failure is logged and
  // the upload goes on.
  virtual void saveResume();
  void deleteResume(std::string reply = std::string());
  // The service answered that it does not know the upload id (S3's 404
  // NoSuchUpload to a part or the complete: it completed or aborted the
  // upload while an answer was lost), or refused the complete's part list
  // for good. The resume file goes, so that the next post starts afresh
  // instead of failing for ever; the caller fails the run as for any
  // refusal.
  void forgetUpload();

  // The multipart bytes-sent report, with the part length of the request
  // (0 for initiate and complete).
  void onBytesSent(int partLen, unsigned long bytes);
  // A part was acknowledged: stores its etag and the digest of its bytes as
  // sent (md5Loc, the provider's partDigest), moves the counters, writes the
  // resume file and reports part-complete.
  void onPartDone(const PartData& part, std::string etag = std::string());

  // Resets the counters of a new run from the local file's size.
  void beginRun(int64_t lenLoc);
  // The bytes of part index (zero-based): the part size or the rest.
  int expectedPartLength(int index) const;

  Multipart m_parts;
  CloudResult m_result;
  int m_blockCur = 0;
  int m_blockCount = 0;
  // The parts before m_blockCur come from the resume file: the run proves
  // each against the file's bytes now before the object is assembled.
  bool m_partsRestored = false;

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
  // (empty: none needed). It also goes into the resume file with the part.
  virtual std::string partDigest(const char* data, int length);
  // Whether a part the resume file recorded as acknowledged still holds the
  // bytes the file holds there now (data). By default its md5Loc is the
  // partDigest of data; without one nothing is proved. Runs on the object
  // checksum's thread, beside the run.
  virtual bool recordedPartMatches(const Part& recorded, const char* data, int length);
  // The key the initiate answer and the resume file's "key" must name
  // (empty: not checked). Providers whose later requests go to the key the
  // initiate answered return the key they would initiate now, so that the
  // parts are never stored under another key and a changed folder starts
  // afresh instead of failing at every resume.
  virtual std::string resumeKey();
  // The code the service names a refusal by (S3's and OSS's Error
  // document, BOS's JSON "code"); empty by default.
  virtual std::string refusalCode(const CloudReply& reply);
  // Whether a refused part or complete says that the service does not know
  // the upload id, its 404 NoSuchUpload (then the step calls
  // forgetUpload()).
  virtual bool isUnknownUpload(const CloudReply& reply);
  // Whether a refused complete refuses the part list as it stands: a 4xx
  // InvalidPart (a part the service holds under another ETag, or not at
  // all) or InvalidPartOrder. Sent again, the same list would be refused
  // again; a 5xx, a dropped connection or a timeout may pass next time.
  bool refusesPartList(const CloudReply& reply);

  // The steps of the S3-style providers (AWS, OSS, BOS). As with
  // uploadObject, the provider makes each request and says which answer
  // proves it; the step sends it, logs a failure or a refusal and moves the
  // state. Each returns false when its request was not carried out or not
  // accepted.
  //
  // Reads an initiate answer's upload id and key into answer; false when
  // body is not in the service's document form at all.
  using InitiateReader = std::function<bool(const std::string& body, CloudResult& answer)>;
  // The initiate: a 200 whose body read names an upload id (and the
  // resumeKey(), when there is one) is kept in m_result and the resume file.
  bool initiateUpload(const CloudRequest& request, const InitiateReader& read);
  // The request of one part before the provider signs it and names its
  // path: a PUT of the part's bytes with their Content-Length and no
  // Content-Type.
  static CloudRequest PartPut(const PartData& part);
  // One part: request, made from PartPut(part), is sent; a 200 with a
  // non-blank ETag acknowledges the part (onPartDone).
  bool putPart(const PartData& part, const CloudRequest& request);
  // Whether the body of a 200 to the complete is the service's completion
  // answer: only that proves the object was put together.
  using CompletionProof = std::function<bool(const std::string& body)>;
  // The complete: request is sent with partList, the service's list of the
  // acknowledged parts, as its body; once completed, the resume file goes.
  bool completeUpload(const std::string& partList, CloudRequest request, const CompletionProof& completed);

  // send() for the steps of every multipart uploader: a failure that is no
  // stop is logged after caption.
  bool sendLogged(const CloudRequest& request, CloudReply& reply, const std::string& caption);
  // The log captions of a failed initiate, part and complete.
  static const char kInitiateFailed[];
  static std::string PartFailed(int index);
  static const char kCompleteFailed[];
  // The end of a run: complete when ok, else error once; nothing after a
  // stop.
  void finishRun(bool ok);

  // The parts of the resume files of every multipart uploader. Reads the
  // resume file into root: false when the local file or the resume file is
  // missing or the file is not a JSON object.
  bool readResume(Json::Value& root);
  // The acknowledged parts that root records ("blockCur") when it was
  // written for this file's size with counters that agree; -1 otherwise.
  int recordedPartCount(const Json::Value& root) const;
  // Restores the counters of blockCur acknowledged parts.
  void restoreCounters(int blockCur);
  // Writes root, which holds the upload's own members, with blocks and the
  // counters.
  void writeResume(Json::Value& root, const Json::Value& blocks);

  void bytesSent(int partLen, unsigned long n) override { onBytesSent(partLen, n); }

 private:
  // The bytes of the first count parts.
  int64_t confirmedBytes(int count) const;
  // The check of the parts the resume file restored (recordedPartMatches
  // over their records as restored); none when the run restored none.
  PartReader::PartCheck restoredPartCheck();
};

// True when wide and narrow have the same length and each code unit
// equals the byte at its place read as a signed 8-bit value.
bool SameText(const std::wstring& wide, const std::string& narrow);

}  // namespace cloud
