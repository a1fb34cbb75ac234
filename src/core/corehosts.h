#pragma once
// The room's hosts over Core: what the room's classes ask of the
// application (multiplayer/sessionhost.h, projects/projectshost.h, ...),
// answered from Core's managers. Core registers them as it is made and
// removes them as the last step of its destruction, after the managers that
// may still ask.
class Core;

void RegisterRoomHosts(Core* core);
void UnregisterRoomHosts(const Core* core);
