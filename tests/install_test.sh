#!/usr/bin/env bash
# The installed program as a package holds it: both programs, the help pages beside them, the
# menu entry, the project files' MIME type and the icon; the Debian package's dependencies are
# the shared libraries the programs link. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/sonvera bin/sonvera-cli share/sonvera/help/index.html share/sonvera/help/filter.html \
         share/applications/sonvera.desktop share/mime/packages/sonvera-project.xml \
         share/icons/hicolor/scalable/apps/sonvera.svg share/man/man1/sonvera-cli.1; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
"$prefix/bin/sonvera-cli" --help >"$prefix/help.txt"
grep -q "Exit codes" "$prefix/help.txt" || { echo "sonvera-cli --help"; exit 1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/sonvera.desktop"
else
  echo "desktop-file-validate not installed: the menu entry was not validated"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$prefix/share/mime/packages/sonvera-project.xml"
fi
if command -v dpkg-shlibdeps >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$prefix/deb" >/dev/null 2>&1)
  deb=$(ls "$prefix"/deb/sonvera_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libqt6widgets6 libavformat libtag1v5; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; exit 1; }
  done
  dpkg-deb -c "$deb" >"$prefix/contents.txt"
  grep -q "usr/bin/sonvera-cli" "$prefix/contents.txt" || { echo "the package lacks sonvera-cli"; exit 1; }
else
  echo "dpkg-shlibdeps not installed: the Debian package was not built"
fi
echo "install and package: fine"
