# Data files from the npm registry, fetched at configure time with `npm pack`, checked against a
# pinned integrity, and copied into the build's data folder (and installed under share/blumo).
#
#   blumo_npm_package(NAME @scope/package VERSION 1.2.3
#                     INTEGRITY sha512-<base64 as `npm view NAME@VERSION dist.integrity` prints it>
#                     DEST <folder inside the data folder>
#                     FILES <path in the package, globs allowed>...
#                     [WHAT "<what goes missing without it>"])
#
# Without npm or the network the build goes on without the files (the feature that needs them is
# then absent) and says so. A tarball whose digest differs from the pinned one is never used.

set(_BLUMO_BASE64_ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# Hex digest from the base64 form that npm's integrity strings use.
function(_blumo_base64_to_hex base64 out)
  string(REGEX REPLACE "=+$" "" text "${base64}")
  string(LENGTH "${text}" length)
  set(bits 0)
  set(bitCount 0)
  set(hex "")
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last})
    string(SUBSTRING "${text}" ${i} 1 char)
    string(FIND "${_BLUMO_BASE64_ALPHABET}" "${char}" value)
    if(value LESS 0)
      message(FATAL_ERROR "not base64: ${base64}")
    endif()
    math(EXPR bits "((${bits} << 6) | ${value}) & 4095")
    math(EXPR bitCount "${bitCount} + 6")
    if(bitCount GREATER_EQUAL 8)
      math(EXPR bitCount "${bitCount} - 8")
      math(EXPR byte "(${bits} >> ${bitCount}) & 255" OUTPUT_FORMAT HEXADECIMAL)
      string(REGEX REPLACE "^0x" "" byte "${byte}")
      string(LENGTH "${byte}" byteLength)
      if(byteLength EQUAL 1)
        set(byte "0${byte}")
      endif()
      string(APPEND hex "${byte}")
    endif()
  endforeach()
  string(TOLOWER "${hex}" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(blumo_npm_package)
  cmake_parse_arguments(P "" "NAME;VERSION;INTEGRITY;DEST;WHAT" "FILES" ${ARGN})
  if(NOT P_NAME OR NOT P_VERSION OR NOT P_DEST OR NOT P_FILES OR NOT P_INTEGRITY MATCHES "^sha512-")
    message(FATAL_ERROR "blumo_npm_package: NAME, VERSION, INTEGRITY (sha512-...), DEST and FILES are required")
  endif()
  if(NOT P_WHAT)
    set(P_WHAT "${P_DEST}")
  endif()
  _blumo_npm_fetch("${P_NAME}" "${P_VERSION}" "${P_INTEGRITY}" "${P_WHAT}" package)
  if(package)
    _blumo_npm_copy("${package}" "${BLUMO_DATA_DIR}/${P_DEST}" "${P_DEST}" ${P_FILES})
  endif()
endfunction()

# Sources to compile, fetched the same way but left where they were unpacked:
#
#   blumo_npm_sources(NAME package VERSION 1.2.3 INTEGRITY sha512-... OUT var [WHAT "..."])
#
# sets var to the unpacked package's folder, or to an empty value when it could not be had.
function(blumo_npm_sources)
  cmake_parse_arguments(P "" "NAME;VERSION;INTEGRITY;OUT;WHAT" "" ${ARGN})
  if(NOT P_NAME OR NOT P_VERSION OR NOT P_OUT OR NOT P_INTEGRITY MATCHES "^sha512-")
    message(FATAL_ERROR "blumo_npm_sources: NAME, VERSION, INTEGRITY (sha512-...) and OUT are required")
  endif()
  if(NOT P_WHAT)
    set(P_WHAT "${P_NAME}")
  endif()
  _blumo_npm_fetch("${P_NAME}" "${P_VERSION}" "${P_INTEGRITY}" "${P_WHAT}" package)
  set(${P_OUT} "${package}" PARENT_SCOPE)
endfunction()

# Fetches and unpacks the tarball once per digest; out is the unpacked folder, empty on failure.
function(_blumo_npm_fetch name version integrity what out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX REPLACE "^sha512-" "" digest64 "${integrity}")
  _blumo_base64_to_hex("${digest64}" expected)

  string(REGEX REPLACE "[@/]" "_" key "${name}@${version}")
  set(work "${CMAKE_BINARY_DIR}/npm/${key}")
  set(stamp "${work}/extracted.stamp")

  # Done already for this exact tarball: nothing to fetch.
  if(EXISTS "${stamp}")
    file(READ "${stamp}" done)
    if(done STREQUAL expected)
      set(${out} "${work}/package" PARENT_SCOPE)
      return()
    endif()
  endif()

  find_program(BLUMO_NPM npm)
  if(NOT BLUMO_NPM)
    message(WARNING "npm not found: ${name}@${version} not fetched; ${what} will be absent")
    return()
  endif()
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(
    COMMAND "${BLUMO_NPM}" pack "${name}@${version}" --pack-destination "${work}" --silent --ignore-scripts
    WORKING_DIRECTORY "${work}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE tarball
    ERROR_VARIABLE npmError
    OUTPUT_STRIP_TRAILING_WHITESPACE
    TIMEOUT 600)
  string(REGEX REPLACE ".*\n" "" tarball "${tarball}")
  if(NOT result EQUAL 0 OR NOT tarball OR NOT EXISTS "${work}/${tarball}")
    string(STRIP "${npmError}" npmError)
    message(WARNING "could not fetch ${name}@${version}: npm pack gave ${result} ${npmError}\n"
                    "${what} will be absent; configure again once npm can reach its registry")
    return()
  endif()

  file(SHA512 "${work}/${tarball}" actual)
  if(NOT actual STREQUAL expected)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${name}@${version}: the fetched tarball does not match the pinned integrity "
                        "${integrity}; refusing to use it")
  endif()

  file(ARCHIVE_EXTRACT INPUT "${work}/${tarball}" DESTINATION "${work}")
  file(REMOVE "${work}/${tarball}")
  file(WRITE "${stamp}" "${expected}")
  message(STATUS "${name}@${version}: ${what} unpacked in ${work}/package")
  set(${out} "${work}/package" PARENT_SCOPE)
endfunction()

# Copies the wanted files flat into the data folder, readable by all (some packages ship them
# owner-only), and installs them under share/blumo.
function(_blumo_npm_copy package dest subdir)
  set(files "")
  foreach(pattern IN LISTS ARGN)
    file(GLOB matched "${package}/${pattern}")
    if(NOT matched)
      message(WARNING "${pattern} is not in the package ${package}")
    endif()
    list(APPEND files ${matched})
  endforeach()
  file(MAKE_DIRECTORY "${dest}")
  file(COPY ${files} DESTINATION "${dest}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(copied "")
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME)
    list(APPEND copied "${dest}/${name}")
  endforeach()
  install(FILES ${copied} DESTINATION "${CMAKE_INSTALL_DATADIR}/blumo/${subdir}")
endfunction()
