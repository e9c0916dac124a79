# SPDX-License-Identifier: GPL-3.0-or-later
# Refuses a wrong-way include: each folder of the program includes only itself and the folders
# below it. Includes are written from the root ("engine/UFileSync.h"), so the one root include
# folder would let any file reach any folder; this table is what keeps the layers.
# Included by the top CMakeLists.txt: the check runs in every build (target check_layers) and as
# the test layers_check. Run alone: cmake -DROOT=<source folder> -P cmake/CheckLayers.cmake

# The folders a folder may include, besides itself, lowest layer first (CONTRIBUTING.md). A
# library links the same folders' targets, so an include the table allows also links.
set(velmora_layer_folders base platform jobs engine remote scheduling cli updatecore release common widgets
  editor mainwindow syncwindow update updater app)
set(velmora_uses_base "")
set(velmora_uses_platform base)
set(velmora_uses_jobs base platform)
set(velmora_uses_engine base platform jobs)
set(velmora_uses_remote base platform jobs engine)
# scheduling/ holds the Qt-free half (on nothing) and the windows half (velmora_scheduling_windows).
set(velmora_uses_scheduling base platform jobs common widgets update)
set(velmora_uses_cli base platform jobs engine remote scheduling)
set(velmora_uses_updatecore base)
set(velmora_uses_release base updatecore)
set(velmora_uses_common base updatecore)
set(velmora_uses_widgets base common)
set(velmora_uses_editor base platform jobs remote common widgets)
set(velmora_uses_mainwindow base platform jobs common widgets editor)
set(velmora_uses_syncwindow base platform jobs engine remote common widgets editor)
set(velmora_uses_update base platform updatecore common widgets)
set(velmora_uses_updater base platform updatecore common widgets)
set(velmora_uses_app base platform jobs engine remote scheduling updatecore common widgets editor mainwindow
  syncwindow update)
# Not layers of the program: they sit on top and may include any folder.
set(velmora_layer_tops tests tools bench)

# Prints every include of a folder outside its row and fails if there is one.
function(velmora_check_layers root)
  set(faults "")
  foreach(folder IN LISTS velmora_layer_folders)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/${folder}/*.h" "${root}/${folder}/*.cpp")
    string(JOIN ", " uses ${velmora_uses_${folder}})
    foreach(file IN LISTS files)
      file(RELATIVE_PATH name "${root}" "${file}")
      file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./")
          string(STRIP "${line}" line)
          list(APPEND faults "${name}: a path up out of the folder (${line})")
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/")
          set(used "${CMAKE_MATCH_1}")
          if(used STREQUAL folder)
            continue()
          endif()
          list(FIND velmora_layer_folders "${used}" known)
          list(FIND velmora_layer_tops "${used}" top)
          if(known EQUAL -1 AND top EQUAL -1)
            continue() # a library's own folder (<libxml/tree.h>, <nlohmann/json.hpp>)
          endif()
          list(FIND velmora_uses_${folder} "${used}" allowed)
          if(allowed EQUAL -1)
            string(STRIP "${line}" line)
            list(APPEND faults "${name}: ${folder}/ may not include ${used}/ (${line}), it uses only: ${uses}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    foreach(fault IN LISTS faults)
      message(NOTICE "${fault}")
    endforeach()
    message(FATAL_ERROR "Wrong-way includes: the layers are in cmake/CheckLayers.cmake and CONTRIBUTING.md")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT ROOT)
    message(FATAL_ERROR "Give the source folder: cmake -DROOT=<folder> -P CheckLayers.cmake")
  endif()
  velmora_check_layers("${ROOT}")
  return()
endif()

# The links follow the same table: a library of a folder links only the libraries of the folders
# it may include. Checked once the targets exist, when CMake configures.
set(velmora_layer_targets velmora_platform=platform velmora_jobs=jobs velmora_engine=engine
  velmora_scheduling=scheduling velmora_scheduling_windows=scheduling velmora_cli_lib=cli
  velmora_updatecore=updatecore velmora-release=release velmora_common=common velmora_widgets=widgets
  velmora_editor=editor velmora_mainwindow=mainwindow velmora_syncwindow=syncwindow velmora_update=update
  velmora_updater=updater velmora_app=app)
set(velmora_layer_target_names "")
foreach(pair IN LISTS velmora_layer_targets)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 folder)
  list(APPEND velmora_layer_target_names ${target})
  set(velmora_folders_of_${target} ${folder})
endforeach()
set(velmora_folders_of_velmora_base base)
set(velmora_folders_of_velmora_core platform jobs engine scheduling)
foreach(pair IN LISTS velmora_layer_targets)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 folder)
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface_links)
    if(NOT DEFINED velmora_folders_of_${link})
      continue() # Qt, a package, velmora_settings
    endif()
    foreach(used IN LISTS velmora_folders_of_${link})
      list(FIND velmora_uses_${folder} "${used}" allowed)
      if(NOT used STREQUAL folder AND allowed EQUAL -1)
        message(FATAL_ERROR "${target} (${folder}/) links ${link} (${used}/), a folder it may not use; "
                            "the layers are in cmake/CheckLayers.cmake")
      endif()
    endforeach()
  endforeach()
endforeach()

# In the build: the check runs again whenever a source of a checked folder changes, and every
# build (the default target) fails while a wrong-way include is in the tree.
set(velmora_layer_sources "")
foreach(folder IN LISTS velmora_layer_folders)
  file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h"
       "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  list(APPEND velmora_layer_sources ${folder_sources})
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/layers_checked.stamp
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/layers_checked.stamp
  DEPENDS ${CMAKE_CURRENT_LIST_FILE} ${velmora_layer_sources}
  COMMENT "Checking that every folder includes only the folders below it"
  VERBATIM)
add_custom_target(check_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/layers_checked.stamp)
add_test(NAME layers_check COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(layers_check PROPERTIES LABELS unit)
