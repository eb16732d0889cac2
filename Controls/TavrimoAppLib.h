#pragma once
// The control library's type library: its identifiers (each build, 64-bit
// and 32-bit, has its own set), names and version, the two scripting
// interfaces, and their members' names and DISPIDs, which GetIDsOfNames and
// Invoke answer from.
#include <string>

#include "platform/com/DispatchTable.h"
#include "platform/com/Interfaces.h"

extern const CLSID CLSID_PageBridge;
extern const CLSID CLSID_DropZone;
extern const IID IID_IPageBridge;
extern const IID IID_IDropZone;
extern const GUID LIBID_TavrimoAppLib;
extern const GUID APPID_TavrimoApp;

// "Skyhaul2x64" or "Skyhaul2".
extern const char* const kLibraryName;
// "Brevak.Lumeridge2x64" / "Brevak.Tessavine2x64" (without "x64" in the
// 32-bit build); the versioned ProgIDs add ".1".
extern const char* const kPageBridgeProgId;
extern const char* const kDropZoneProgId;
// The library's FileVersion: four decimal numbers separated by commas.
extern const char* const kFileVersion;

struct IPageBridge : IDispatch {
  virtual HRESULT postMessage(BSTR newVal) = 0;
  virtual HRESULT FireRecvMessage(BSTR json) = 0;
  virtual HRESULT get_Version(BSTR* val) = 0;
  virtual HRESULT put_recvMessage(IDispatchEx* newVal) = 0;

 protected:
  ~IPageBridge() = default;
};

struct IDropZone : IDispatch {
  virtual HRESULT put_recvMessage(IDispatchEx* newVal) = 0;

 protected:
  ~IDropZone() = default;
};

constexpr DISPID DISPID_postMessage = 1;
constexpr DISPID DISPID_FireRecvMessage = 2;
constexpr DISPID DISPID_Version = 3;
constexpr DISPID DISPID_PageBridge_recvMessage = 4;
constexpr DISPID DISPID_DropZone_recvMessage = 1;

extern const DispatchInterface kPageBridgeDispatch;
extern const DispatchInterface kDropZoneDispatch;

// Registration of the type library (under TypeLib and Interface in the
// classes root) for the module at modulePath.
HRESULT RegisterTypeLibrary(const std::string& modulePath, bool doRegister);
