# Runs `npm ci` in ROOT with NPM; a failure is reported, not fatal.
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(WARNING "npm ci failed in ${ROOT}: the page has no terminal and the browser test skips")
endif()
