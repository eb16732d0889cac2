/*
 * Defines the identifiers, names and dispatch tables that the header declares, with one set of
 * GUIDs, library name, ProgIDs and type-library platform key chosen at compile time by
 * SKYHAUL_CONTROL_32BIT. It also builds the registry script for the type library and its two dual
 * interfaces. The dispatch tables pair each scripting member with its DISPID, kind and single
 * parameter. RegisterTypeLibrary assembles its script from the chosen LIBID, platform key and one
 * InterfaceEntry per interface, then passes it to the registrar with the MODULE and HELPDIR
 * replacements.
 */
#include "Controls/TavrimoAppLib.h"

#include "platform/com/Registrar.h"

#if defined(SKYHAUL_CONTROL_32BIT)
// The two builds use different GUIDs, so their classes, interfaces and type libraries get distinct
// keys under the classes root.
const CLSID CLSID_PageBridge = {0x7178A127, 0xB283, 0x40A8, {0x8F, 0x96, 0x33, 0xAF, 0x31, 0xA5, 0x34, 0x6C}};
const CLSID CLSID_DropZone = {0x02E4EF4C, 0xB690, 0x4681, {0x9D, 0x89, 0x01, 0x6F, 0xC5, 0x98, 0x98, 0x26}};
const IID IID_IPageBridge = {0x1201C52B, 0x2908, 0x4753, {0x8B, 0xE1, 0x76, 0x66, 0x73, 0x55, 0xED, 0xCB}};
const IID IID_IDropZone = {0x8AF1273A, 0x80E5, 0x40B2, {0x89, 0x1E, 0x9D, 0x74, 0xD4, 0xBE, 0xC3, 0x63}};
const GUID LIBID_TavrimoAppLib = {0x703F2281, 0x4A7F, 0x4BB9, {0x9F, 0xD7, 0x80, 0xCF, 0x0A, 0xB2, 0x29, 0xBE}};
const GUID APPID_TavrimoApp = {0x680F65ED, 0xCEBF, 0x4C56, {0xB9, 0xF9, 0xD8, 0x1C, 0xE2, 0x6A, 0x60, 0x21}};
const char* const kLibraryName = "Skyhaul2";
const char* const kPageBridgeProgId = "Brevak.Lumeridge2";
const char* const kDropZoneProgId = "Brevak.Tessavine2";
namespace {
// Names the subkey under the type library's '0' key that holds the module path, so the key follows
// the build's bitness.
const char kTypeLibPlatform[] = "win32";
}
#else
const CLSID CLSID_PageBridge = {0x88210517, 0xA8DA, 0x45EE, {0x8D, 0xE9, 0xBB, 0xF0, 0xDD, 0xB5, 0xF3, 0x14}};
const CLSID CLSID_DropZone = {0x7CF4A5E4, 0x7E0D, 0x4383, {0x90, 0x10, 0xD9, 0x63, 0xB6, 0xC7, 0xD7, 0xE3}};
const IID IID_IPageBridge = {0xF14BCFFA, 0xFD11, 0x4293, {0x9C, 0x51, 0xC2, 0x18, 0x55, 0xB3, 0xC6, 0xC5}};
const IID IID_IDropZone = {0x4C22A8C6, 0xB42D, 0x45B2, {0xBB, 0x54, 0x3A, 0x51, 0xF3, 0xBD, 0xFF, 0x8A}};
const GUID LIBID_TavrimoAppLib = {0xF9E43C62, 0x4207, 0x41C9, {0xBE, 0x3D, 0x16, 0x9E, 0xEB, 0x14, 0xBF, 0xB8}};
const GUID APPID_TavrimoApp = {0x6C08BEC1, 0x2204, 0x40FC, {0xA1, 0x2C, 0x02, 0x43, 0xE4, 0x34, 0x85, 0xF9}};
const char* const kLibraryName = "Skyhaul2x64";
const char* const kPageBridgeProgId = "Brevak.Lumeridge2x64";
const char* const kDropZoneProgId = "Brevak.Tessavine2x64";
namespace {
const char kTypeLibPlatform[] = "win64";
}
#endif

