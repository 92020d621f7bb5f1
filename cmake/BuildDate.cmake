# The build date shown by -version is the date of the commit being built, so the same
# source always gives the same binary; outside a git checkout a fixed release date is used.
set(PLORVEX_BUILD_DATE "20261224")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd --date=format:%Y%m%d
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE commit_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
  if(git_result EQUAL 0 AND commit_date MATCHES "^[0-9]{8}$")
    set(PLORVEX_BUILD_DATE "${commit_date}")
  endif()
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/plorvex_version.h @ONLY)
