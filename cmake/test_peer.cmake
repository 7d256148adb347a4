# Build-time script: installs a test-only npm package (its node_modules) with
# `npm ci` when node_modules is missing or older than package-lock.json.
#
#   cmake -DNPM=<npm> -DPACKAGE_DIR=<folder> -P test_peer.cmake
#
# Several build folders share the source tree, so the step runs under a
# lock: one build's `npm ci` must never pull node_modules away from under
# another build's tests.

foreach(var NPM PACKAGE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "test_peer.cmake needs -D${var}=...")
  endif()
endforeach()

file(LOCK "${PACKAGE_DIR}/.install.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "test peer: cannot lock ${PACKAGE_DIR}/.install.lock: ${lock_result}")
endif()

set(installed "${PACKAGE_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${PACKAGE_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "test peer: npm ci in ${PACKAGE_DIR}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${PACKAGE_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "test peer: npm ci failed (${rc})")
  endif()
endif()