// Supplied by the build as a macro.
const char* const kFileVersion = SKYHAUL_CONTROL_FILE_VERSION;

namespace {

// Entries follow DISPIDs 1 to 4. The recvMessage setter takes VT_DISPATCH to match
// put_recvMessage's IDispatchEx argument, and Version is a getter whose out parameter is val.
const DispatchMember kPageBridgeMembers[] = {
    {u"postMessage", DISPID_postMessage, MemberKind::Method, u"newVal", VT_BSTR},
    {u"FireRecvMessage", DISPID_FireRecvMessage, MemberKind::Method, u"json", VT_BSTR},
    {u"Version", DISPID_Version, MemberKind::PropertyGet, u"val", VT_BSTR},
    {u"recvMessage", DISPID_PageBridge_recvMessage, MemberKind::PropertyPut, u"newVal", VT_DISPATCH},
};

// DISPIDs belong to one interface, so the drop zone's only member can reuse 1, the number that
// postMessage has on the page bridge.
const DispatchMember kDropZoneMembers[] = {
    {u"recvMessage", DISPID_DropZone_recvMessage, MemberKind::PropertyPut, u"newVal", VT_DISPATCH},
};

// The automation marshaller, which a registered type library names for its
// dual interfaces until a proxy/stub of their own replaces it.
const char kAutomationMarshaller[] = "{00020424-0000-0000-C000-000000000046}";

// Writes one Interface subkey in script form. The IID key has the interface name as its value,
// with a ProxyStubClsid32 and a TypeLib subkey holding the LIBID and Version 1.0. The indentation
// fits it inside the Interface block that RegisterTypeLibrary opens.
std::string InterfaceEntry(const IID& iid, const char* name) {
  return "    '" + GuidToString(iid) + "' = s '" + name + "'\n    {\n      ProxyStubClsid32 = s '" +
         kAutomationMarshaller + "'\n      TypeLib = s '" + GuidToString(LIBID_TavrimoAppLib) +
         "'\n      {\n        val Version = s '1.0'\n      }\n    }\n";
}

}  // namespace

// std::size counts the entries at compile time, so a member added to an array above is counted
// without further edits.
const DispatchInterface kPageBridgeDispatch = {kPageBridgeMembers, std::size(kPageBridgeMembers)};
const DispatchInterface kDropZoneDispatch = {kDropZoneMembers, std::size(kDropZoneMembers)};

HRESULT RegisterTypeLibrary(const std::string& modulePath, bool doRegister) {
  // Only '/' is searched. For /opt/x/lib.so the help directory is /opt/x, and a path with no
  // slash, or a module directly in '/', gives an empty HELPDIR.
  const size_t slash = modulePath.rfind('/');
  const std::string helpDir = slash == std::string::npos ? std::string() : modulePath.substr(0, slash);
  // NoRemove keeps the shared TypeLib and Interface keys when unregistering. Only the LIBID key
  // and the two IID keys below them are removed.
  const std::string script = std::string("HKCR\n{\n  NoRemove TypeLib\n  {\n    '") +
                             GuidToString(LIBID_TavrimoAppLib) +
                             "'\n    {\n      '1.0' = s 'TavrimoApp 1.0 类型库'\n      {\n        '0'\n        {\n"
                             "          " + kTypeLibPlatform + " = s '%MODULE%'\n        }\n"
                             "        FLAGS = s '0'\n        HELPDIR = s '%HELPDIR%'\n      }\n    }\n  }\n"
                             "  NoRemove Interface\n  {\n" +
                             InterfaceEntry(IID_IPageBridge, "IPageBridge") +
                             InterfaceEntry(IID_IDropZone, "IDropZone") + "  }\n}\n";
  // %MODULE% and %HELPDIR% in the script take these values, and doRegister chooses between writing
  // and removing the keys.
  return com::UpdateRegistryFromScript(script, {{"MODULE", modulePath}, {"HELPDIR", helpDir}}, doRegister);
}
