# Test bench: GoogleTest built for the target, every test program run under
# Wine in a private prefix of this build tree (see scripts/wine-prefix.sh).

set(ARRAYMON_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ARRAYMON_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The win32 thread model has no std::mutex: GoogleTest's own Win32 mutex
# serves, and its Notification comes from a Win32 event.
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC -include ${CMAKE_SOURCE_DIR}/cmake/GtestNotification.h)

# Two private prefixes: wine (WINEARCH=win32) and wine64 (WINEARCH=win64,
# where the 32-bit programs run under WoW64 and see C:\Program Files (x86)).
# Each has its environment file, its runner and its wineserver fixture.
function(arraymon_wine_prefix suffix arch)
    set(ARRAYMON_WINE_DIR ${CMAKE_BINARY_DIR}/wine${suffix})
    set(ARRAYMON_WINEARCH ${arch})
    set(ARRAYMON_WINE_DIR_OVERRIDE ARRAYMON_WINE${suffix}_DIR)
    set(ARRAYMON_WINE_ENV ${CMAKE_BINARY_DIR}/wine${suffix}-env.sh)
    configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-env.sh.in ${ARRAYMON_WINE_ENV} @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.in ${CMAKE_BINARY_DIR}/wine${suffix}-run @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
    # ctest runs the test programs through their own runner, which keeps
    # ctest's pipe from the processes a program leaves behind.
    configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-test-run.in
        ${CMAKE_BINARY_DIR}/wine${suffix}-test-run @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
    # The prefix is made once per build tree; a persistent wineserver runs
    # for the length of one ctest run, detached from ctest's pipes.
    add_test(NAME wine${suffix}_server_start
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh start ${CMAKE_BINARY_DIR} ${arch})
    set_tests_properties(wine${suffix}_server_start PROPERTIES FIXTURES_SETUP wine${suffix})
    add_test(NAME wine${suffix}_server_stop
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh stop ${CMAKE_BINARY_DIR} ${arch})
    set_tests_properties(wine${suffix}_server_stop PROPERTIES FIXTURES_CLEANUP wine${suffix})
endfunction()
arraymon_wine_prefix("" win32)
arraymon_wine_prefix(64 win64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test-run)
set(ARRAYMON_WINE64_RUN ${CMAKE_BINARY_DIR}/wine64-test-run)

# Test programs are linked statically so that Wine needs no toolchain DLLs.
function(arraymon_test_flags target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-cast-function-type)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()

# The locale whose ANSI code page a test runs under (wine-prefix.sh builds
# them into the prefix's LOCPATH); 1252 is the default's.
set(ARRAYMON_LOCALE_932 ja_JP.UTF-8)
set(ARRAYMON_LOCALE_936 zh_CN.UTF-8)
set(ARRAYMON_LOCALE_949 ko_KR.UTF-8)
set(ARRAYMON_LOCALE_950 zh_TW.UTF-8)
set(ARRAYMON_LOCALE_1253 el_GR.UTF-8)

# add_wine_test(NAME SOURCES ... [LOCKS lock...] [ENV VAR=VALUE...] [LIBS lib...]
#               [CODEPAGE 932|936|949|950|1253] [CP932] [WIN98] [WIN64]
#               [TIMEOUT seconds])
#   LOCKS     serialises tests that touch the same machine-wide folders (of
#             one prefix: the 64-bit run takes the locks' _win64 twins).
#   CODEPAGE  runs the program under that ANSI code page (CP932: CODEPAGE 932).
#   WIN98     also runs a copy of the program that Wine reports as Windows 98.
#   WIN64     also runs the program in the 64-bit prefix, as NAME_win64.
function(add_wine_test name)
    cmake_parse_arguments(T "CP932;WIN98;WIN64" "TIMEOUT;CODEPAGE" "SOURCES;LOCKS;ENV;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/testkit/TestMain.cpp)
    target_link_libraries(${name} PRIVATE arraymon_core arraymon_testkit GTest::gtest ${T_LIBS})
    arraymon_test_flags(${name})
    add_dependencies(${name} ArraymonSetup arraymon_testtools)
    set(env ${T_ENV})
    if(T_CP932)
        set(T_CODEPAGE 932)
    endif()
    if(T_CODEPAGE)
        if(NOT DEFINED ARRAYMON_LOCALE_${T_CODEPAGE})
            message(FATAL_ERROR "add_wine_test(${name}): no locale for code page ${T_CODEPAGE}")
        endif()
        list(APPEND env LC_ALL=${ARRAYMON_LOCALE_${T_CODEPAGE}})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
        TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
    if(T_WIN98)
        # Wine reports Windows 98 to programs named *_win98.exe (wine-prefix.sh).
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}>
                    $<TARGET_FILE_DIR:${name}>/${name}_win98.exe)
        add_test(NAME ${name}_win98 COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE_DIR:${name}>/${name}_win98.exe)
        set_tests_properties(${name}_win98 PROPERTIES FIXTURES_REQUIRED wine
            TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env};ARRAYMON_EXPECT_WIN98=1")
        if(T_LOCKS)
            set_tests_properties(${name}_win98 PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
        endif()
    endif()
    if(T_WIN64)
        add_test(NAME ${name}_win64 COMMAND ${ARRAYMON_WINE64_RUN} $<TARGET_FILE:${name}>)
        set_tests_properties(${name}_win64 PROPERTIES FIXTURES_REQUIRED wine64
            TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env};ARRAYMON_EXPECT_WIN64=1")
        if(T_LOCKS)
            list(TRANSFORM T_LOCKS APPEND _win64 OUTPUT_VARIABLE locks64)
            set_tests_properties(${name}_win64 PROPERTIES RESOURCE_LOCK "${locks64}")
        endif()
    endif()
endfunction()
