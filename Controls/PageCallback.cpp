#include "Controls/PageCallback.h"

PageCallback::~PageCallback() { set(nullptr); }

void PageCallback::set(IDispatchEx* callback) {
  if (callback == m_callback) return;
  if (callback) callback->AddRef();
  IDispatchEx* old = m_callback;
  m_callback = callback;
  if (old) old->Release();
}

void PageCallback::call(BSTR text) {
  if (!m_callback) return;
  // Held for the call: the function may clear the property while it runs.
  IDispatchEx* callback = m_callback;
  callback->AddRef();
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = text;  // not copied: the caller keeps it
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  callback->InvokeEx(DISPID_VALUE, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&result);
  callback->Release();
}

void PageCallback::callWithUtf8(const std::string& text) {
  if (!m_callback) return;
  BSTR bstr = com::BstrFromUtf8(text);
  if (!bstr) return;  // no memory: this message is lost
  call(bstr);
  SysFreeString(bstr);
}
