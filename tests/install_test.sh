#!/usr/bin/env bash
# The installed program as a package holds it: both programs, the help pages beside them, the
# menu entry, the project files' MIME type, the icon, the manual pages, copyright and changelog.
# The Debian packages: sonvera-cli depends on the libraries it links and on no window toolkit;
# sonvera on Qt and on sonvera-cli; lintian finds no error in either.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1
for f in bin/sonvera bin/sonvera-cli share/sonvera/help/index.html share/sonvera/help/filter.html \
         share/applications/sonvera.desktop share/mime/packages/sonvera-project.xml \
         share/icons/hicolor/scalable/apps/sonvera.svg share/man/man1/sonvera-cli.1.gz \
         share/man/man1/sonvera.1.gz share/doc/sonvera/copyright share/doc/sonvera-cli/changelog.gz; do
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
  gui=$(ls "$prefix"/deb/sonvera_*.deb) cli=$(ls "$prefix"/deb/sonvera-cli_*.deb)
  depends=$(dpkg-deb -f "$gui" Depends)
  for lib in libqt6widgets6 "sonvera-cli (= "; do
    grep -qF "$lib" <<<"$depends" || { echo "sonvera's Depends lacks $lib: $depends"; exit 1; }
  done
  # The command line's package carries no window toolkit.
  depends=$(dpkg-deb -f "$cli" Depends)
  for lib in libavformat libtag1v5; do
    grep -q "$lib" <<<"$depends" || { echo "sonvera-cli's Depends lacks $lib: $depends"; exit 1; }
  done
  ! grep -qi "qt6" <<<"$depends" || { echo "sonvera-cli depends on Qt: $depends"; exit 1; }
  cli_files=$(dpkg-deb -c "$cli") gui_files=$(dpkg-deb -c "$gui")
  grep -q "usr/bin/sonvera-cli$" <<<"$cli_files" || { echo "sonvera-cli lacks its program"; exit 1; }
  grep -q "usr/bin/sonvera$" <<<"$gui_files" || { echo "sonvera lacks its program"; exit 1; }
  ! grep -q "usr/bin/sonvera-cli$" <<<"$gui_files" || { echo "both packages hold sonvera-cli"; exit 1; }
  if command -v lintian >/dev/null; then
    status=0
    found=$(lintian --fail-on error "$cli" "$gui" 2>&1) || status=$?
    grep -v "running with root privileges" <<<"$found" || true
    [ "$status" = 0 ] || { echo "lintian finds errors"; exit 1; }
  else
    echo "lintian not installed: the packages were not checked"
  fi
else
  echo "dpkg-shlibdeps not installed: the Debian package was not built"
fi
echo "install and package: fine"
