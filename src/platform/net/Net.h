// The networking facility as the game sees it: the client, network views,
// state streams, the transform synchroniser, callbacks and the shared records.
// (The server, the transports and the wire format have their own headers.)
#pragma once

#include "net/NetworkBehaviour.h"
#include "net/NetworkCallbacks.h"
#include "net/NetworkClient.h"
#include "net/NetworkView.h"
#include "net/StateStream.h"
#include "net/TransformSync.h"
#include "net/Types.h"
