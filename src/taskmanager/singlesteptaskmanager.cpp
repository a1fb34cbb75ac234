/*
 * Selects the one-of-each mode of the base pool's drain.
 */
#include "taskmanager/singlesteptaskmanager.h"

void SingleStepTaskManager::ProcessCallbacks() { RunHandedBack(true); }
