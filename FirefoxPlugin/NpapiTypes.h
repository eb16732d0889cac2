#pragma once
// The parts of the NPAPI plug-in interface that this plug-in uses: the
// instance handle, the window, the scripting values and objects, and the
// two function tables that the browser and the plug-in exchange. Written
// from the interface's published layouts (C layout, Unix form); every
// member sits where a browser expects it, also the slots we never call.
#include <cstdint>

extern "C" {

using NPError = int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;
using NPReason = int16_t;
using NPUTF8 = char;
using NPIdentifier = void*;

// Result codes.
constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
constexpr NPError NPERR_INVALID_PARAM = 9;

// The version this plug-in was written for: major 0, minor 27.
constexpr uint16_t NP_VERSION_MAJOR = 0;
constexpr uint16_t NP_VERSION_MINOR = 27;

// One plug-in instance: pdata is the plug-in's, ndata the browser's.
struct NPP_t {
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

enum NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable };

struct NPWindow {
  void* window;  // the native handle (an X window id on Unix), or none
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  void* ws_info;  // Unix only
  NPWindowType type;
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

struct NPPrint;  // never read

// What the browser asks of the plug-in (NPP_GetValue, NP_GetValue).
enum NPPVariable {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginScriptableNPObject = 15,
};

// What the plug-in asks of the browser (NPN_GetValue).
enum NPNVariable {
  NPNVWindowNPObject = 15,
};

// Scripting values.
struct NPString {
  const NPUTF8* UTF8Characters;  // not NUL-terminated
  uint32_t UTF8Length;
};

enum NPVariantType {
  NPVariantType_Void,
  NPVariantType_Null,
  NPVariantType_Bool,
  NPVariantType_Int32,
  NPVariantType_Double,
  NPVariantType_String,
  NPVariantType_Object,
};

struct NPObject;

struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

// A scriptable object's class: the browser calls these hooks.
struct NPClass {
  uint32_t structVersion;
  NPObject* (*allocate)(NPP npp, NPClass* aClass);
  void (*deallocate)(NPObject* npobj);
  void (*invalidate)(NPObject* npobj);
  bool (*hasMethod)(NPObject* npobj, NPIdentifier name);
  bool (*invoke)(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                 NPVariant* result);
  bool (*invokeDefault)(NPObject* npobj, const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool (*hasProperty)(NPObject* npobj, NPIdentifier name);
  bool (*getProperty)(NPObject* npobj, NPIdentifier name, NPVariant* result);
  bool (*setProperty)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
  bool (*removeProperty)(NPObject* npobj, NPIdentifier name);
  bool (*enumerate)(NPObject* npobj, NPIdentifier** value, uint32_t* count);  // version 2 on
  bool (*construct)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                    NPVariant* result);  // version 3 on
};

constexpr uint32_t NP_CLASS_STRUCT_VERSION = 3;

// The header the browser sees of every scriptable object; the browser fills
// both members when it makes one.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

// The plug-in's table, filled by NP_GetEntryPoints.
struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPError (*newp)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                  char* argv[], NPSavedData* saved);
  NPError (*destroy)(NPP instance, NPSavedData** save);
  NPError (*setwindow)(NPP instance, NPWindow* window);
  NPError (*newstream)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
  NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
  void (*asfile)(NPP instance, NPStream* stream, const char* fname);
  int32_t (*writeready)(NPP instance, NPStream* stream);
  int32_t (*write)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
  void (*print)(NPP instance, NPPrint* platformPrint);
  int16_t (*event)(NPP instance, void* event);
  void (*urlnotify)(NPP instance, const char* url, NPReason reason, void* notifyData);
  void* javaClass;
  NPError (*getvalue)(NPP instance, NPPVariable variable, void* value);
  NPError (*setvalue)(NPP instance, NPNVariable variable, void* value);
  // Later slots (focus, redirects, site data...) are neither read nor
  // written by this plug-in.
};

// The browser's table, handed to NP_Initialize. Slots up to the last one
// this plug-in calls (pluginthreadasynccall); a browser's table goes on.
struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  void* geturl;
  void* posturl;
  void* requestread;
  void* newstream;
  void* write;
  void* destroystream;
  void* status;
  void* uagent;
  void* (*memalloc)(uint32_t size);
  void (*memfree)(void* ptr);
  void* memflush;
  void* reloadplugins;
  void* getJavaEnv;
  void* getJavaPeer;
  void* geturlnotify;
  void* posturlnotify;
  NPError (*getvalue)(NPP instance, NPNVariable variable, void* value);
  void* setvalue;
  void* invalidaterect;
  void* invalidateregion;
  void* forceredraw;
  NPIdentifier (*getstringidentifier)(const NPUTF8* name);
  void* getstringidentifiers;
  void* getintidentifier;
  void* identifierisstring;
  void* utf8fromidentifier;
  void* intfromidentifier;
  NPObject* (*createobject)(NPP npp, NPClass* aClass);
  NPObject* (*retainobject)(NPObject* npobj);
  void (*releaseobject)(NPObject* npobj);
  void* invoke;
  bool (*invokeDefault)(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount,
                        NPVariant* result);
  void* evaluate;
  bool (*getproperty)(NPP npp, NPObject* npobj, NPIdentifier propertyName, NPVariant* result);
  void* setproperty;
  void* removeproperty;
  void* hasproperty;
  void* hasmethod;
  void (*releasevariantvalue)(NPVariant* variant);
  void* setexception;
  void* pushpopupsenabledstate;
  void* poppopupsenabledstate;
  void* enumerate;
  void (*pluginthreadasynccall)(NPP instance, void (*func)(void*), void* userData);
};

}  // extern "C"
