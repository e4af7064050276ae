#!/usr/bin/env bash
# Builds the Debian package and inspects it: its fields, its files with their owners and modes,
# the update installer's polkit action and key, the installer kind recorded in the program, the
# hardening of the three programs (the launcher, the program and the installer), and lintian --pedantic (errors and warnings fail; the overrides
# file explains the rest).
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
grep -qE '(^|, )pkexec(,|$)' <<<"$(dpkg-deb --field "$pacote" Depends)" || falha "não depende de pkexec"
grep -q policykit-1 <<<"$(dpkg-deb --field "$pacote" Depends)" && falha "depende do nome antigo policykit-1"

conteudo=$(dpkg-deb --contents "$pacote" | awk '{print $6}')
for arquivo in ./usr/bin/korvane-desktop ./usr/share/applications/korvane-pluma.desktop \
  ./usr/share/icons/hicolor/32x32/apps/korvane-pluma.png ./usr/share/icons/hicolor/64x64/apps/korvane-pluma.png \
  ./usr/share/icons/hicolor/128x128/apps/korvane-pluma.png ./usr/share/icons/hicolor/256x256/apps/korvane-pluma.png \
  ./usr/share/icons/hicolor/scalable/apps/korvane-pluma.svg ./usr/share/doc/korvane-pluma/copyright \
  ./usr/libexec/korvane-pluma/korvane-desktop ./usr/libexec/korvane-pluma/korvane-instalador \
  ./usr/share/polkit-1/actions/com.korvaneapp.desktop.atualizar.policy; do
  grep -qxF "$arquivo" <<<"$conteudo" || falha "falta $arquivo"
done

# Every file belongs to root and nobody else can write it; the programs are 0755, the rest 0644.
while read -r permissoes dono _ _ _ nome _; do
  [ "$dono" = root/root ] || falha "$nome não é de root/root ($dono)"
  case "$permissoes" in
    d*) [ "$permissoes" = drwxr-xr-x ] || falha "pasta $nome com modo $permissoes" ;;
    *) case "$nome" in
         ./usr/bin/korvane-desktop | ./usr/libexec/korvane-pluma/korvane-desktop | ./usr/libexec/korvane-pluma/korvane-instalador)
           [ "$permissoes" = -rwxr-xr-x ] || falha "$nome com modo $permissoes" ;;
         *) [ "$permissoes" = -rw-r--r-- ] || falha "$nome com modo $permissoes" ;;
       esac ;;
  esac
done < <(dpkg-deb --contents "$pacote")

extraido=$(mktemp -d)
trap 'rm -rf "$extraido"' EXIT
dpkg-deb -x "$pacote" "$extraido"
dpkg-deb --ctrl-tarfile "$pacote" | tar -x -C "$extraido" ./postrm
[ -x "$extraido/postrm" ] && grep -q 'rm -rf /var/cache/korvane-pluma' "$extraido/postrm" ||
  falha "o purge não leva a pasta privada do instalador"
principal="$extraido/usr/libexec/korvane-pluma/korvane-desktop"
grep -qaF 'libexec/korvane-pluma/korvane-desktop' "$extraido/usr/bin/korvane-desktop" ||
  falha "o lançador não inicia o programa do pacote"
grep -qa 'korvane-instalador:deb' "$principal" || falha "o programa não registra o tipo de instalador"

# The polkit action names the installer program where the package puts it, and asks for an
# administrator every time.
acao="$extraido/usr/share/polkit-1/actions/com.korvaneapp.desktop.atualizar.policy"
python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$acao" || falha "ação do polkit não é XML"
grep -qF '<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/korvane-pluma/korvane-instalador</annotate>' \
  "$acao" || falha "a ação do polkit não aponta para o instalador"
[ "$(grep -c '>auth_admin<' "$acao")" = 3 ] || falha "a ação do polkit não pede sempre um administrador"
grep -qaF '/usr/libexec/korvane-pluma/korvane-instalador' "$principal" ||
  falha "o programa não chama o instalador do pacote"

# The update key: present exactly when the build had one, as a minisign public-key file.
chave="$extraido/usr/share/korvane-pluma/atualizacao.pub"
if [ -n "${KORVANE_CHAVE_ATUALIZACAO:-}" ]; then
  [ -f "$chave" ] && head -n 1 "$chave" | grep -q '^untrusted comment: ' && [ "$(wc -l <"$chave")" = 2 ] ||
    falha "a chave de atualização não é um arquivo de chave do minisign"
else
  [ ! -e "$chave" ] || falha "chave de atualização num pacote sem chave"
fi

# Hardening of the programs: position-independent, read-only relocations bound at start,
# stack protector and fortified functions.
for programa in usr/bin/korvane-desktop usr/libexec/korvane-pluma/korvane-desktop \
  usr/libexec/korvane-pluma/korvane-instalador; do
  elf="$extraido/$programa"
  # Read whole first: grep -q would close the pipe early and pipefail would count readelf's end.
  cabecalho=$(readelf -h "$elf") segmentos=$(readelf -l "$elf") dinamica=$(readelf -d "$elf")
  simbolos=$(readelf --dyn-syms -W "$elf")
  grep -q 'Type:.*DYN' <<<"$cabecalho" || falha "$programa não é PIE"
  grep -q GNU_RELRO <<<"$segmentos" || falha "$programa sem relro"
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dinamica" || falha "$programa sem bind-now"
  grep -q __stack_chk_fail <<<"$simbolos" || falha "$programa sem protetor de pilha"
  grep -q '__[a-z]*_chk@' <<<"$simbolos" || falha "$programa sem funções fortificadas"
done

echo "== lintian"
lintian --fail-on error,warning --info --pedantic "$pacote"
echo "pacote: conferido ($(stat -c %s "$pacote") bytes)"
