# Installs the JavaScript reference from its lockfile (npm checks every package's integrity).
# Never fails the build: without npm or the network the benchmark reports the reference missing.
#   cmake -DSOURCE=<this folder> -DDEST=<build folder> -P Install.cmake
file(MAKE_DIRECTORY "${DEST}")
file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" "${SOURCE}/embed.js" DESTINATION "${DEST}")
find_program(NPM npm)
if(NOT NPM)
  message(WARNING "npm not found: the embedding benchmark runs without its JavaScript reference")
  return()
endif()
execute_process(
  COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --silent
  WORKING_DIRECTORY "${DEST}"
  RESULT_VARIABLE result
  ERROR_VARIABLE error
  TIMEOUT 600)
if(result EQUAL 0)
  file(WRITE "${DEST}/installed.stamp" "")
else()
  message(WARNING "npm ci failed (${error}): the embedding benchmark runs without its JavaScript reference")
endif()
