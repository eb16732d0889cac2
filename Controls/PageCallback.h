#pragma once
// The page's function that a control calls with each message: the
// recvMessage property of both controls. Page thread only.
#include <string>

#include "platform/com/Interfaces.h"

class PageCallback {
 public:
  PageCallback() = default;
  ~PageCallback();
  PageCallback(const PageCallback&) = delete;
  PageCallback& operator=(const PageCallback&) = delete;

  // The property's setter: the same pointer changes nothing; otherwise the
  // new one (null clears) gets a reference and the old one is released.
  void set(IDispatchEx* callback);
  bool isSet() const { return m_callback != nullptr; }

  // Calls the function with text as its one argument (DISPID_VALUE,
  // LOCALE_USER_DEFAULT, DISPATCH_METHOD); its result is ignored. Nothing
  // when no function is set.
  void call(BSTR text);
  // The same with UTF-8 text, in a BSTR made and freed here.
  void callWithUtf8(const std::string& text);

 private:
  IDispatchEx* m_callback = nullptr;
};
