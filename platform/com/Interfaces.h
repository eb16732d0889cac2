#pragma once
// The interfaces that the controls implement or call, with the methods, the
// order and the result codes of the platform's definitions, and their
// interface identifiers. Interfaces that appear only as parameter types
// (type information, service providers, enumerators, advise sinks) are
// declared and never defined: nothing here implements or calls them.
#include "platform/com/ComTypes.h"
#include "platform/com/DataTransfer.h"
#include "platform/com/Variant.h"

struct ITypeInfo;
struct IServiceProvider;
struct IEnumFORMATETC;
struct IEnumSTATDATA;
struct IAdviseSink;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // released, never deleted through the interface
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError) = 0;

 protected:
  ~IDispatch() = default;
};

// The script engine's objects (a page's function among them).
struct IDispatchEx : IDispatch {
  virtual HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) = 0;
  virtual HRESULT InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, IServiceProvider* caller) = 0;
  virtual HRESULT DeleteMemberByName(BSTR name, DWORD flags) = 0;
  virtual HRESULT DeleteMemberByDispID(DISPID id) = 0;
  virtual HRESULT GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) = 0;
  virtual HRESULT GetMemberName(DISPID id, BSTR* name) = 0;
  virtual HRESULT GetNextDispID(DWORD flags, DISPID id, DISPID* next) = 0;
  virtual HRESULT GetNameSpaceParent(IUnknown** parent) = 0;

 protected:
  ~IDispatchEx() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IObjectWithSite : IUnknown {
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID riid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

struct IDataObject : IUnknown {
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;

 protected:
  ~IDataObject() = default;
};

struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

// In-place activation of a windowed control, reduced to what this desktop
// needs: the container gives a parent window and a rectangle, the control
// makes its window there; deactivation destroys it.
struct IControlWindow : IUnknown {
  virtual HRESULT CreateControlWindow(HWND parent, const RECT* position, HWND* window) = 0;
  virtual HRESULT DestroyControlWindow() = 0;

 protected:
  ~IControlWindow() = default;
};

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IDispatchEx;
extern const IID IID_IClassFactory;
extern const IID IID_IObjectWithSite;
extern const IID IID_IObjectSafety;
extern const IID IID_IDataObject;
extern const IID IID_IDropTarget;
extern const IID IID_IGlobalInterfaceTable;
extern const IID IID_IControlWindow;
extern const CLSID CLSID_StdGlobalInterfaceTable;
