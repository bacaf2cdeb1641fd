# Runs the catalogue's authoring step into OUT and fails when the committed
# ASSETS/SpawnMenuDatabase.asset.json differs from it.
file(REMOVE "${OUT}")
execute_process(COMMAND "${AUTHOR}" "${ASSETS}" --out "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the authoring step failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}" "${ASSETS}/SpawnMenuDatabase.asset.json" RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "assets/SpawnMenuDatabase.asset.json is not what the folder tree gives: run sandbox-catalogue assets --pictures")
endif()
