# Build step: fetches the Host Grotesk faces from the npm registry, checks the tarball against
# its pinned SHA-512 and installs the Regular and Medium faces, with their licence, under the
# names the app looks for. Without npm or network it warns and leaves the folder as it is:
# the app then uses the system font.
#
#   cmake -DNPM=... -DPACKAGE=name@version -DSHA512=<hex> -DWORK_DIR=... -DOUT_DIR=... -P FetchFonts.cmake
cmake_minimum_required(VERSION 3.25)

string(REGEX REPLACE "^@([^/]+)/(.+)@(.+)$" "\\1-\\2-\\3.tgz" tarball_name "${PACKAGE}")
set(tarball "${WORK_DIR}/${tarball_name}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(have_tarball FALSE)
if(EXISTS "${tarball}")
  file(SHA512 "${tarball}" got)
  if(got STREQUAL SHA512)
    set(have_tarball TRUE)
  endif()
endif()

if(NOT have_tarball)
  if(NOT NPM)
    message(WARNING "fonts: npm not found; the system font will be used")
    return()
  endif()
  file(REMOVE "${tarball}")
  execute_process(
    COMMAND "${NPM}" pack "${PACKAGE}" --pack-destination "${WORK_DIR}" --silent
            --ignore-scripts --prefer-offline --fetch-retries=0 --fetch-timeout=30000
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE npm_error TIMEOUT 180)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${tarball}")
    message(WARNING "fonts: npm pack ${PACKAGE} failed (${rc}); the system font will be used")
    return()
  endif()
  file(SHA512 "${tarball}" got)
  if(NOT got STREQUAL SHA512)
    file(REMOVE "${tarball}")
    message(WARNING "fonts: ${PACKAGE} does not match its pinned SHA-512; discarded, the system font will be used")
    return()
  endif()
endif()

set(extract "${WORK_DIR}/extract")
file(REMOVE_RECURSE "${extract}")
file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${extract}"
     PATTERNS package/400Regular/HostGrotesk_400Regular.ttf package/500Medium/HostGrotesk_500Medium.ttf
              package/LICENSE_FONT)
file(MAKE_DIRECTORY "${OUT_DIR}")
# The licence first: a face never lands without it.
file(COPY_FILE "${extract}/package/LICENSE_FONT" "${OUT_DIR}/OFL.txt")
file(COPY_FILE "${extract}/package/400Regular/HostGrotesk_400Regular.ttf" "${OUT_DIR}/HostGrotesk-Regular.ttf")
file(COPY_FILE "${extract}/package/500Medium/HostGrotesk_500Medium.ttf" "${OUT_DIR}/HostGrotesk-Medium.ttf")
file(REMOVE_RECURSE "${extract}")
