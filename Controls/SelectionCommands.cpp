#include "Controls/CommandHost.h"

// Placeholders until the engine's handlers land: the command is accepted and
// nothing happens.
void CommandHost::openFiles(Json::Value&) {}
void CommandHost::openFolders(Json::Value&) {}
void CommandHost::pasteFiles(Json::Value&) {}
