// Keys of the room and player custom properties. Each text equals its name;
// other clients read what these keys carry, so they are never renamed.
//
// Room:   Map (text), GameMode (text), Password (integer), PvP (boolean),
//         MaxProps (integer), PropCount (integer), RoomCreatorKey (text).
// Player: IsCreator (boolean), PlayerSkin (text), PhysicGunColor (text).
// Death, Deaths and Kills are reserved and carry nothing.
#pragma once

struct PropertiesKeys {
  static constexpr const char* Map = "Map";
  static constexpr const char* GameMode = "GameMode";
  static constexpr const char* Password = "Password";
  static constexpr const char* PropCount = "PropCount";
  static constexpr const char* MaxProps = "MaxProps";
  static constexpr const char* PvP = "PvP";
  static constexpr const char* RoomCreatorKey = "RoomCreatorKey";
  static constexpr const char* Death = "Death";
  static constexpr const char* PlayerSkin = "PlayerSkin";
  static constexpr const char* Deaths = "Deaths";
  static constexpr const char* Kills = "Kills";
  static constexpr const char* IsCreator = "IsCreator";
  static constexpr const char* PhysicGunColor = "PhysicGunColor";
};
