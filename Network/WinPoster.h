#pragma once
// The web-server poster over the second HTTP client (WinHttpClient): the
// sends of INetPoster with their ranges, fields and reports, each request
// made through WinHttpClient instead. Its single request carries no
// "lenSvr" field and asks the server to close the connection. The worker
// makes it instead of INetPoster when the settings hold a user name and a
// password. Threads as INetPoster.
#include <string>

#include "Network/INetPoster.h"

class WinPoster : public INetPoster {
 public:
  WinPoster();
  ~WinPoster() override;

  bool postRange(Brevak::IO::MapFile& file, int range) override;
  void uploadWhole() override;

 protected:
  // The 32-bit build traces each range read on the debugger channel.
  void onRangeRead(int range, int n) override;

 private:
  bool sendOverWinHttp(const std::wstring& url, const std::string& headers, MemFile& body);
};
