#pragma once
// The codes that the page's error events carry: "md5_error" as decimal
// text, "post_error" as a number. Their values are the page's protocol and
// never change.
#include <cstdint>

enum Md5ErrorCode : int {
  // The file was empty or unopenable when its checksum started, or it
  // yielded fewer or more bytes than its size; also a check whose command
  // could not be read.
  kMd5ChecksumFailed = 0,
  // The local path did not exist at check time.
  kMd5FileMissing = 2,
  // The file had no bytes when its checksum thread began.
  kMd5EmptyFile = 5,
};

enum PostErrorCode : uint32_t {
  // The upload failed: the provider's uploader reported a failure, or no
  // uploader could run it; also an upload whose command could not be read.
  kPostProviderFailed = 0,
  // Web-server posters: a range or single request was not accepted (or its
  // header block could not be sent).
  kPostRequestRejected = 1,
  // Web-server posters: the response headers or the status could not be
  // read.
  kPostNoResponse = 2,
  // Larger than the settings' size limit or the fixed maximum.
  kPostTooLarge = 4,
  // Empty, or without a size that can be read.
  kPostEmptyFile = 5,
};
