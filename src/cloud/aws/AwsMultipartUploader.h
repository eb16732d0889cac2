#pragma once
// Uploads one local file larger than 5 MiB to Amazon S3 with the multipart
// protocol: initiate, one PUT per 5 MiB part, complete. After the initiate
// and after every acknowledged part it rewrites the resume file, from which
// a later run with resume on continues after the last acknowledged part.
// Driven once by the cloud poster on its upload thread.
#include <mutex>
#include <string>

#include "src/cloud/MultipartUploader.h"
#include "foundation/BufferView.h"

namespace Brevak {
namespace IO {
class MapFile;
}
}  // namespace Brevak

namespace aws {

class AwsMultipartUploader : public cloud::MultipartUploader {
 public:
  void post(bool resume) override;
  void postAsync() override;

  void run();
  bool initiate();
  // False when the reply holds no upload id.
  bool parseInitiate(std::string reply);
  void onInitError(std::string text);
  bool uploadParts();
  void onPartError(int index, std::string text);
  bool complete();
  void onMergeError(std::string text);

 private:
  // One part read from the file and hashed, ready to be sent.
  struct PartData {
    int index = -1;
    int64_t offset = 0;
    int expected = 0;
    int length = 0;
    bool ok = false;
    BufferView<char> data;
    std::string hash;  // hex SHA-256 of the bytes
  };
  PartData readPart(Brevak::IO::MapFile& file, int index, BufferView<char>& buffer);
  bool sendPart(int index, const PartData& part);

  std::mutex m_readLock;  // the part readers share the file
};

}  // namespace aws
