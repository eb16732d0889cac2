#include "Controls/CommandHost.h"

// Placeholders until the engine's handlers land: the command is accepted and
// nothing happens.
void CommandHost::addFile(Json::Value&) {}
void CommandHost::checkFile(Json::Value&) {}
void CommandHost::checkFolder(Json::Value&) {}
void CommandHost::postFile(Json::Value&) {}
void CommandHost::postFolder(Json::Value&) {}
void CommandHost::stopFile(Json::Value&) {}
