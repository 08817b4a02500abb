# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P NsisInclude.cmake
# Writes the NSIS include for setup authors from the template
# examples/nsis/ArraymonSetup.nsh.in and the codes of fstool/ResultCodeList.h
# that InstallArraymon can return, as !defines.

set(code_list ${SOURCE_DIR}/fstool/ResultCodeList.h)
include(${CMAKE_CURRENT_LIST_DIR}/ResultCodeText.cmake)
read_install_codes(${code_list} names values meanings)
set(ARRAYMON_RESULT_CODES "")
foreach(name value meaning IN ZIP_LISTS names values meanings)
    wrap_comment("${meaning}" ";" ";" "" comment)
    string(APPEND ARRAYMON_RESULT_CODES "${comment}\n!define ${name} 0x${value}\n")
endforeach()
string(STRIP "${ARRAYMON_RESULT_CODES}" ARRAYMON_RESULT_CODES)

set(ARRAYMON_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/examples/nsis/ArraymonSetup.nsh.in ${OUTPUT} @ONLY)
