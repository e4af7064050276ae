#!/usr/bin/env bash
# Builds the Debian package korvane-pluma_<version>_amd64.deb from the CMake build: a Release
# build with Debian's hardening flags (dpkg-buildflags) that records the installer kind "deb" (and
# the update key, when KORVANE_CHAVE_ATUALIZACAO is set in the environment, which the package
# also installs as a minisign key file for its update installer), installed into a staging tree
# and packed with dpkg-deb.
# Usage: packaging/pacote.sh [output folder]   (default: build-pacote)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
saida=$(mkdir -p "${1:-$raiz/build-pacote}" && cd "${1:-$raiz/build-pacote}" && pwd)
nucleos=$(nproc)
(( nucleos > 4 )) && nucleos=4

lancador=()
if command -v ccache >/dev/null; then lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Fortified functions, stack protector, read-only relocations bound at start (PIE is the
# compiler's default here).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$raiz" -B "$saida/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DKORVANE_WERROR=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF "${lancador[@]}" \
  -DKORVANE_TIPO_INSTALADOR=deb -DKORVANE_CHAVE_ATUALIZACAO="${KORVANE_CHAVE_ATUALIZACAO:-}" >/dev/null
cmake --build "$saida/build" -j "$nucleos" --target korvane-desktop korvane-instalador

versao=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$saida/build/CMakeCache.txt")
arvore="$saida/raiz"
rm -rf "$arvore"
DESTDIR="$arvore" cmake --install "$saida/build" --strip >/dev/null

doc="$arvore/usr/share/doc/korvane-pluma"
install -d -m 755 "$doc" "$arvore/usr/share/lintian/overrides" "$arvore/DEBIAN"
install -m 644 "$raiz/packaging/debian/copyright" "$doc/copyright"
gzip -9n <"$raiz/packaging/debian/changelog" >"$doc/changelog.gz"
install -m 644 "$raiz/packaging/debian/lintian-overrides" "$arvore/usr/share/lintian/overrides/korvane-pluma"
install -m 755 "$raiz/packaging/debian/postrm" "$arvore/DEBIAN/postrm"
# The update key as a minisign public-key file, which the update installer reads as root.
if [ -n "${KORVANE_CHAVE_ATUALIZACAO:-}" ]; then
  install -d -m 755 "$arvore/usr/share/korvane-pluma"
  base64 -d <<<"$KORVANE_CHAVE_ATUALIZACAO" >"$arvore/usr/share/korvane-pluma/atualizacao.pub"
  chmod 644 "$arvore/usr/share/korvane-pluma/atualizacao.pub"
fi

# Library dependencies as dpkg-shlibdeps finds them (it wants a debian/control beside it).
temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
mkdir "$temp/debian"
printf 'Source: korvane-pluma\n\nPackage: korvane-pluma\nArchitecture: amd64\n' >"$temp/debian/control"
depende=$(cd "$temp" && dpkg-shlibdeps -O "$arvore/usr/bin/korvane-desktop" \
  "$arvore/usr/libexec/korvane-pluma/korvane-desktop" "$arvore/usr/libexec/korvane-pluma/korvane-instalador" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
# The update installs through the system's privilege prompt.
depende="$depende, pkexec"

tamanho=$(du -sk --exclude=DEBIAN "$arvore" | cut -f1)
cat >"$arvore/DEBIAN/control" <<CONTROLE
Package: korvane-pluma
Version: $versao
Architecture: amd64
Maintainer: korvaneapp <pluma@korvaneapp.com>
Installed-Size: $tamanho
Depends: $depende
Section: net
Priority: optional
Homepage: https://korvaneapp.com
Description: Korvane bookmarks and notes beside the clock
 Korvane Pluma lives in the tray with one small window, opened with Ctrl+Alt+R,
 that reaches the bookmarks, folders, notes and bundles of a Korvane account.
 It keeps the account's credential in the system's credential store and
 updates itself from signed packages.
CONTROLE
(cd "$arvore" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$arvore/DEBIAN/control" "$arvore/DEBIAN/md5sums"

pacote="$saida/korvane-pluma_${versao}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$arvore" "$pacote" >/dev/null
echo "pacote: $pacote ($(stat -c %s "$pacote") bytes, instalado ${tamanho} KiB)"
