# Fails when a file includes a header of a folder above its own. Every folder lists the
# folders it may include (itself always); headers are found by their bare name, as the
# include paths give them.
#
#   cmake -DROOT=<source dir> [-DPLANT=<file>:<header>] -P CheckLayers.cmake
#
# PLANT adds one include to one file, for the check of this check.

set(layers
  "src/sources/linux:"
  "src/util:"
  "src/model:src/util"
  "src/sources:src/model,src/util,src/sources/linux"
  "src/engine:src/sources,src/model,src/util,src/sources/linux"
  "src/app/core:src/engine,src/sources,src/model,src/util,src/sources/linux"
  "src/platform:src/model,src/util,src/sources/linux"
  "src/menu:src/platform,src/engine,src/sources,src/model,src/util,src/sources/linux"
  "src/graph:src/app/core,src/platform,src/engine,src/sources,src/model,src/util,src/sources/linux"
  "src/app:src/app/core,src/graph,src/menu,src/platform,src/engine,src/sources,src/model,src/util,src/sources/linux"
  "tools/common:src/sources/linux"
  "tools/corvane-top:tools/common,src/sources/linux"
  "tools/corvane-nettop:tools/common,src/sources/linux")

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers.cmake: ROOT is not set")
endif()

# Which folder each header lives in.
set(folders)
foreach(layer IN LISTS layers)
  string(REGEX REPLACE ":.*" "" folder "${layer}")
  list(APPEND folders ${folder})
  file(GLOB headers RELATIVE "${ROOT}/${folder}" "${ROOT}/${folder}/*.h")
  foreach(header IN LISTS headers)
    list(APPEND home_${header} ${folder})
  endforeach()
endforeach()

set(violations 0)
foreach(layer IN LISTS layers)
  string(REGEX REPLACE ":.*" "" folder "${layer}")
  string(REGEX REPLACE "^[^:]*:" "" allowed "${layer}")
  string(REPLACE "," ";" allowed "${allowed}")
  list(APPEND allowed ${folder})
  file(GLOB files RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    if(PLANT)
      string(REGEX REPLACE ":.*" "" plant_file "${PLANT}")
      string(REGEX REPLACE "^[^:]*:" "" plant_header "${PLANT}")
      if(plant_file STREQUAL file)
        list(APPEND lines "#include \"${plant_header}\"")
      endif()
    endif()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" included "${line}")
      get_filename_component(name "${included}" NAME)
      if(NOT DEFINED home_${name})
        continue() # generated (ui_*.h, moc) or a test's own
      endif()
      # Found in an allowed folder (its own first, as the compiler looks there first).
      set(found FALSE)
      foreach(home IN LISTS home_${name})
        list(FIND allowed ${home} at)
        if(NOT at EQUAL -1)
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        message(SEND_ERROR "${file} includes ${name} from ${home_${name}}, which ${folder} may not include (it may include: ${allowed})")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

# A folder under src/ or tools/ that no layer names would escape the check.
file(GLOB_RECURSE all_sources RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp")
foreach(file IN LISTS all_sources)
  get_filename_component(dir "${file}" DIRECTORY)
  list(FIND folders "${dir}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file}: its folder ${dir} has no place in the layers of cmake/CheckLayers.cmake")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the layers")
endif()
message(STATUS "includes follow the layers")
