# Script mode (cmake -DPEERS_DIR=<tests/peers> -P PeerPackages.cmake): makes
# the test peers' npm packages current. npm ci runs only when node_modules
# is missing or older than the package files (npm's own hidden lockfile
# records the last install), so a current tree needs no network. A lock
# file beside them keeps two test runs (of two build trees) from installing
# at once; the second finds the first's install current.
if(NOT PEERS_DIR OR NOT EXISTS "${PEERS_DIR}/package-lock.json")
  message(FATAL_ERROR "PEERS_DIR must name the folder of the peers' package-lock.json")
endif()

file(LOCK "${PEERS_DIR}/.npm-ci.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
  message(FATAL_ERROR "cannot lock ${PEERS_DIR}/.npm-ci.lock: ${locked}")
endif()

set(installed "${PEERS_DIR}/node_modules/.package-lock.json")
set(current TRUE)
if(NOT EXISTS "${installed}")
  set(current FALSE)
else()
  foreach(file package.json package-lock.json)
    # True also for equal times: then installing again is the safe side.
    if("${PEERS_DIR}/${file}" IS_NEWER_THAN "${installed}")
      set(current FALSE)
    endif()
  endforeach()
endif()

if(current)
  message(STATUS "The peers' npm packages are current")
  return()
endif()

find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm not found: run scripts/install-deps.sh")
endif()
message(STATUS "Installing the peers' npm packages (npm ci in ${PEERS_DIR})")
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${PEERS_DIR}" RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "npm ci in ${PEERS_DIR} failed (${result}); the peer tests need the npm registry once")
endif()
