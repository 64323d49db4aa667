#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian with mingw-w64 and packs them:
#   build/windows-dist/modbus-rtu-tester/   the programs with the DLLs and plugins they need
#   build/windows-dist/modbus-rtu-tester-<version>-win64.zip
#   build/windows-dist/modbus-rtu-tester-<version>-setup.exe   (NSIS: Start menu, uninstaller)
# Qt for Windows comes from QT_MINGW_PREFIX, by default ../shared/qt6-mingw beside the clone.
# --tests also builds the unit tests that run under wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

with_tests=OFF
[[ "${1:-}" == "--tests" ]] && with_tests=ON

# Otherwise shared/qt6-mingw beside the clone or beside any folder above it (a clone kept in a
# folder of clones or of worktrees).
if [[ -z "${QT_MINGW_PREFIX:-}" ]]; then
    folder=$root
    while [[ "$folder" != / ]]; do
        folder=$(dirname "$folder")
        if [[ -d "$folder/shared/qt6-mingw/lib/cmake/Qt6" ]]; then
            QT_MINGW_PREFIX=$folder/shared/qt6-mingw
            break
        fi
    done
fi
if [[ ! -d "${QT_MINGW_PREFIX:-}/lib/cmake/Qt6" ]]; then
    echo "build-windows.sh: set QT_MINGW_PREFIX to a Qt 6 built for x86_64-w64-mingw32" >&2
    exit 1
fi
export QT_MINGW_PREFIX
if [[ "${1:-}" == "--find-qt" ]]; then
    echo "$QT_MINGW_PREFIX"
    exit 0
fi

# The mingw compiler goes through ccache too, where there is one.
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake --preset windows -DQT_MINGW_PREFIX="$QT_MINGW_PREFIX" -DTESTER_WINDOWS_TESTS=$with_tests >/dev/null
cmake --build --preset windows -- -j"${BUILD_JOBS:-2}"

version=$(sed -n 's/^project(modbus_rtu_tester VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dist=build/windows-dist
folder=$dist/modbus-rtu-tester
rm -rf "$dist"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/imageformats"
# Qt puts a Windows build's programs together at the top of the build folder.
cp build/windows/modbus-rtu-tester.exe build/windows/modbus-rtu-cli.exe "$folder/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6SerialPort Qt6Concurrent; do
    cp "$QT_MINGW_PREFIX/bin/$dll.dll" "$folder/"
done
cp "$QT_MINGW_PREFIX/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$QT_MINGW_PREFIX/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
cp "$QT_MINGW_PREFIX/plugins/imageformats/qico.dll" "$folder/imageformats/"
for runtime in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$runtime)" "$folder/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$folder/"
cp LICENSE "$folder/LICENSE.txt"
cp packaging/windows/README-windows.txt "$folder/README.txt"
mkdir -p "$folder/licenses/qt"
cp -r "$QT_MINGW_PREFIX/LICENSES/." "$folder/licenses/qt/"

# Every DLL a program imports must be in the folder or be Windows' own.
missing=$(for file in "$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll; do
    x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\tDLL Name: //p'
done | sort -u | while read -r dll; do
    [[ -f "$folder/$dll" ]] && continue
    # Windows' own DLLs are the ones mingw-w64 has an import library for (named in lower case).
    lower=${dll,,}
    [[ -f "/usr/x86_64-w64-mingw32/lib/lib${lower%.dll}.a" ]] && continue
    case "$lower" in api-ms-win-*|ext-ms-*) continue ;; esac
    echo "$dll"
done)
if [[ -n "$missing" ]]; then
    echo "build-windows.sh: DLLs missing beside the programs:" $missing >&2
    exit 1
fi

(cd "$dist" && zip -qr9 "modbus-rtu-tester-$version-win64.zip" modbus-rtu-tester)
makensis -V2 -DVERSION="$version" -DSOURCE="$root/$folder" \
    -DOUTFILE="$root/$dist/modbus-rtu-tester-$version-setup.exe" \
    -DICON="$root/packaging/windows/modbus-rtu-tester.ico" packaging/windows/installer.nsi
ls -l "$dist"
