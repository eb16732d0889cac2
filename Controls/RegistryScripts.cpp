/*
 * Builds registrar script text for the library's AppID and its two classes, leaving %MODULE%,
 * %APPID% and %OLEMISC% as placeholders.
 */
#include "Controls/RegistryScripts.h"

#include "Controls/TavrimoAppLib.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The ProgID keys and the class key of one class; extra holds the class
// key's own additions.
std::string ClassScript(const CLSID& clsid, const char* progId, const char* description, bool curVerHasClsid,
                        const std::string& extra) {
  const std::string id = GuidToString(clsid);
  // For a ProgID P, the class gets P.1 pointing at the CLSID and P pointing at P.1 through CurVer,
  // and the class key names both back.
  const std::string versioned = std::string(progId) + ".1";
  const std::string desc = Quoted(description);
  std::string s = "HKCR\n{\n";
  s += "  " + Quoted(versioned) + " = s " + desc + "\n  {\n    CLSID = s " + Quoted(id) + "\n  }\n";
  s += "  " + Quoted(progId) + " = s " + desc + "\n  {\n";
  if (curVerHasClsid) s += "    CLSID = s " + Quoted(id) + "\n";
  s += "    CurVer = s " + Quoted(versioned) + "\n  }\n";
  // On register, ForceRemove replaces any existing class key wholesale, while NoRemove keeps the
  // shared CLSID key on unregister. The extra keys land between InprocServer32 and TypeLib.
  s += "  NoRemove CLSID\n  {\n    ForceRemove " + Quoted(id) + " = s " + desc + "\n    {\n";
  s += "      ProgID = s " + Quoted(versioned) + "\n";
  s += "      VersionIndependentProgID = s " + Quoted(progId) + "\n";
  s += "      ForceRemove Programmable\n";
  s += "      InprocServer32 = s '%MODULE%'\n      {\n        val ThreadingModel = s 'Apartment'\n      }\n";
  s += extra;
  s += "      TypeLib = s " + Quoted(GuidToString(LIBID_TavrimoAppLib)) + "\n";
  s += "    }\n  }\n}\n";
  return s;
}

}  // namespace

std::string AppIdScript() {
  const std::string name = kLibraryName;
  // Registers the AppID under the library name and maps the library's file name, kLibraryName plus
  // .DLL, back to it.
  return "HKCR\n{\n  NoRemove AppID\n  {\n    '%APPID%' = s " + Quoted(name) + "\n    " + Quoted(name + ".DLL") +
         "\n    {\n      val AppID = s '%APPID%'\n    }\n  }\n}\n";
}

std::string PageBridgeScript() {
  // The page bridge's version-independent ProgID also carries the CLSID, and the class adds no
  // extra keys.
  return ClassScript(CLSID_PageBridge, kPageBridgeProgId, "PageBridge Class", true, "");
}

std::string DropZoneScript() {
  // The drop zone's ProgID resolves through CurVer only.
  return ClassScript(CLSID_DropZone, kDropZoneProgId, "DropZone Class", false,
                     "      ForceRemove Control\n"
                     "      ForceRemove ToolboxBitmap32 = s '%MODULE%, 104'\n"
                     "      MiscStatus = s '0'\n      {\n        '1' = s '%OLEMISC%'\n      }\n"
                     "      Version = s '1.0'\n");
}
