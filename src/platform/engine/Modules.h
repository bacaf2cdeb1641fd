// The registration of a program's component types. Each module (platform
// facility or game folder) has a RegisterTypes function in its
// Registration.cpp; the build gives every program one function that calls
// those of the modules it links, lower modules first (sandbox_register_modules
// in cmake/Helpers.cmake). Nothing registers by a static initialiser in a
// library, so static and shared builds behave alike.
#pragma once

// Registers the types of every module this program links. The game calls it
// first thing in main; tests, benchmarks and tools call it at start-up from
// their generated source. Calling it again changes nothing.
void SandboxRegisterModules();
