// The physics facility in one include: bodies, colliders, queries, hooks,
// the character motor and the vehicle package.
#pragma once

#include "physics/BoxCollider.h"
#include "physics/CapsuleCollider.h"
#include "physics/CarController.h"
#include "physics/CharacterMotor.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsTypes.h"
#include "physics/PhysicsWorld.h"
#include "physics/Rigidbody.h"
#include "physics/SphereCollider.h"
#include "physics/WheelCollider.h"
