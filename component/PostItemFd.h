#pragma once
// One local folder with its files, as the page's folder records give it.
// The folder's own form fields stay empty: a record's "fields" reach only
// its files.
#include <memory>
#include <vector>

#include "component/PostItem.h"

class PostItemFd : public PostItem {
 public:
  // Reads a folder record (the "check_folder" message, or the "folder" of a
  // "post_folder" message). Never throws: an error is logged and the files
  // read before it stay. False when the record or one of its file entries
  // held a value that could not be read (such a folder is not the page's).
  bool load(const Json::Value& record);
  // Appends one record per file to target["files"]; nothing of the folder.
  void toJson(Json::Value& target) const override;

  std::vector<std::shared_ptr<PostItem>> files;
};
