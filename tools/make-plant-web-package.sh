#!/usr/bin/env bash
# Builds dist/velta-plant-web_<version>_amd64.deb, the plant's web server with its systemd
# unit and settings, from a build folder that holds velta-plant-web (default build-package/;
# tools/make-package.sh runs it after the station's package). Library dependencies come
# from dpkg-shlibdeps, as for the station's package.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(cd "${1:-$top/build-package}" && pwd)"
cmake --build "$dir" --target velta-plant-web velta-plant-web-pages velta-piece-report
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
stage="$dir/plant-web-package"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$dir" --component plantweb --prefix /usr > /dev/null
strip --strip-unneeded "$stage/usr/bin/velta-plant-web" "$stage/usr/bin/velta-piece-report"
# dpkg-shlibdeps wants a debian/control beside it.
shlib="$(mktemp -d)"
trap 'rm -rf "$shlib"' EXIT
mkdir -p "$shlib/debian"
printf 'Source: velta-plant-web\n\nPackage: velta-plant-web\nArchitecture: any\n' > "$shlib/debian/control"
depends="$(cd "$shlib" && dpkg-shlibdeps -O "$stage/usr/bin/velta-plant-web" "$stage/usr/bin/velta-piece-report" |
  sed -n 's/^shlibs:Depends=//p')"
mkdir -p "$stage/DEBIAN"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: velta-plant-web
Version: $version
Architecture: amd64
Maintainer: VELTA station team <station@velta.invalid>
Section: web
Priority: optional
Depends: $depends, passwd, fonts-dejavu-core, fonts-liberation2
Installed-Size: $(du -sk "$stage" | cut -f1)
Description: VELTA plant quality view server
 The plant's web server on the plant database of the VELTA test stations: a JSON API
 with accounts, roles and sessions for quality and plant engineers, and the front end's
 files. Runs as the systemd service velta-plant-web under its own system account.
 velta-piece-report makes a piece's report as PDF with the stations' report engine
 (offscreen, as a child process of the server).
CONTROL
echo /etc/velta/plant-web.conf > "$stage/DEBIAN/conffiles"
install -m 755 "$top/packaging/plant-web/postinst" "$top/packaging/plant-web/prerm" "$stage/DEBIAN/"
mkdir -p "$top/dist"
rm -f "$top"/dist/velta-plant-web_*_amd64.deb
dpkg-deb --root-owner-group --build "$stage" "$top/dist/velta-plant-web_${version}_amd64.deb" > /dev/null
ls "$top/dist/velta-plant-web_${version}_amd64.deb"
