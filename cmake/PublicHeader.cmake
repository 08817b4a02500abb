# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P PublicHeader.cmake
# Writes the public header for setup programs from the one source of each
# of its parts: the declarations of entry/ArraymonSetup.h (between its two
# markers) and the codes of fstool/ResultCodeList.h that InstallArraymon can
# return, into include/ArraymonSetup.h.in.

set(entry_header ${SOURCE_DIR}/entry/ArraymonSetup.h)
set(code_list ${SOURCE_DIR}/fstool/ResultCodeList.h)

file(READ ${entry_header} entry_text)
string(FIND "${entry_text}" "/* public declarations: begin */\n" begin)
string(FIND "${entry_text}" "/* public declarations: end */" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${entry_header}: the public declarations' markers are missing")
endif()
string(LENGTH "/* public declarations: begin */\n" marker_length)
math(EXPR begin "${begin} + ${marker_length}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${entry_text}" ${begin} ${length} ARRAYMON_DECLARATIONS)
string(STRIP "${ARRAYMON_DECLARATIONS}" ARRAYMON_DECLARATIONS)

include(${CMAKE_CURRENT_LIST_DIR}/ResultCodeText.cmake)
read_install_codes(${code_list} names values meanings)
set(ARRAYMON_RESULT_CODES "")
foreach(name value meaning IN ZIP_LISTS names values meanings)
    if(meaning MATCHES "\\*/")
        message(FATAL_ERROR "${code_list}: the meaning of ${name} would end its comment")
    endif()
    wrap_comment("${meaning}" "/*" " *" " */" comment)
    string(APPEND ARRAYMON_RESULT_CODES "${comment}\n#define ${name} ((LONG)0x${value}UL)\n")
endforeach()

set(ARRAYMON_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/include/ArraymonSetup.h.in ${OUTPUT} @ONLY)
