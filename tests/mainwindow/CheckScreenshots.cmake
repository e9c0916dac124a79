# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the screenshots program into OUT and checks that every window has its PNG.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${TOOL}" "${OUT}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velmora_screenshots failed: ${rc}")
endif()
foreach(name StartForm AboutBox AboutBox-OKButton-hover AboutBox-SMCLoseBtn-hover ChooseRoForm
        ChooseRoForm-MakeFolderButton-hover ChooseRoForm-OkButton-hover ChooseRoForm-CancelButton-hover
        ChooseRoForm-SMCLoseBtn-hover MainWindow MainWindow-menu-jobbutton MainWindow-menu-HelpButton
        CreatTaskForm-General CreatTaskForm-Filter CreatTaskForm-Scheduling MainFramePreview pictures
        SyncWindow-idle SyncWindow-changes SyncWindow-all-hover SyncWindow-check-failed SyncWindow-running
        SyncWindow-item-menu)
  if(NOT EXISTS "${OUT}/${name}.png")
    message(FATAL_ERROR "no screenshot ${name}.png")
  endif()
  file(SIZE "${OUT}/${name}.png" size)
  if(size LESS 1000)
    message(FATAL_ERROR "screenshot ${name}.png is nearly empty (${size} bytes)")
  endif()
endforeach()
