#pragma once
// Dispatch from a type library's static description: the names, DISPIDs,
// kinds and single parameters of one dual interface's members, and the
// checks that the automation layer makes before a member runs (the member
// exists, is invoked as what it is, gets one argument of its type).
#include <cstddef>
#include <functional>

#include "platform/com/Interfaces.h"

enum class MemberKind { Method, PropertyGet, PropertyPut };

struct DispatchMember {
  const char16_t* name;
  DISPID id;
  MemberKind kind;
  const char16_t* parameter;  // its name
  VARTYPE type;               // VT_BSTR, or VT_DISPATCH for an interface pointer
};

struct DispatchInterface {
  const DispatchMember* members;
  size_t count;
  const DispatchMember* find(DISPID id) const;
};

namespace com {

// GetIDsOfNames: names[0] is a member (any letter case), the others its
// parameter's name. Unknown names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
HRESULT DispGetIDsOfNames(const DispatchInterface& table, LPOLESTR* names, UINT count, DISPID* ids);

// The checks of Invoke. On S_OK, *member is the member to run and *arg its
// argument: for a VT_BSTR parameter the BSTR (not copied), for a
// VT_DISPATCH one the IDispatch pointer or null (VT_NULL or a null
// VT_DISPATCH). A property get takes no argument.
HRESULT DispCheckInvoke(const DispatchInterface& table, DISPID id, REFIID riid, WORD flags,
                        const DISPPARAMS* params, const DispatchMember** member, VARIANT* arg,
                        UINT* argError);

// GetTypeInfoCount and GetTypeInfo of an object whose names come from a
// table: it has no type information object (count 0, DISP_E_BADINDEX).
HRESULT DispNoTypeInfoCount(UINT* count);
HRESULT DispNoTypeInfo(ITypeInfo** info);

// A callback property's argument (from DispCheckInvoke) handed to put as
// the IDispatchEx a script's function is: null stays null; an object
// without IDispatchEx gives DISP_E_TYPEMISMATCH (argError 0).
HRESULT DispPutDispatchEx(const VARIANT& arg, UINT* argError, const std::function<HRESULT(IDispatchEx*)>& put);

}  // namespace com
