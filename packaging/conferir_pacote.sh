#!/usr/bin/env bash
# Builds the Debian package and inspects it: its fields, its files, the installer kind recorded
# in the program, and lintian (errors and warnings fail; the overrides file explains the rest).
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
saida="${1:-$raiz/build-pacote}"
"$raiz/packaging/pacote.sh" "$saida"
pacote=$(ls "$saida"/korvane-pluma_*_amd64.deb | head -n 1)

falha() { echo "pacote: $*" >&2; exit 1; }
[ "$(dpkg-deb --field "$pacote" Package)" = korvane-pluma ] || falha "nome errado"
[ "$(dpkg-deb --field "$pacote" Architecture)" = amd64 ] || falha "arquitetura errada"
versao=$(sed -n 's/^project(korvane_pluma VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")
[ "$(dpkg-deb --field "$pacote" Version)" = "$versao" ] || falha "versão errada"

conteudo=$(dpkg-deb --contents "$pacote" | awk '{print $6}')
for arquivo in ./usr/bin/korvane-desktop ./usr/share/applications/korvane-pluma.desktop \
  ./usr/share/icons/hicolor/32x32/apps/korvane-pluma.png ./usr/share/icons/hicolor/64x64/apps/korvane-pluma.png \
  ./usr/share/icons/hicolor/128x128/apps/korvane-pluma.png ./usr/share/icons/hicolor/256x256/apps/korvane-pluma.png \
  ./usr/share/icons/hicolor/scalable/apps/korvane-pluma.svg ./usr/share/doc/korvane-pluma/copyright; do
  grep -qxF "$arquivo" <<<"$conteudo" || falha "falta $arquivo"
done

extraido=$(mktemp -d)
trap 'rm -rf "$extraido"' EXIT
dpkg-deb -x "$pacote" "$extraido"
grep -qa 'korvane-instalador:deb' "$extraido/usr/bin/korvane-desktop" || falha "o programa não registra o tipo de instalador"

echo "== lintian"
lintian --fail-on error,warning --info "$pacote"
echo "pacote: conferido ($(stat -c %s "$pacote") bytes)"
