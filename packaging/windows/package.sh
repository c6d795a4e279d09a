#!/usr/bin/env bash
# Makes the Windows edition's zip and installer from an installed stage:
# gathers exactly the libraries and Qt plugins the programs import (their
# import tables say which), strips them, and puts the guide beside them as
# HTML.   package.sh QT_PREFIX STAGE OUT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
qt="$1" stage="$2" out="$3"
version="$(sed -n 's/^project(quar-zt VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="quar-zt-$version"
gccdir="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
search=("$qt/bin" "$gccdir" /usr/x86_64-w64-mingw32/lib)

for program in quar-zt.exe quar-zt-demo.exe quar-zt-cli.exe; do
    [ -f "$stage/$program" ] || { echo "package: $program is not in $stage" >&2; exit 1; }
done

# The platform plugin is required (without it the window stops on a message
# box); the native style is for looks.
mkdir -p "$stage/platforms" "$stage/styles"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
if [ -f "$qt/plugins/styles/qwindowsvistastyle.dll" ]; then
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
fi
# The record store's SQLite driver (SQLite is inside it); Qt6Sql.dll comes
# with it through its imports. Qt for MinGW has no PostgreSQL driver.
mkdir -p "$stage/sqldrivers"
cp "$qt/plugins/sqldrivers/qsqlite.dll" "$stage/sqldrivers/"
# Qt looks for its plugins beside the program.
printf '[Paths]\nPrefix = .\nPlugins = .\n' > "$stage/qt.conf"

imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
find_dll() {
    local d
    for d in "${search[@]}"; do
        local f
        f="$(find "$d" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)"
        [ -n "$f" ] && { echo "$f"; return 0; }
    done
    return 1
}
# Every library imported, and theirs, until nothing new: one not found here
# is the system's own, unless it is one of Qt's or MinGW's.
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll "$stage"/sqldrivers/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while read -r dll; do
        [ -n "$dll" ] || continue
        [ -e "$stage/$dll" ] && continue
        if found="$(find_dll "$dll")"; then
            cp "$found" "$stage/$dll"
            queue+=("$stage/$dll")
        elif [[ "$dll" =~ ^(Qt6|lib) ]]; then
            echo "package: $dll, needed by $(basename "$file"), is nowhere to be found" >&2
            exit 1
        fi
    done < <(imports "$file")
done
find "$stage" -iname '*.exe' -o -iname '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
# What Explorer shows of each program: its icon, version and manifest.
icon="$root/packaging/windows/quar-zt.ico"
product="QUAR ZT utility"
"$here/check_resources.py" --icon "$icon" --version "$version" --product "$product" --manifest \
    "$stage/quar-zt.exe" "$stage/quar-zt-demo.exe" "$stage/quar-zt-cli.exe" ||
    { echo "package: the programs' resources are not what Windows should show" >&2; exit 1; }

# The guide and the README as pages any Windows PC opens, their section
# links kept; the build's doc_links_test checks the same pages.
/usr/bin/python3 "$root/scripts/doc_html.py" "$stage"
mapfile -t pages < <(find "$stage" -name '*.html' | sort)
/usr/bin/python3 "$root/scripts/check_doc_links.py" "${pages[@]}" >/dev/null ||
    { echo "package: a link between the pages leads nowhere" >&2; exit 1; }

# The zip: one folder that runs from wherever it is unpacked.
rm -rf "$out/$name" "$out/$name-win64.zip"
cp -r "$stage" "$out/$name"
(cd "$out" && zip -qr9X "$name-win64.zip" "$name")
rm -rf "$out/$name"

# The helper that stops the service and the running programs first.
stopper="$out/build/packaging/windows/quar-zt-stop.exe"
[ -f "$stopper" ] || { echo "package: no $stopper" >&2; exit 1; }
makensis -V2 -DVERSION="$version" -DSOURCE="$stage" -DICON="$icon" -DSTOPPER="$stopper" \
    -DOUTFILE="$out/$name-win64-setup.exe" "$here/installer.nsi"
"$here/check_resources.py" --icon "$icon" --version "$version" --product "$product" "$out/$name-win64-setup.exe" ||
    { echo "package: the installer's resources are not what Windows should show" >&2; exit 1; }
echo "$out/$name-win64.zip"
echo "$out/$name-win64-setup.exe"
