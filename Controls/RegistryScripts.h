#pragma once
// The library's registry scripts: the AppID (101) and the classes of the
// object map, the page bridge (103) and the drop zone (105), for this
// build's identifiers and names.
#include <string>

std::string AppIdScript();
std::string PageBridgeScript();
std::string DropZoneScript();
