#pragma once
// The peer upload suite's steps for the block-upload providers (Upyun,
// Qiniu), whose peers (tests/peers/upyunfront.js, qiniufront.js) log
// "METHOD HOST PATH WHAT STATUS" and the secrets they saw or issued
// (beside the log, in requests.log.secrets). The program runs west of UTC
// (TZ=SKY8); uploads go into the folder "photos" in blocks of 4 MiB.
#include <json/value.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cloud/PeerUploadSuite.h"

class StoreUploadTest : public PeerUploadSuite {
 protected:
  static constexpr int64_t kBlock = 4194304;

  // The program west of UTC, its debug log at logFile() (hides the suite's),
  // with env added to its environment.
  std::unique_ptr<HostProcess> startHost(const std::map<std::string, std::string>& env = {});
  // "init" into the folder "photos", with that secret key.
  void init(HostProcess& host, const std::string& sk = StoreFront::kSecretKey);
  // The object key of a file: "photos/" + md5 + ext.
  static std::string key(const std::string& md5, const std::string& ext = ".bin") { return "photos/" + md5 + ext; }
  // "lenSvr" of each "post_part", in order.
  static std::vector<int64_t> Parts(const Outcome& out);
  // Waits until a log line holds text; false when none did in time.
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;
  // Every secret, signature and token the peer saw or issued.
  std::vector<std::string> secrets() const;
  // None of them is in text.
  void expectNoSecretIn(const std::string& text) const;

  // host uploads a new file of size bytes as id: "post_process" reports,
  // a "post_part" with each of parts (none for one request), then
  // "post_complete"; the object stored and no resume file left.
  void expectUploaded(HostProcess& host, int id, int64_t size, const std::vector<int64_t>& parts);
  // A new program uploads a new file of size bytes with that secret key,
  // after the peer took fault ("" for none): exactly one "post_error" 0,
  // nothing after it, nothing stored.
  void expectOnePostError(const std::string& fault, const std::string& sk, int64_t size, int id);
  // A new program uploads path until blocks 1 and 2 are confirmed and the
  // peer holds block 3 half read (fault: a "stall" whose log line holds
  // stallText); returns the program then.
  std::unique_ptr<HostProcess> uploadUntilBlock3Stalls(const std::string& path, const std::string& md5, int id,
                                                       const std::string& fault, const std::string& stallText);
  // The same, then "stop_file": the upload ends quietly, and saved holds
  // the resume file it leaves.
  void stopWhileBlock3IsSent(const std::string& path, const std::string& md5, int id, const std::string& fault,
                             const std::string& stallText, Json::Value& saved);
  // A new program resumes the upload of path, the page reporting lenSvr
  // bytes on the server; its events up to the outcome.
  Outcome resumeUpload(const std::string& path, const std::string& md5, int id, int64_t lenSvr);
  // Writes the resume file of a file of size bytes as this system writes it
  // after blockCur blocks into "photos", each block's record being record
  // with its "index", all naming url as "hostPre" and "url".
  void plantResumeFile(const std::string& path, const std::string& md5, int64_t size, int blockCur,
                       const Json::Value& record, const std::string& url) const;
  // A new program uploads a small file (it completes) and a file of three
  // blocks that fails under fault; the debug log's text and the resume file
  // left.
  void uploadLogged(const std::string& fault, std::string& log, std::string& resume);
  // Makes one file of each size under a folder "tree" (".dat" files), posts
  // the folder and expects every file and then the folder to complete, and
  // every object stored.
  void expectFolderUploaded(const std::vector<int64_t>& sizes);

  // The finishing request (merge, mkfile) of a three-block upload takes
  // fault; the program's response limit is 2 s.
  struct FinishFault {
    const char* name;
    const char* fault;
    bool kept;        // the resume file stays for the next post
    int blocksAgain;  // blocks that post sends
  };
  // For each case: exactly one "post_error" 0, the resume file kept or
  // gone, then a new program's post of the file (the page reporting every
  // block) stores it, sending blocksAgain blocks (log lines holding
  // blockText) and leaving no resume file.
  void expectFinishFaults(const std::vector<FinishFault>& cases, const std::string& blockText);
  // An upload stopped after two blocks into "photos" (fault and stallText
  // as for uploadUntilBlock3Stalls), then posted again into "other" with
  // the page's lenSvr of two blocks: it starts afresh (every block sent
  // again, blocks logged with blockText; no progress claims a byte on the
  // server before the new upload's first block), and the object is stored
  // under "other".
  void expectAFolderChangeStartsAfresh(const std::string& fault, const std::string& stallText,
                                       const std::string& blockText);
};
