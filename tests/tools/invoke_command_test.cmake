# Runs build/invoke-command as a user of the tool would and checks what it
# prints and how it exits.
function(expect_run)
  cmake_parse_arguments(RUN "" "EXIT;OUT;INPUT" "ARGS" ${ARGN})
  if(RUN_INPUT)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/invoke_input.txt "${RUN_INPUT}")
    set(input INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/invoke_input.txt)
  endif()
  execute_process(COMMAND ${INVOKE} ${RUN_ARGS} ${input}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out)
  if(NOT "${code}" STREQUAL "${RUN_EXIT}" OR NOT "${out}" STREQUAL "${RUN_OUT}")
    message(FATAL_ERROR "invoke-command ${RUN_ARGS}: exit ${code}, printed [${out}]; "
                        "expected exit ${RUN_EXIT}, [${RUN_OUT}]")
  endif()
endfunction()

expect_run(ARGS no_such_command {} EXIT 2 OUT "\"Command no_such_command not found\"\n")
expect_run(ARGS List_accounts EXIT 2 OUT "\"Command List_accounts not found\"\n")
expect_run(ARGS x "{not json" EXIT 64 OUT "")
expect_run(ARGS --lines EXIT 0
           INPUT "nope {}\n\nalso_nope\n"
           OUT "unknown \"Command nope not found\"\nunknown \"Command also_nope not found\"\n")
# A fresh data root: nothing stored, nothing installed from the library.
expect_run(ARGS stored_statements {} EXIT 0 OUT "[]\n")
expect_run(ARGS library_installed {} EXIT 0 OUT "{}\n")
expect_run(ARGS --lines EXIT 0
           INPUT "list_accounts {}\ndelete_account {\"id\":5}\n"
           OUT "ok []\nerror \"invalid args `id` for command `delete_account`: invalid type: integer `5`, expected a string\"\n")
