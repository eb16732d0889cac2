#pragma once
// Uploads one local file larger than 4 MiB to Tencent COS with the file
// API's sliced upload: an "upload_slice" init that opens a session (and
// tells how much of the file the service already holds, or that it stores
// the file already), then one "upload_slice" per 512 KiB slice with the
// session and the slice's offset; the last slice stores the file. There is
// no resume file and no finishing request: a later upload of the same file
// goes on from the offset that the service reports. The slices are read
// ahead by the multipart base's part loop. Driven once by the cloud poster
// on its upload thread.
#include <string>

#include "src/cloud/MultipartUploader.h"

namespace qcloud {

// Bytes per slice.
constexpr int kSliceSize = 0x80000;

class QCloudMultipartUploader : public cloud::MultipartUploader {
 public:
  QCloudMultipartUploader();

  // The counters from the local file, then run(). resume is ignored: the
  // service's offset says where the upload goes on.
  void post(bool resume) override;
  // In place of the S3-style run: the init, then the slices from the
  // service's offset; complete once when the file is stored (also when the
  // service already held it) and the file's bytes are the checksum's, else
  // error once unless stopped.
  void run();

  // The session of the init reply.
  std::string m_session;

 protected:
  // The init; false when it was not carried out or not accepted. Sets
  // m_stored when the service already holds the file.
  bool initiate() override;
  // One slice; false when it was not carried out or not accepted.
  bool uploadPart(const cloud::PartData& part) override;
  // Not part of the run: COS has no finishing request, the last slice
  // stores the file.
  bool complete() override;
  // COS keeps no resume file: a FILE.cloud.cfg beside the file belongs to
  // another provider's upload of it and stays.
  void removeResumeFile() override;

 private:
  // Takes the session and the offset of an accepted init's "data".
  bool parseInitiate(const Json::Value& data);
  // Slice index was acknowledged: the confirmed and sent counts move to
  // its end and the next slice follows it.
  void onSliceDone(int index, int length);

  bool m_stored = false;
};

}  // namespace qcloud
