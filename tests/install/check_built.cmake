# Fails, naming what to build, when a target a test runs has not been built yet: the check
# behind the Prerequisite.* fixtures, so that a test run after building only some targets says
# what is missing instead of failing on a file that is not there.
#
# Usage: cmake -P check_built.cmake BUILD_FOLDER TARGET FILE [TARGET FILE ...]
set(build ${CMAKE_ARGV3})
math(EXPR last "${CMAKE_ARGC} - 1")
set(missing "")
foreach(name_index RANGE 4 ${last} 2)
  math(EXPR file_index "${name_index} + 1")
  if(NOT EXISTS "${CMAKE_ARGV${file_index}}")
    list(APPEND missing ${CMAKE_ARGV${name_index}})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " names)
  message(FATAL_ERROR "not built: ${names}; build first with: cmake --build ${build} --target ${names}")
endif()
