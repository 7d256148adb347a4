# Build-time script: builds the web interface into OUT_DIR.
#
#   cmake -DNPM=<npm> -DWEB_DIR=<web> -DOUT_DIR=<folder> [-DFEEDBACK_EMAIL=<address>] -P web_build.cmake
#
# node_modules is (re)installed with `npm ci` when it is missing or older than
# package-lock.json. Several build folders share web/ (and its node_modules),
# so the whole step runs under a lock: one build's `npm ci` must never pull
# node_modules away from under another build's Vite.

foreach(var NPM WEB_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "web_build.cmake needs -D${var}=...")
  endif()
endforeach()

file(LOCK "${WEB_DIR}/.build.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "web build: cannot lock ${WEB_DIR}/.build.lock: ${lock_result}")
endif()

set(installed "${WEB_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "web build: npm ci")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "web build: npm ci failed (${rc})")
  endif()
endif()

set(ENV{VEMORA_WEB_OUT_DIR} "${OUT_DIR}")
# Read by the about page at build time; unset or empty hides its feedback card.
set(ENV{VITE_FEEDBACK_EMAIL} "${FEEDBACK_EMAIL}")
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "web build: npm run build failed (${rc})")
endif()
