#pragma once
// Dispatch from a type library's static description: the names, DISPIDs,
// kinds and single parameters of one dual interface's members, and the
// checks that the automation layer makes before a member runs (the member
// exists, is invoked as what it is, gets one argument of its type).
#include <cstddef>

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

// A script's function as the IDispatchEx that a callback property takes:
// null stays null; an object without IDispatchEx gives DISP_E_TYPEMISMATCH.
// On S_OK *out holds one reference (or null).
HRESULT AsDispatchEx(IDispatch* given, IDispatchEx** out);

}  // namespace com
