#include "Controls/CommandHost.h"

// Placeholders until the engine's handlers land: the command is accepted and
// nothing happens.
void CommandHost::init(Json::Value&) {}
