/*
 * Registers the camera offset as a data field and the shared camera base without any.
 */
#include "player/CameraBehaviour.h"

#include "platform/engine/Reflect.h"

SANDBOX_RECORD(CameraConfig) { t.Field("offset", &CameraConfig::offset); }
SANDBOX_COMPONENT(CameraBehaviour) {}
