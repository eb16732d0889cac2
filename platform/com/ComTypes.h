#pragma once
// The basic types of the component object model as the control library and
// its hosts use them: result codes, identifiers, wide text (UTF-16, as on
// the platform the controls were written for) and handles. Only what the
// controls, their module and their hosts call is here.
#include <cstdint>
#include <string>

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using WORD = uint16_t;
using BOOL = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr HRESULT Hr(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = Hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = Hr(0x80004002);
constexpr HRESULT E_POINTER = Hr(0x80004003);
constexpr HRESULT E_FAIL = Hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = Hr(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = Hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = Hr(0x80070057);
constexpr HRESULT E_ACCESSDENIED = Hr(0x80070005);
constexpr HRESULT CLASS_E_NOAGGREGATION = Hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Hr(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = Hr(0x80040154);
constexpr HRESULT REGDB_E_IIDNOTREG = Hr(0x80040155);
constexpr HRESULT REGDB_E_WRITEREGDB = Hr(0x80040151);
constexpr HRESULT CO_E_NOTINITIALIZED = Hr(0x800401F0);
constexpr HRESULT CO_E_OBJNOTCONNECTED = Hr(0x800401FD);
constexpr HRESULT RPC_E_DISCONNECTED = Hr(0x80010108);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = Hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = Hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = Hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = Hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = Hr(0x80020006);
constexpr HRESULT DISP_E_BADPARAMCOUNT = Hr(0x8002000E);
constexpr HRESULT DISP_E_BADINDEX = Hr(0x8002000B);
constexpr HRESULT DV_E_FORMATETC = Hr(0x80040064);
constexpr HRESULT DV_E_TYMED = Hr(0x80040069);

// A system error code as an HRESULT (facility Win32).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code) : Hr((code & 0xFFFF) | 0x80070000);
}
// Text that has no form in the encoding asked for.
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

extern const GUID GUID_NULL;
extern const IID& IID_NULL;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", capital hex digits.
std::string GuidToString(REFGUID guid);
// Parses the braced form (either case); false for anything else.
bool GuidFromString(const std::string& text, GUID& guid);

// A window: the drop zone's window on the desktop.
struct HWND__;
using HWND = HWND__*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINTL {
  LONG x;
  LONG y;
};
