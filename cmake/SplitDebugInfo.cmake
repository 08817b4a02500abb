# cmake -DOBJCOPY=... -DMODULE=path/to/X.dll -P SplitDebugInfo.cmake
# Moves the debug information of MODULE into MODULE.debug and strips MODULE,
# leaving a gnu-debuglink to the debug file so that debuggers still find it.
# Prints the sizes, so that every build shows what ships.
set(debug_file ${MODULE}.debug)
get_filename_component(debug_dir ${debug_file} DIRECTORY)
get_filename_component(debug_name ${debug_file} NAME)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed WORKING_DIRECTORY ${debug_dir})
    if(failed)
        message(FATAL_ERROR "failed (${failed}): ${ARGN}")
    endif()
endfunction()

# objcopy would stamp the current time into the PE header; the linker wrote
# none (--no-insert-timestamp), and the copy keeps it that way.
set(ENV{SOURCE_DATE_EPOCH} 0)
file(SIZE ${MODULE} linked_size)
run(${OBJCOPY} --only-keep-debug ${MODULE} ${debug_file})
# The debuglink holds the debug file's name and checksum, never its folder.
run(${OBJCOPY} --strip-all --add-gnu-debuglink=${debug_name} ${MODULE})
file(SIZE ${MODULE} stripped_size)
file(SIZE ${debug_file} debug_size)
get_filename_component(module_name ${MODULE} NAME)
message(STATUS "${module_name}: ${stripped_size} bytes stripped (${linked_size} bytes as linked; "
    "debug information in ${debug_name}, ${debug_size} bytes)")
