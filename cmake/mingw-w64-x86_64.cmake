# Cross-compiling the Windows build on Debian with mingw-w64 (posix threads) against a Qt built
# for x86_64-w64-mingw32. The Qt folder comes from QT_MINGW_PREFIX (cache or environment); Qt's
# host tools (moc, uic, rcc) are the build machine's own Qt of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QT_MINGW_PREFIX AND DEFINED ENV{QT_MINGW_PREFIX})
    set(QT_MINGW_PREFIX $ENV{QT_MINGW_PREFIX})
endif()
# Beside the clone (../shared/qt6-mingw), or beside the folder of worktrees holding it.
foreach(candidate ../../shared/qt6-mingw ../../../shared/qt6-mingw)
    if(NOT QT_MINGW_PREFIX AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/${candidate}/lib/cmake/Qt6)
        get_filename_component(QT_MINGW_PREFIX ${CMAKE_CURRENT_LIST_DIR}/${candidate} ABSOLUTE)
    endif()
endforeach()
if(NOT QT_MINGW_PREFIX)
    message(FATAL_ERROR "Set QT_MINGW_PREFIX to a Qt 6 built for x86_64-w64-mingw32")
endif()
# Try-compiles run with a fresh cache: hand the prefix on.
set(QT_MINGW_PREFIX ${QT_MINGW_PREFIX} CACHE PATH "Qt 6 for x86_64-w64-mingw32")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QT_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QT_MINGW_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${QT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Qt host tools (moc, uic, rcc)")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt host CMake files")
endif()
