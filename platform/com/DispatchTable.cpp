/*
 * Checks scripted automation calls against a static member table before a control runs them.
 * DispGetIDsOfNames maps names to DISPIDs without regard to letter case. DispCheckInvoke checks
 * flags, argument count and argument type, then hands back the member and its uncopied argument.
 * DispPutDispatchEx turns a checked callback argument into an IDispatchEx for a setter.
 */
#include "platform/com/DispatchTable.h"

#include <cwctype>

// A linear scan; if two entries share an id, the first one in the table is returned.
const DispatchMember* DispatchInterface::find(DISPID id) const {
  for (size_t i = 0; i < count; ++i)
    if (members[i].id == id) return &members[i];
  return nullptr;
}

namespace com {
namespace {

// Names compare without regard to letter case, as scripts name members.
bool SameName(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  // Both strings must end together: comparing "Name" with "Names" stops at the end of the first
  // while the second still has 's', so they differ.
  return *a == *b;
}

}  // namespace

HRESULT DispGetIDsOfNames(const DispatchInterface& table, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  const DispatchMember* member = nullptr;
  // There is no break, so when several members match, the last one in the table wins.
  for (size_t i = 0; i < table.count; ++i)
    if (SameName(names[0], table.members[i].name)) member = &table.members[i];
  HRESULT hr = S_OK;
  ids[0] = member ? member->id : DISPID_UNKNOWN;
  if (!member) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {
    if (member && member->parameter && SameName(names[i], member->parameter)) {
      // A member has at most one parameter, so its name always maps to position 0. Names after an
      // unknown one are still filled in.
      ids[i] = 0;
    } else {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

HRESULT DispCheckInvoke(const DispatchInterface& table, DISPID id, REFIID riid, WORD flags,
                        const DISPPARAMS* params, const DispatchMember** member, VARIANT* arg,
                        UINT* argError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!params || !member || !arg) return E_INVALIDARG;
  const DispatchMember* m = table.find(id);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  // The argument is cleared only once the member is found: earlier failures leave arg untouched,
  // later ones leave it empty.
  VariantInit(arg);
  switch (m->kind) {
    case MemberKind::PropertyGet:
      if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
      // A get returns here, before the single-argument checks below.
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      *member = m;
      return S_OK;
    case MemberKind::Method:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (params->cNamedArgs != 0) return DISP_E_PARAMNOTFOUND;
      break;
    case MemberKind::PropertyPut:
      if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) return DISP_E_MEMBERNOTFOUND;
      // A put must name its one argument DISPID_PROPERTYPUT; a method must pass it by position
      // only.
      if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
          params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTFOUND;
      break;
  }
  if (params->cArgs != 1 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  const VARIANT& given = params->rgvarg[0];
  if (m->type == VT_BSTR && given.vt == VT_BSTR) {
    arg->vt = VT_BSTR;
    arg->bstrVal = given.bstrVal;
  } else if (m->type == VT_DISPATCH && (given.vt == VT_DISPATCH || given.vt == VT_NULL)) {
    arg->vt = VT_DISPATCH;
    arg->pdispVal = given.vt == VT_DISPATCH ? given.pdispVal : nullptr;
  } else {
    // The only argument is at index 0.
    if (argError) *argError = 0;
    return DISP_E_TYPEMISMATCH;
  }
  *member = m;
  return S_OK;
}

HRESULT DispNoTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DispNoTypeInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT DispPutDispatchEx(const VARIANT& arg, UINT* argError, const std::function<HRESULT(IDispatchEx*)>& put) {
  IDispatchEx* callback = nullptr;
  // VT_NULL or a null pointer leaves callback null, and put still runs with it.
  if (arg.vt == VT_DISPATCH && arg.pdispVal &&
      FAILED(arg.pdispVal->QueryInterface(IID_IDispatchEx, reinterpret_cast<void**>(&callback)))) {
    if (argError) *argError = 0;
    return DISP_E_TYPEMISMATCH;
  }
  const HRESULT hr = put(callback);
  if (callback) callback->Release();
  return hr;
}

}  // namespace com
