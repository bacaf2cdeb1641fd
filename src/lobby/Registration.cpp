// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_MapData();
void SandboxRegister_MapDatabase();
void SandboxRegister_MapEntity();
void SandboxRegister_MapList();
void SandboxRegister_MapLoader();
void SandboxRegister_RoomListEntity();
void SandboxRegister_RoomManager();
void SandboxRegister_LobbyManager();
void SandboxRegister_LobbyButton();
void SandboxRegister_LoadScreen();
void SandboxRegister_Quit();
void SandboxRegister_LobbySkinRotation();

namespace lobby {

void RegisterTypes() {
  ::SandboxRegister_MapData();
  ::SandboxRegister_MapDatabase();
  ::SandboxRegister_MapEntity();
  ::SandboxRegister_MapList();
  ::SandboxRegister_MapLoader();
  ::SandboxRegister_RoomListEntity();
  ::SandboxRegister_RoomManager();
  ::SandboxRegister_LobbyManager();
  ::SandboxRegister_LobbyButton();
  ::SandboxRegister_LoadScreen();
  ::SandboxRegister_Quit();
  ::SandboxRegister_LobbySkinRotation();
}

}  // namespace lobby
