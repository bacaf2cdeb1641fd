// The networking facility as the game sees it: the client, network views,
// state streams, the transform synchroniser, callbacks and the shared records.
// (The server, the transports and the wire format have their own headers.)
#pragma once

#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkCallbacks.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/net/StateStream.h"
#include "platform/net/TransformSync.h"
#include "platform/net/Types.h"
