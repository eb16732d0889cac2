#pragma once
// The requests of an S3-style upload (AWS, OSS, BOS) told apart by their
// target: initiate ("?uploads"), part ("partNumber=N&uploadId=..."),
// complete ("?uploadId=...") or a single PUT of the object.
#include <string>

#include "tests/cloud/ScriptedService.h"

enum class S3Step { Initiate, Part, Complete, Object };

inline S3Step S3StepOf(const SentRequest& r) {
  if (r.targetHas("?uploads")) return S3Step::Initiate;
  if (r.targetHas("partNumber=")) return S3Step::Part;
  if (r.targetHas("?uploadId=")) return S3Step::Complete;
  return S3Step::Object;
}

// The part number N of a part's target.
inline std::string S3PartNumberOf(const SentRequest& r) {
  const size_t at = r.target.find("partNumber=") + 11;
  return r.target.substr(at, r.target.find('&', at) - at);
}
