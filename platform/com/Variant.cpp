/*
 * Initializes and clears VARIANTs: clearing frees the owned BSTR or releases the interface by type
 * tag, then resets to VT_EMPTY.
 */
#include "platform/com/Variant.h"

#include "platform/com/Interfaces.h"

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  // Zeroing the double, the widest member, clears every union alternative.
  v->dblVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}
