# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -P uninstall_test.cmake: installs the build into
# scratch prefixes and takes it away again as make uninstall does; what was there before stays,
# and nothing else does.
include(${SOURCE_DIR}/tools/scripts/read-lines.cmake)
set(scratch "${BUILD_DIR}/uninstall-test")
file(REMOVE_RECURSE "${scratch}")

function(Run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${status}\n${out}")
  endif()
endfunction()

function(Install prefix)
  Run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
endfunction()

function(Uninstall)
  Run(${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -P ${SOURCE_DIR}/tools/scripts/uninstall.cmake)
endfunction()

# Everything below `prefix`, relative, sorted.
function(Tree prefix out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${prefix}" "${prefix}/*")
  list(SORT entries)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

function(Expect what got expected)
  if(NOT "${got}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n  got      ${got}\n  expected ${expected}")
  endif()
endfunction()

# A prefix that is not there yet: installed twice over, it goes as a whole.
set(fresh "${scratch}/fresh")
Install("${fresh}")
ReadLines("${BUILD_DIR}/install_manifest.txt" installed)
foreach(file IN LISTS installed)
  if(NOT EXISTS "${file}")
    message(SEND_ERROR "the manifest names ${file}, which is not there")
  endif()
endforeach()
list(LENGTH installed count)
if(count LESS 9)
  message(SEND_ERROR "only ${count} files installed: ${installed}")
endif()
foreach(name fnissare fnissare-pack fnissare.6 fnissare-pack.1 RIM.DAT FNISSARE.INF)
  if(NOT installed MATCHES "/${name}(;|$)")
    message(SEND_ERROR "${name} is not installed: ${installed}")
  endif()
endforeach()
# The installed program finds its installed stories: --story in a folder without any takes one
# of them, and a run there ends with the line that names them. (The test build is installed;
# its seam points it at this prefix's stories.)
if(NOT IS_ABSOLUTE "${GAMES_BINDIR}" AND NOT IS_ABSOLUTE "${GAMES_DATADIR}")
  set(empty "${scratch}/empty")
  file(MAKE_DIRECTORY "${empty}")
  file(WRITE "${scratch}/keys" "0")
  # The folders as this build was configured, under the prefix (a folder given whole lies outside
  # the scratch prefix and is not tried).
  set(data "${fresh}/${GAMES_DATADIR}")
  set(game "${fresh}/${GAMES_BINDIR}/fnissare")
  execute_process(COMMAND env FNISSARE_TEST_DATA_DIR=${data} LC_ALL=C.UTF-8 ${game}
                          --story
    WORKING_DIRECTORY "${empty}" RESULT_VARIABLE status OUTPUT_VARIABLE story ERROR_VARIABLE err)
  Expect("--story from the installed copy" "${status}" "0")
  if(story STREQUAL "")
    message(SEND_ERROR "--story printed nothing: ${err}")
  endif()
  execute_process(COMMAND env FNISSARE_TEST_DATA_DIR=${data} LC_ALL=C.UTF-8 ${game}
    WORKING_DIRECTORY "${empty}" INPUT_FILE "${scratch}/keys" RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_VARIABLE err)
  Expect("a run of the installed copy" "${status}" "0")
  string(FIND "${err}" "${data}" named)
  if(named EQUAL -1)
    message(SEND_ERROR "the line after a run without stories does not name ${data}: ${err}")
  endif()
  execute_process(COMMAND ${game} --version OUTPUT_VARIABLE version)
  if(NOT version MATCHES "MIT")
    message(SEND_ERROR "--version names no licence: ${version}")
  endif()
  foreach(file share/bash-completion/completions/fnissare share/zsh/vendor-completions/_fnissare
               share/bash-completion/completions/fnissare-pack share/man/man1/fnissare-pack.1)
    if(NOT EXISTS "${fresh}/${file}")
      message(SEND_ERROR "${file} is not installed")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${empty}")
  file(REMOVE "${scratch}/keys")
endif()

Install("${fresh}")
Uninstall()
Tree("${fresh}" left)
Expect("left behind in a fresh prefix" "${left}" "")
if(EXISTS "${fresh}")
  message(SEND_ERROR "${fresh}, made by the install, is still there")
endif()
if(EXISTS "${BUILD_DIR}/install_manifest.txt")
  message(SEND_ERROR "the manifest outlives the uninstall")
endif()

# A prefix in use: a program of its own in bin and an empty manual folder stay.
set(used "${scratch}/used")
file(MAKE_DIRECTORY "${used}/bin" "${used}/share/man/man1")
file(WRITE "${used}/bin/other" "")
Tree("${used}" before)
Install("${used}")
Uninstall()
Tree("${used}" after)
Expect("a prefix in use after the uninstall" "${after}" "${before}")

file(REMOVE_RECURSE "${scratch}")
