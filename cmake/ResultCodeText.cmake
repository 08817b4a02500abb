# Included by the scripts that write the result codes into a published file
# (PublicHeader.cmake, NsisInclude.cmake): reads fstool/ResultCodeList.h and
# lays a meaning out as a comment, so both files say the same thing.

# Wraps text into comment lines no longer than 76 characters: the first
# starts with LEAD, the others with NEXT, and TAIL ends the last.
# Semicolons and backslashes would split or join CMake's list items: they
# stand in as placeholders while the words are laid out.
function(wrap_comment text lead next tail out)
    string(REPLACE ";" "@SEMICOLON@" text "${text}")
    string(REPLACE "\\" "@BACKSLASH@" text "${text}")
    string(REPLACE " " ";" words "${text}")
    set(result "${lead}")
    set(line "${lead}")
    foreach(word IN LISTS words)
        string(REPLACE "@SEMICOLON@" ";" measured "${line} ${word}")
        string(REPLACE "@BACKSLASH@" "\\" measured "${measured}")
        string(LENGTH "${measured}" width)
        if(width GREATER 76)
            string(APPEND result "\n${next}")
            set(line "${next}")
        endif()
        string(APPEND result " ${word}")
        string(APPEND line " ${word}")
    endforeach()
    string(APPEND result "${tail}")
    # A backslash at the end of a line would splice it with the next, in C
    # and in NSIS alike.
    if(result MATCHES "@BACKSLASH@(\n|$)")
        message(FATAL_ERROR "a comment line would end in a backslash: ${text}")
    endif()
    string(REPLACE "@SEMICOLON@" ";" result "${result}")
    string(REPLACE "@BACKSLASH@" "\\" result "${result}")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Reads the codes InstallArraymon can return from CODE_LIST into three lists
# of one entry a code: OUT_NAMES, OUT_VALUES (8 hex digits, no 0x) and
# OUT_MEANINGS (unescaped, first letter upper case, ending with a full stop,
# its semicolons and backslashes as the placeholders wrap_comment takes, so
# the list keeps its items).
function(read_install_codes code_list out_names out_values out_meanings)
    set(pattern "^ARRAYMON_RESULT_CODE\\((RC_[A-Z0-9_]+), 0x([0-9A-F]+), (install|inside), \"(.*)\"\\)$")
    file(STRINGS ${code_list} lines)
    set(names "")
    set(values "")
    set(meanings "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^ARRAYMON_RESULT_CODE")
            continue()
        endif()
        # A line the pattern does not read would be a code a file misses.
        if(NOT line MATCHES "${pattern}")
            message(FATAL_ERROR "${code_list}: cannot read: ${line}")
        endif()
        set(name ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        set(reach ${CMAKE_MATCH_3})
        set(meaning "${CMAKE_MATCH_4}")
        string(LENGTH "${value}" digits)
        if(NOT digits EQUAL 8)
            message(FATAL_ERROR "${code_list}: ${name} is not written with 8 hex digits")
        endif()
        if(NOT reach STREQUAL "install")
            continue()
        endif()
        string(REPLACE "\\\"" "\"" meaning "${meaning}")
        string(REPLACE "\\\\" "\\" meaning "${meaning}")
        string(REPLACE ";" "@SEMICOLON@" meaning "${meaning}")
        string(REPLACE "\\" "@BACKSLASH@" meaning "${meaning}")
        string(SUBSTRING "${meaning}" 0 1 first)
        string(TOUPPER "${first}" first)
        string(SUBSTRING "${meaning}" 1 -1 rest)
        list(APPEND names ${name})
        list(APPEND values ${value})
        list(APPEND meanings "${first}${rest}.")
    endforeach()
    if(NOT names)
        message(FATAL_ERROR "${code_list}: no code that InstallArraymon can return")
    endif()
    set(${out_names} "${names}" PARENT_SCOPE)
    set(${out_values} "${values}" PARENT_SCOPE)
    set(${out_meanings} "${meanings}" PARENT_SCOPE)
endfunction()
