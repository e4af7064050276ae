#!/usr/bin/env bash
# The desktop program under Xvfb, in a D-Bus session of its own:
#   teste_desktop.sh KORVANE_DESKTOP VIGIA_BANDEJA PASTA_DA_PAGINA [KORVANE_DESKTOP_TESTE DUPLO PORTA]
# With the last three (the program built for the service double on 127.0.0.1:PORTA, and the
# double), a stored key is restored at start and the first start stays hidden.
# Single instance, --toggle, Ctrl+Alt+R, size and place on known screens, a screenshot with the
# page, what only the program shows of the page (first frames without the mode switch, no menu
# of the web view, no reload, no tooltip left after a click or a hide, no note's waiting notice
# left once the note shows, also twenty opens of 100,000-character notes, a form's list opening
# as the engine's own, the keyboard-focus border after the arrows move the focus from a
# clicked element), a file whose name holds "%41" uploaded through the toolkit's file chooser,
# the tray's click and
# menu over D-Bus, the Hyprland placement through a fake hyprctl, the quit signals (with a
# request in flight the window and the shortcut go at once, and a start made just after answers
# the shortcut; after "Sair" a signal lets a token refresh on its way be stored), starts racing a
# quit, a running instance that stops answering or refuses a start as it quits, and the start-up
# failures (no display, a display or an accessibility bus that never answers) and what is not one
# (an accessibility service that never answers).
# Every wait is bounded; the whole run is bounded by `timeout`. A start of the program that the
# display never answered (status 101 with the text of tela_muda) is made once more, and so is an
# X client of this script's that timed out (see na_tela in sessao.sh); each retry is noted in
# the output.
set -Eeuo pipefail

programa=$(realpath "$1")
vigia=$(realpath "$2")
vigia_saida=$(dirname "$vigia")/korvane-vigia-saida
acessibilidade_muda=$(dirname "$vigia")/korvane-acessibilidade-muda
pagina=$(realpath "$3")
programa_teste=${4:+$(realpath "$4")}
duplo=${5:+$(realpath "$5")}
porta_duplo=${6:-}
trabalho=$(mktemp -d)
. "$(dirname "$0")/sessao.sh"
pids=()
dentro=""    # set once inside the session
resumido=""  # set once the summary is printed
parou=""     # where a command that nothing checked failed (set by onde_parou)

ok() { echo "ok - $*"; }
# Failures are counted in a file, so that one reported inside a command substitution counts too.
: >"$trabalho/falhas"
falha() { echo "FALHOU - $*" >&"$saida_falhas"; printf x >>"$trabalho/falhas"; }

# How the run went: the number of failures and then the program's standard error, or "tudo
# certo". Gives 1 when a check failed.
resumo() {
  resumido=1
  local falhas
  falhas=$(wc -c <"$trabalho/falhas")
  if [ "$falhas" -gt 0 ]; then
    echo "teste_desktop: $falhas falha(s)" >&2
    if [ -s "$trabalho/partidas-anteriores.err" ]; then
      echo "--- stderr das partidas que a tela não respondeu:" >&2; cat "$trabalho/partidas-anteriores.err" >&2
    fi
    echo "--- stderr do programa:" >&2; cat "$trabalho/programa.err" >&2 2>/dev/null || true
    return 1
  fi
  echo "teste_desktop: tudo certo"
}

# A failure after which the rest of the run would mean nothing: reported, summed up, and the run
# ends.
abortar() {
  falha "$*"
  resumo || true
  exit 1
}

# The run never ends in silence: a command that nothing checked and that failed (under `set -e`)
# is reported with its line (or the line of the outermost function call it failed in), and the
# summary follows. Inside the session such an end has status 1, so that 124 comes only from the
# run's own time limit.
onde_parou() {
  local n=${#FUNCNAME[@]}
  if [ "$n" -le 2 ]; then
    parou="linha $1: $2"
  else
    parou="linha ${BASH_LINENO[n - 2]}: ${FUNCNAME[n - 2]} ($2)"
  fi
}
trap 'onde_parou "$LINENO" "$BASH_COMMAND"' ERR
limpar() {
  local status=$?
  if [ -n "$dentro" ] && [ -z "$resumido" ] && [ "$status" != 0 ]; then
    falha "o script parou (status $status${parou:+, $parou})"
    resumo || true
    status=1
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$trabalho"
  exit "$status"
}
trap limpar EXIT

escrever_sessao_dbus "$trabalho/sessao.conf" "$trabalho"

# Starts Xvfb with the given screen size; sets DISPLAY.
iniciar_tela() {
  iniciar_xvfb "$trabalho" "$1" "$trabalho/xvfb.log" 2>/dev/null ||
    abortar "o Xvfb ($1) não deu uma tela em 10 s: $(tail -n 3 "$trabalho/xvfb.log")"
  tela_pid=$xvfb_pid
}

parar_tela() {
  kill "$tela_pid" 2>/dev/null || true
  wait "$tela_pid" 2>/dev/null || true
}

# Runs the rest of this script's cases inside one D-Bus session.
if [ "${KORVANE_TESTE_DENTRO:-}" != 1 ]; then
  export KORVANE_TESTE_DENTRO=1
  unset WAYLAND_DISPLAY HYPRLAND_INSTANCE_SIGNATURE DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1 HOME="$trabalho/casa" XDG_DATA_HOME="$trabalho/casa/dados" \
    XDG_CACHE_HOME="$trabalho/casa/cache" XDG_CONFIG_HOME="$trabalho/casa/config"
  mkdir -p "$HOME"
  status=0
  timeout 720 dbus-run-session --config-file="$trabalho/sessao.conf" -- bash "$0" "$@" || status=$?
  [ "$status" != 124 ] || echo "FALHOU - teste_desktop passou do limite de 720 s" >&2
  exit "$status"
fi

# --- inside the session ---------------------------------------------------------------------
dentro=1

janela_visivel() { na_tela xdotool search --onlyvisible --class korvane-desktop 2>/dev/null | head -n1; }

# Waits up to $2 seconds for the window to be visible (1) or hidden (0).
esperar_visibilidade() {
  local quer=$1 limite=$2 i
  for i in $(seq $((limite * 10))); do
    if [ -n "$(janela_visivel)" ]; then [ "$quer" = 1 ] && return 0; else [ "$quer" = 0 ] && return 0; fi
    sleep 0.1
  done
  return 1
}

# "WxH X,Y" of the visible window.
geometria() {
  local w
  w=$(janela_visivel)
  na_tela xdotool getwindowgeometry "$w" | awk '/Position/ {split($2, p, ","); pos = p[1] "," p[2]}
                                        /Geometry/ {g = $2} END {print g, pos}'
}

# Waits up to $1 seconds (25 by default) for the program started as programa_pid to own its name
# on the bus; 1 when it ended first (its status in fim) or still does not own it (fim is "ainda
# rodando").
esperar_nome() {
  local i dono
  for i in $(seq $((${1:-25} * 10))); do
    dono=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID com.korvaneapp.desktop 2>/dev/null || true)
    [ "$dono" = "(uint32 $programa_pid,)" ] && return 0
    if ! kill -0 "$programa_pid" 2>/dev/null; then
      fim=0
      wait "$programa_pid" || fim=$?
      return 1
    fi
    sleep 0.1
  done
  fim="ainda rodando"
  return 1
}

# Whether a start ended with status $1 and standard error $2 because its display never answered.
tela_muda() {
  [ "$1" = 101 ] && grep -q "^erro ao iniciar o Korvane: a tela .* não respondeu em 10 s$" "$2"
}

# Starts the program with $@ in the background (programa_pid) and waits (limite_nome seconds, 25
# by default) for it to own its name on the bus. A start that the display never answered is made
# once more. When the program ends
# first or takes too long, gives 1 with what was seen in `partida`.
partir() {
  local tentativa
  for tentativa in 1 2; do
    "$programa" "$@" >"$trabalho/programa.out" 2>"$trabalho/programa.err" &
    programa_pid=$!
    pids+=("$programa_pid")
    esperar_nome "${limite_nome:-25}" && return 0
    tela_muda "$fim" "$trabalho/programa.err" && [ "$tentativa" = 1 ] || break
    echo "# a tela não respondeu à partida; iniciando de novo" >&"$saida_notas"
    cat "$trabalho/programa.err" >>"$trabalho/partidas-anteriores.err"
  done
  if [ "$fim" = "ainda rodando" ]; then
    partida="ainda rodando ${limite_nome:-25} s depois, sem o nome no D-Bus"
  else
    partida="terminou com status $fim sem tomar o nome no D-Bus"
  fi
  [ "$tentativa" = 1 ] || partida+=" (segunda partida)"
  partida+="; fim da saída de erros: $(tail -n 5 "$trabalho/programa.err")"
  return 1
}

# A start that must own the name; the run ends when it does not.
iniciar_programa() {
  partir "$@" || abortar "partida do programa${*:+ ($*)}: $partida"
}

# A second start, its status printed; its standard error is kept in segunda.err. A start that
# the display never answered is made once more.
segunda_vez() {
  local status tentativa
  for tentativa in 1 2; do
    status=0
    timeout 20 "$programa" "$@" >/dev/null 2>"$trabalho/segunda-vez.err" || status=$?
    cat "$trabalho/segunda-vez.err" >>"$trabalho/segunda.err"
    tela_muda "$status" "$trabalho/segunda-vez.err" && [ "$tentativa" = 1 ] || break
    echo "# a tela não respondeu à segunda execução; iniciando de novo" >&"$saida_notas"
  done
  echo "$status"
}

# Waits up to 20 s for the first program to end; sets fim to its status.
esperar_fim() {
  local i
  for i in $(seq 200); do
    kill -0 "$programa_pid" 2>/dev/null || break
    sleep 0.1
  done
  fim=0
  if kill -0 "$programa_pid" 2>/dev/null; then kill -9 "$programa_pid"; fim="ainda rodando"; return; fi
  wait "$programa_pid" || fim=$?
}

# No flash on a show: from the first frames after the window appears, it holds the page's dark
# background (a new user's colour set), never the toolkit's light grey, and the title bar never
# shows the AI/manual switch (this edition has no AI; its lit segment would be accent green left
# of the close button). Prints what it saw.
primeiros_quadros_escuros() {
  local i media verde
  for i in 1 2 3 4 5 6; do
    na_tela import -window root -crop 256x560+1664+520 +repage "$trabalho/quadro.png" 2>/dev/null || return 1
    media=$(convert "$trabalho/quadro.png" -colorspace Gray -format '%[fx:mean]' info:)
    if ! awk -v m="$media" 'BEGIN { exit !(m < 0.35) }'; then echo "média $media"; return 1; fi
    verde=$(convert "$trabalho/quadro.png" -crop 90x18+120+4 +repage -fx 'g > 0.7 && r < 0.5 ? 1 : 0' \
      -format '%[fx:mean]' info:)
    if ! awk -v v="$verde" 'BEGIN { exit !(v == 0) }'; then echo "chave de modo na barra ($verde)"; return 1; fi
  done
}

# The kinds of the program's visible windows other than the main one ("POPUP_MENU", "TOOLTIP").
janelas_extras() {
  local w
  for w in $(na_tela xdotool search --onlyvisible --class korvane-desktop 2>/dev/null); do
    na_tela xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/.*_NET_WM_WINDOW_TYPE_//p'
  done | grep -v '^NORMAL$' | sort | paste -sd ' ' || true
}

# Waits up to $2 tenths of a second for janelas_extras to print $1.
esperar_extras() {
  local quer=$1 limite=$2 i
  for i in $(seq "$limite"); do
    [ "$(janelas_extras)" = "$quer" ] && return 0
    sleep 0.1
  done
  return 1
}

# Clicks entry $1 of the tray menu. The call can fail although the click got through ("Sair"
# may end the program before its answer leaves) or before the menu is on the bus (a program
# that has just shown its window, on a loaded machine): a program that has ended took the
# click, one still running is asked again for up to 10 s, and a click that never gets through
# is reported as a failure instead of ending the script.
menu() {
  local i
  for i in $(seq 20); do
    gdbus call --session --dest com.korvaneapp.desktop --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event "$1" clicked '<int32 0>' 0 >/dev/null 2>&1 && return 0
    kill -0 "$programa_pid" 2>/dev/null || return 0
    sleep 0.5
  done
  falha "o menu da bandeja não recebeu o clique na entrada $1"
}

# 1. Start-up failure: no display ends with 101 and the start-up text.
status=0
env -u DISPLAY "$programa" >/dev/null 2>"$trabalho/sem-tela.err" || status=$?
if [ "$status" = 101 ] && grep -q "^erro ao iniciar o Korvane" "$trabalho/sem-tela.err"; then
  ok "sem tela: status 101"
else
  falha "sem tela: status $status, $(cat "$trabalho/sem-tela.err")"
fi

iniciar_tela 1920x1080

# 1d. An accessibility bus that takes the toolkit's connection and never answers it (its address
# given as a session gives it): past the toolkit's 60 s bound the start ends with 101 and names
# what kept silent. The start never gets as far as the bus name or a window, so it runs beside
# the next sections; its end is checked before the display is changed (section 9). A start that
# the display never answered is made once more.
node -e '
const abertas = [];
require("net").createServer((c) => { c.pause(); abertas.push(c); })
  .listen(process.argv[1], () => console.log("pronto"));' "$trabalho/acessibilidade.sock" \
  >"$trabalho/barramento-mudo.out" 2>&1 &
barramento_mudo_pid=$!
pids+=("$barramento_mudo_pid")
for _ in $(seq 100); do grep -q pronto "$trabalho/barramento-mudo.out" && break; sleep 0.1; done
(
  for tentativa in 1 2; do
    inicio=$(date +%s%N)
    status=0
    env -u NO_AT_BRIDGE AT_SPI_BUS_ADDRESS="unix:path=$trabalho/acessibilidade.sock" timeout 120 "$programa" \
      >/dev/null 2>"$trabalho/barramento-mudo.err" || status=$?
    tela_muda "$status" "$trabalho/barramento-mudo.err" && [ "$tentativa" = 1 ] || break
    echo "# a tela não respondeu à partida com o barramento de acessibilidade mudo; iniciando de novo" >&"$saida_notas"
  done
  echo "$status $((($(date +%s%N) - inicio) / 1000000))" >"$trabalho/barramento-mudo.fim"
) &
pids+=($!)
barramento_mudo_tela=$DISPLAY

# 1b. A display that takes the connection and never answers it: the start gives up after 10 s
# with the start-up failure status, 101, and says which display kept silent (on two loaded
# cores, loading the program before it counts takes up to a few seconds more). The display is a socket that nobody reads,
# at a display number that nothing uses (no socket, in the file system or the abstract one that
# clients try first, and no lock file): its lock file is taken first, as an X server takes it, so
# that no X server started meanwhile picks that number. Both files go when it ends.
node - >"$trabalho/tela-muda.out" 2>&1 <<'JS' &
const fs = require('fs');
const net = require('net');
const soquetes = fs.readFileSync('/proc/net/unix', 'utf8');
for (let n = 200; n < 300; n++) {
  const trava = `/tmp/.X${n}-lock`;
  const soquete = `/tmp/.X11-unix/X${n}`;
  if (fs.existsSync(soquete) || soquetes.includes(`@${soquete}\n`)) continue;
  try {
    fs.writeFileSync(trava, `${String(process.pid).padStart(10)}\n`, { flag: 'wx', mode: 0o444 });
  } catch {
    continue;
  }
  const soltar = () => { for (const f of [soquete, trava]) try { fs.unlinkSync(f); } catch { /* gone */ } };
  for (const sinal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(sinal, () => { soltar(); process.exit(0); });
  const abertas = [];
  net.createServer((c) => { c.pause(); abertas.push(c); })
    .on('error', (e) => { fs.unlinkSync(trava); console.log(`erro ${e.code}`); process.exit(1); })
    .listen(soquete, () => console.log(`tela ${n}`));
  break;
}
JS
tela_muda_pid=$!
pids+=("$tela_muda_pid")
for _ in $(seq 100); do grep -q . "$trabalho/tela-muda.out" && break; sleep 0.1; done
tela_muda=$(sed -n 's/^tela //p' "$trabalho/tela-muda.out")
if [ -n "$tela_muda" ]; then
  status=0
  inicio=$(date +%s%N)
  DISPLAY=":$tela_muda" timeout 25 "$programa" >/dev/null 2>"$trabalho/tela-muda.err" || status=$?
  ms=$((($(date +%s%N) - inicio) / 1000000))
  if [ "$status" = 101 ] && [ "$ms" -ge 10000 ] && [ "$ms" -le 16000 ] &&
    grep -qx "erro ao iniciar o Korvane: a tela :$tela_muda não respondeu em 10 s" "$trabalho/tela-muda.err"; then
    ok "tela que não responde: status 101 em $ms ms"
  else
    falha "tela que não responde: status $status em $ms ms (esperados 101 em 10 a 16 s), $(tail -n 3 "$trabalho/tela-muda.err")"
  fi
else
  falha "tela que não responde: a tela falsa não abriu ($(cat "$trabalho/tela-muda.out"))"
fi
kill "$tela_muda_pid" 2>/dev/null || true
wait "$tela_muda_pid" 2>/dev/null || true

# 1c. A session whose accessibility service never answers (the toolkit asks it where the
# accessibility bus is, and waits for the bus's own limit, 25 s): the display answers, so the
# start is late but comes up and takes its name; the display is not blamed. The web engine then
# asks the same of the service as it loads the page, and holds the main loop for its own 30 s, so
# the first quit signal waits for it; a second one ends the program at once, status 0.
"$acessibilidade_muda" >"$trabalho/acessibilidade.out" &
acessibilidade_pid=$!
pids+=("$acessibilidade_pid")
for _ in $(seq 100); do grep -q pronto "$trabalho/acessibilidade.out" && break; sleep 0.1; done
if grep -q pronto "$trabalho/acessibilidade.out"; then
  unset NO_AT_BRIDGE
  inicio=$(date +%s%N)
  if limite_nome=90 partir; then
    ok "serviço de acessibilidade mudo: o programa toma o nome em $((($(date +%s%N) - inicio) / 1000000)) ms"
    kill -TERM "$programa_pid"
    sleep 1
    kill -TERM "$programa_pid" 2>/dev/null || true
    esperar_fim
    [ "$fim" = 0 ] || falha "serviço de acessibilidade mudo: dois SIGTERM deram $fim"
  else
    falha "serviço de acessibilidade mudo: $partida"
  fi
  export NO_AT_BRIDGE=1
else
  falha "o serviço de acessibilidade mudo não tomou o nome"
fi
kill "$acessibilidade_pid" 2>/dev/null || true
wait "$acessibilidade_pid" 2>/dev/null || true

# A stand-in tray host, so that the program registers its item.
"$vigia" >"$trabalho/vigia.out" &
pids+=($!)
vigia_pid=$!
for _ in $(seq 100); do grep -q pronto "$trabalho/vigia.out" 2>/dev/null && break; sleep 0.1; done

# 2. First start, nothing stored: the restore finds no login and shows the window, 256 x 560 in
# the bottom-right corner of the 1920 x 1080 screen (no panels: the work area is the screen).
iniciar_programa
if esperar_visibilidade 1 20; then ok "primeira execução sem login guardado mostra a janela"; else falha "janela não apareceu"; fi
clarao=$(primeiros_quadros_escuros) && ok "primeira exibição já no fundo escuro" || falha "clarão na primeira exibição: $clarao"
g=$(geometria)
[ "$g" = "256x560 1664,520" ] && ok "tamanho e posição: $g" || falha "tamanho e posição: $g"

for _ in $(seq 50); do grep -q "^item " "$trabalho/vigia.out" && break; sleep 0.1; done
grep -q "^item " "$trabalho/vigia.out" && ok "ícone registrado na bandeja" || falha "ícone não se registrou"
layout=$(gdbus call --session --dest com.korvaneapp.desktop --object-path /MenuBar \
  --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []')
rotulos=$(grep -o "'label': <'[^']*'>" <<<"$layout" | sed "s/'label': <'\(.*\)'>/\1/" | paste -sd '|')
[ "$rotulos" = "Abrir|Trocar chave|Procurar atualização|Sair" ] && ok "menu da bandeja: $rotulos" ||
  falha "menu da bandeja: $rotulos"
tooltip=$(gdbus call --session --dest com.korvaneapp.desktop --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)
grep -q "'Korvane'" <<<"$tooltip" && ok "dica do ícone" || falha "dica do ícone: $tooltip"

# 3. Screenshot: the page is drawn (many colours inside the window, not a blank rectangle).
cores=0
for _ in $(seq 40); do
  [ -f "$pagina/index.html" ] || break
  na_tela import -window root -crop 256x560+1664+520 +repage "$trabalho/janela.png"
  cores=$(convert "$trabalho/janela.png" -format %k info:)
  [ "$cores" -gt 20 ] && break
  sleep 0.25
done
if [ ! -f "$pagina/index.html" ]; then
  ok "# SKIP captura: o programa foi montado sem a página"
elif [ "$cores" -gt 20 ]; then
  ok "página visível na captura ($cores cores)"
else
  falha "captura sem a página ($cores cores)"
fi
[ -n "${KORVANE_CAPTURA:-}" ] && cp "$trabalho/janela.png" "$KORVANE_CAPTURA"

# 3b. The web view's own menu (Back, Forward, Stop, Reload) never shows: a right click on the key
# screen's text opens nothing, while the key field keeps a menu of its editing entries. No key
# reloads the page: what was typed in the field stays.
if [ -f "$pagina/index.html" ]; then
  na_tela xdotool mousemove 1792 1050 click 3
  sleep 0.8
  if [ -z "$(janelas_extras)" ]; then
    ok "clique direito no texto não abre o menu da visão"
  else
    falha "clique direito no texto abriu: $(janelas_extras)"
    na_tela xdotool key Escape  # only with a menu open: Escape on the key screen hides the window
  fi
  na_tela xdotool mousemove 1801 977 click 1
  na_tela xdotool type abcdefghij
  na_tela xdotool click 3
  esperar_extras POPUP_MENU 20 && ok "o campo da chave tem o menu de edição" || falha "campo da chave sem menu: $(janelas_extras)"
  na_tela xdotool key Escape
  esperar_extras "" 20 || falha "o menu do campo não fechou"
  campo() { na_tela import -window root -crop 40x16+1700+969 +repage "$trabalho/campo-$1.png"; }
  campo antes
  [ "$(convert "$trabalho/campo-antes.png" -format %k info:)" -gt 2 ] || falha "o texto digitado não aparece no campo"
  na_tela xdotool key F5 ctrl+r ctrl+shift+r
  sleep 1.5
  campo depois
  diferentes=$(compare -metric AE "$trabalho/campo-antes.png" "$trabalho/campo-depois.png" null: 2>&1 || true)
  [ "$diferentes" = 0 ] && ok "F5, Ctrl+R e Ctrl+Shift+R não recarregam a página" ||
    falha "a página recarregou: $diferentes pixels mudaram no campo"
  na_tela xdotool key ctrl+a BackSpace
fi

# 4. Second starts: status 0; without --toggle they show, with it they toggle.
s=$(segunda_vez)
[ "$s" = 0 ] && esperar_visibilidade 1 5 && ok "segunda execução: status 0, janela continua visível" ||
  falha "segunda execução: status $s"
s=$(segunda_vez --toggle)
[ "$s" = 0 ] && esperar_visibilidade 0 5 && ok "--toggle esconde a janela visível" || falha "--toggle (esconder): $s"
for parecido in --Toggle --toggle=1 -toggle toggle; do
  s=$(segunda_vez "$parecido")
  [ "$s" = 0 ] && esperar_visibilidade 1 5 && ok "$parecido só mostra" || falha "$parecido: $s"
  segunda_vez --toggle >/dev/null
  esperar_visibilidade 0 5 || falha "--toggle depois de $parecido não escondeu"
done
s=$(segunda_vez --toggle)
[ "$s" = 0 ] && esperar_visibilidade 1 5 && ok "--toggle mostra a janela escondida" || falha "--toggle (mostrar): $s"
critico=$(grep -m1 CRITICAL "$trabalho/segunda.err" || true)
[ -z "$critico" ] && ok "segundas execuções sem GLib-CRITICAL" || falha "segunda execução: $critico"

# 5. Ctrl+Alt+R toggles, once per press.
na_tela xdotool key ctrl+alt+r
esperar_visibilidade 0 5 && ok "Ctrl+Alt+R esconde" || falha "Ctrl+Alt+R não escondeu"
na_tela xdotool key ctrl+alt+r
esperar_visibilidade 1 5 && ok "Ctrl+Alt+R mostra" || falha "Ctrl+Alt+R não mostrou"

# 6. Tray: left click (Activate) toggles; "Abrir" shows and never hides; "Trocar chave" and
# "Procurar atualização" show.
gdbus call --session --dest com.korvaneapp.desktop --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
esperar_visibilidade 0 5 && ok "clique no ícone esconde" || falha "clique no ícone não escondeu"
menu 1
esperar_visibilidade 1 5 && ok "menu Abrir mostra" || falha "menu Abrir não mostrou"
menu 1
sleep 0.5
esperar_visibilidade 1 1 && ok "menu Abrir com a janela visível não esconde" || falha "menu Abrir escondeu"
for item in 2 3; do
  na_tela xdotool key ctrl+alt+r
  esperar_visibilidade 0 5 || falha "Ctrl+Alt+R não escondeu antes do item $item"
  menu "$item"
  esperar_visibilidade 1 5 && ok "item $item do menu mostra a janela" || falha "item $item do menu"
done

# 7. "Sair" ends the program with status 0.
menu 4
esperar_fim
[ "$fim" = 0 ] && ok "Sair termina com status 0" || falha "Sair: $fim"

# 8. No tray host: the window is shown at start, so the program can be reached.
kill "$vigia_pid"; wait "$vigia_pid" 2>/dev/null || true
iniciar_programa
esperar_visibilidade 1 20 && ok "sem bandeja a janela aparece" || falha "sem bandeja a janela não apareceu"
menu 4
esperar_fim; [ "$fim" = 0 ] || falha "Sair (sem bandeja): $fim"

# 9. Hyprland: the work area comes from hyprctl, the window is not moved by the toolkit, and two
# passes of compositor rules follow each show.
mkdir -p "$trabalho/bin"
cat >"$trabalho/bin/hyprctl" <<'HYPR'
#!/bin/sh
printf '%s\n' "$*" >>"$KORVANE_HYPRCTL_LOG"
if [ "$1" = monitors ]; then
  echo '[{"focused":true,"x":0,"y":0,"width":2560,"height":1440,"scale":1.25,"transform":0,"reserved":[0,30,0,0]}]'
fi
HYPR
chmod +x "$trabalho/bin/hyprctl"
export KORVANE_HYPRCTL_LOG="$trabalho/hyprctl.log"
: >"$KORVANE_HYPRCTL_LOG"
PATH="$trabalho/bin:$PATH" HYPRLAND_INSTANCE_SIGNATURE=teste iniciar_programa
esperar_visibilidade 1 20 || falha "Hyprland: janela não apareceu"
regra='dispatch movewindowpixel exact 1792 592,class:^(korvane-desktop)$'
# The second pass comes a moment after the show (later on busy cores); a third would come within
# a second of it.
for _ in $(seq 100); do [ "$(grep -cxF "$regra" "$KORVANE_HYPRCTL_LOG" || true)" -ge 2 ] && break; sleep 0.1; done
sleep 1
n=$(grep -cxF "$regra" "$KORVANE_HYPRCTL_LOG" || true)
[ "$n" = 2 ] && ok "Hyprland: regra de posição enviada duas vezes" || falha "Hyprland: regra $n vezes: $(cat "$KORVANE_HYPRCTL_LOG")"
esperado=$(printf '%s\n' 'monitors -j' 'monitors -j' \
  'dispatch setprop class:^(korvane-desktop)$ rounding 0' 'dispatch setprop class:^(korvane-desktop)$ border_size 0' \
  'dispatch setprop class:^(korvane-desktop)$ no_shadow 1' 'dispatch setprop class:^(korvane-desktop)$ opaque 1' \
  "$regra" \
  'dispatch setprop class:^(korvane-desktop)$ rounding 0' 'dispatch setprop class:^(korvane-desktop)$ border_size 0' \
  'dispatch setprop class:^(korvane-desktop)$ no_shadow 1' 'dispatch setprop class:^(korvane-desktop)$ opaque 1' \
  "$regra")
[ "$(cat "$KORVANE_HYPRCTL_LOG")" = "$esperado" ] && ok "Hyprland: sequência de chamadas" ||
  falha "Hyprland: sequência: $(cat "$KORVANE_HYPRCTL_LOG")"
g=$(geometria)
[ "${g%% *}" = "256x560" ] && ok "Hyprland: tamanho ${g%% *}" || falha "Hyprland: tamanho $g"
menu 4
esperar_fim; [ "$fim" = 0 ] || falha "Sair (Hyprland): $fim"
# The end of 1d.
for _ in $(seq 1200); do [ -s "$trabalho/barramento-mudo.fim" ] && break; sleep 0.1; done
read -r status ms <"$trabalho/barramento-mudo.fim" || status="ainda rodando"
if [ "$status" = 101 ] && [ "$ms" -ge 60000 ] && [ "$ms" -le 80000 ] &&
  grep -qx "erro ao iniciar o Korvane: a tela $barramento_mudo_tela ou o barramento de acessibilidade não respondeu em 60 s" \
    "$trabalho/barramento-mudo.err"; then
  ok "barramento de acessibilidade que não responde: status 101 em $ms ms"
else
  falha "barramento de acessibilidade que não responde: status $status em ${ms:-?} ms (esperados 101 em 60 a 80 s), $(tail -n 3 "$trabalho/barramento-mudo.err")"
fi
kill "$barramento_mudo_pid" 2>/dev/null || true
wait "$barramento_mudo_pid" 2>/dev/null || true
parar_tela

# 10. A low screen limits the height: 1366 x 500 gives 256 x 500 at 1110, 0.
iniciar_tela 1366x500
iniciar_programa
esperar_visibilidade 1 20 || falha "tela baixa: janela não apareceu"
g=$(geometria)
[ "$g" = "256x500 1110,0" ] && ok "tela baixa: $g" || falha "tela baixa: $g"
menu 4
esperar_fim; [ "$fim" = 0 ] || falha "Sair (tela baixa): $fim"

# 10b. SIGTERM (as at log-out), SIGINT and SIGHUP quit as "Sair" does: status 0, and nothing of
# the program's own is left in its temporary folder.
for sinal in TERM INT HUP; do
  mkdir "$trabalho/tmp-$sinal"
  TMPDIR="$trabalho/tmp-$sinal" iniciar_programa
  esperar_visibilidade 1 20 || falha "SIG$sinal: janela não apareceu"
  kill -s "$sinal" "$programa_pid"
  esperar_fim
  restos=$(find "$trabalho/tmp-$sinal" -mindepth 1 -maxdepth 1 -name 'korvane*' | head -n1)
  [ "$fim" = 0 ] && [ -z "$restos" ] && ok "SIG$sinal termina como Sair: status 0" ||
    falha "SIG$sinal: status $fim, sobrou ${restos:-nada}"
done

# 10c. A quit signal early in a start, while the program's libraries may still be loading (which
# takes hundreds of milliseconds on busy cores), ends it as "Sair" does too: status 0. Each signal
# is sent a while after the shell's child has become the program.
cedo=""
shell=$(readlink /proc/$$/exe)
for atraso in 0.05 0.15 0.3; do
  for sinal in TERM INT HUP; do
    "$programa" >/dev/null 2>>"$trabalho/cedo.err" &
    p=$!
    pids+=("$p")
    for _ in $(seq 200); do [ "$(readlink "/proc/$p/exe" 2>/dev/null)" != "$shell" ] && break; sleep 0.01; done
    sleep "$atraso"
    kill -s "$sinal" "$p" 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$p" 2>/dev/null; then
      kill -9 "$p"
      wait "$p" 2>/dev/null || true
      cedo+=" SIG$sinal após ${atraso} s: ainda rodando 20 s depois;"
      continue
    fi
    status=0
    wait "$p" || status=$?
    [ "$status" = 0 ] || cedo+=" SIG$sinal após ${atraso} s: status $status;"
  done
done
[ -z "$cedo" ] && ok "sinal de saída no começo da partida (0,05 a 0,3 s): status 0 nas 9 partidas" ||
  falha "sinal de saída no começo da partida:$cedo $(tail -n 3 "$trabalho/cedo.err")"

# 10d. A start made while the running instance quits is never lost: it hands its arguments over
# (status 0) or becomes the running instance itself (it holds the name), and says nothing on
# standard error. In the first three rounds the running instance is stopped (SIGSTOP) while the
# start finds it and asks it for its actions, and gets SIGTERM as it goes on (SIGCONT): the start
# then always reaches an instance that has let its name go, and must become the running one. In
# the other rounds SIGTERM comes 0 to 440 ms after the start. The running instance always ends
# with 0.
corrida=""
iniciar_programa
for rodada in $(seq 15); do
  primeiro_pid=$programa_pid
  [ "$rodada" -gt 3 ] || kill -STOP "$primeiro_pid"
  "$programa" >/dev/null 2>"$trabalho/corrida.err" &
  programa_pid=$!
  pids+=("$programa_pid")
  if [ "$rodada" -le 3 ]; then
    sleep 2
    kill -TERM "$primeiro_pid"
    kill -CONT "$primeiro_pid"
  else
    sleep "$(printf '0.%03d' $(((rodada - 4) * 40)))"
    kill -TERM "$primeiro_pid"
  fi
  if esperar_nome 30; then resultado=nome; else resultado=$fim; fi
  if tela_muda "$resultado" "$trabalho/corrida.err"; then
    echo "# a tela não respondeu à partida da rodada $rodada; rodada sem conta" >&"$saida_notas"
  elif [ "$resultado" != nome ] && { [ "$rodada" -le 3 ] || [ "$resultado" != 0 ]; }; then
    corrida+=" rodada $rodada: $resultado ($(head -c 300 "$trabalho/corrida.err"));"
  elif [ -s "$trabalho/corrida.err" ]; then
    corrida+=" rodada $rodada: disse $(head -c 300 "$trabalho/corrida.err");"
  fi
  segundo_pid=$programa_pid
  programa_pid=$primeiro_pid
  esperar_fim
  [ "$fim" = 0 ] || corrida+=" rodada $rodada: a instância que saía terminou com $fim;"
  programa_pid=$segundo_pid
  [ "$resultado" = nome ] || iniciar_programa
done
[ -z "$corrida" ] && ok "partida durante a saída de outra: entregue ou dona do nome nas 15 rodadas" ||
  falha "partida durante a saída de outra:$corrida"

# 10e. A running instance that does not answer is asked once: stopped (SIGSTOP), it keeps a
# start waiting for the bus's own limit (25 s) once; the start then ends with 101 and says that
# the running instance did not answer.
primeiro_pid=$programa_pid
kill -STOP "$primeiro_pid"
inicio=$(date +%s%N)
status=0
timeout 60 "$programa" >/dev/null 2>"$trabalho/parada.err" || status=$?
ms=$((($(date +%s%N) - inicio) / 1000000))
kill -CONT "$primeiro_pid"
[ "$status" = 101 ] && [ "$ms" -le 40000 ] &&
  grep -qx "erro ao iniciar o Korvane: a instância que já estava aberta não respondeu (.*)" "$trabalho/parada.err" &&
  ok "instância aberta parada: a partida pergunta uma vez e termina com 101 em $ms ms" ||
  falha "instância aberta parada: status $status em $ms ms (esperados 101 em até 40 s), $(head -c 300 "$trabalho/parada.err")"

# 10f. An instance that is quitting refuses what is handed over to it (75), so that the start
# tries again and becomes the running instance. The hand-over has to reach it between the start
# of its quit and the end of its loop, so the bus is held still (SIGSTOP on the session's
# dbus-daemon) while the instance gets SIGTERM and starts its quit (it waits for the bus to take
# its name back); then the instance is stopped, the hand-over is sent (korvane-entrega, to the
# connection that held the name), and the bus goes on: both answers wait in the stopped
# instance's queue, and once it goes on it handles the hand-over before its loop ends. A start
# made then is the running instance.
barramento_pid=""
for f in /proc/[0-9]*/stat; do
  read -r pid nome _ pai _ <"$f" 2>/dev/null || continue
  if [ "$nome" = "(dbus-daemon)" ] && [ "$pai" = "$PPID" ]; then barramento_pid=$pid; break; fi
done
rm -f "$trabalho/entrega.fifo"
mkfifo "$trabalho/entrega.fifo"
"$(dirname "$vigia")/korvane-entrega" <"$trabalho/entrega.fifo" >"$trabalho/entrega.out" 2>&1 &
entrega_pid=$!
pids+=("$entrega_pid")
exec {entrega_fd}>"$trabalho/entrega.fifo"
for _ in $(seq 100); do grep -q pronto "$trabalho/entrega.out" && break; sleep 0.1; done
if [ -n "$barramento_pid" ] && grep -q pronto "$trabalho/entrega.out"; then
  kill -STOP "$barramento_pid"
  kill -TERM "$primeiro_pid"
  sleep 2  # the instance reaches its quit well within the 5 s it waits for the bus
  kill -STOP "$primeiro_pid"
  echo >&"$entrega_fd"
  sleep 0.5
  kill -CONT "$barramento_pid"
  sleep 0.5
  kill -CONT "$primeiro_pid"
fi
exec {entrega_fd}>&-
wait "$entrega_pid" || true
esperar_fim
resposta=$(sed -n '$p' "$trabalho/entrega.out")
[ "$resposta" = 75 ] && [ "$fim" = 0 ] && ok "instância que sai recusa a partida entregue (75) e termina com 0" ||
  falha "instância que sai: respondeu à partida entregue ${resposta:-nada}, terminou com $fim (barramento ${barramento_pid:-não achado})"
iniciar_programa
kill -TERM "$programa_pid"
esperar_fim
[ "$fim" = 0 ] || falha "SIGTERM depois das corridas: $fim"
parar_tela

# 11. A stored key that the service accepts: the first start stays hidden; a second start shows
# the window; a first start with --toggle shows it after the restore.
if [ -n "$programa_teste" ]; then
  iniciar_tela 1920x1080
  mkdir -m 700 "$trabalho/run"
  export XDG_RUNTIME_DIR="$trabalho/run"
  iniciar_cofre senha-de-teste || abortar "o chaveiro não respondeu no D-Bus em 30 s"
  # Starts the double on the program's port with the demo key and the given options, and waits
  # up to 60 s (on loaded cores it can take over 10) for it to say it listens. A double that
  # ended, or did not listen on that port, leaves nothing to test: the run ends with what it
  # printed.
  iniciar_duplo() {
    "$duplo" --porta "$porta_duplo" --chave kvn_demo "$@" >"$trabalho/duplo.out" 2>&1 &
    duplo_pid=$!
    pids+=("$duplo_pid")
    local porta estado="ainda rodando"
    for _ in $(seq 600); do
      grep -q "^porta " "$trabalho/duplo.out" && break
      kill -0 "$duplo_pid" 2>/dev/null || break
      sleep 0.1
    done
    porta=$(sed -n 's/^porta //p' "$trabalho/duplo.out" | head -n1)
    if ! kill -0 "$duplo_pid" 2>/dev/null; then
      estado=0
      wait "$duplo_pid" || estado=$?
      estado="terminou com status $estado"
    fi
    [ "$porta" = "$porta_duplo" ] && [ "$estado" = "ainda rodando" ] ||
      abortar "o duplo do serviço não iniciou na porta $porta_duplo (porta: ${porta:-nenhuma}; $estado); saída: $(tail -n 5 "$trabalho/duplo.out")"
  }
  parar_duplo() { kill "$duplo_pid" 2>/dev/null || true; wait "$duplo_pid" 2>/dev/null || true; }
  # Notes answer 1.5 s late, so that their waiting notice shows.
  duplo_opcoes=(--lento /api/v1/notas/ 1500)
  iniciar_duplo "${duplo_opcoes[@]}"
  # The program's entries in the keyring: `no_cofre store|lookup|clear ENTRY` (store reads the
  # value on standard input).
  no_cofre() {
    local opcoes=()
    [ "$1" != store ] || opcoes=(--label="Korvane Pluma ($2)")
    secret-tool "$1" "${opcoes[@]}" xdg:schema com.korvaneapp.desktop.Cofre service com.korvaneapp.desktop account "$2"
  }
  guardar_chave() { printf '%s' "$1" | no_cofre store chave-api; }
  "$vigia" >"$trabalho/vigia2.out" &
  pids+=($!)
  vigia2_pid=$!
  for _ in $(seq 100); do grep -q pronto "$trabalho/vigia2.out" 2>/dev/null && break; sleep 0.1; done

  programa_original=$programa
  programa=$programa_teste
  # A key the service refuses restores nothing: the window is shown.
  guardar_chave kvn_recusada
  iniciar_programa
  esperar_visibilidade 1 20 && ok "chave recusada: a janela aparece" || falha "chave recusada: a janela não apareceu"
  menu 4
  esperar_fim; [ "$fim" = 0 ] || falha "Sair (chave recusada): $fim"

  guardar_chave kvn_demo
  iniciar_programa
  if esperar_visibilidade 1 6; then
    falha "login restaurado: a janela apareceu sem --toggle"
  else
    ok "login restaurado: a primeira execução fica escondida"
  fi
  s=$(segunda_vez)
  [ "$s" = 0 ] && esperar_visibilidade 1 5 && ok "login restaurado: a segunda execução mostra" ||
    falha "login restaurado: segunda execução: $s"
  clarao=$(primeiros_quadros_escuros) && ok "primeira exibição depois da partida escondida já no fundo escuro" ||
    falha "clarão na primeira exibição depois da partida escondida: $clarao"

  # No tooltip is left after a click or a hide. The language flags at the header's right end
  # carry one; after a click it stays away while the pointer rests on the flag, and a hide takes
  # a tooltip on screen with it.
  # The pointer comes to the flag from the title bar, in steps, as a hand moves it.
  apontar_bandeira() {
    local x
    for x in $(seq 1840 3 1885); do na_tela xdotool mousemove "$x" 560; sleep 0.05; done
  }
  sleep 2
  apontar_bandeira
  if esperar_extras TOOLTIP 40; then
    na_tela xdotool click 1
    sleep 0.3
    na_tela xdotool mousemove 1886 561
    sleep 0.3
    na_tela xdotool mousemove 1887 561
    esperar_extras TOOLTIP 15 && falha "a dica voltou depois do clique" || ok "nenhuma dica depois do clique"
    apontar_bandeira
    esperar_extras TOOLTIP 40 || falha "a dica não voltou ao passar de novo"
    na_tela xdotool key ctrl+alt+r
    esperar_visibilidade 0 5 || falha "Ctrl+Alt+R não escondeu (dica)"
    sleep 0.5
    [ -z "$(janelas_extras)" ] && ok "esconder a janela leva a dica junto" || falha "ficou na tela: $(janelas_extras)"
    na_tela xdotool key ctrl+alt+r
    esperar_visibilidade 1 5 || falha "Ctrl+Alt+R não mostrou (dica)"
  else
    falha "a dica da bandeira não apareceu"
  fi

  # The waiting notice of a note is gone from the screen once the note shows. A fade whose last
  # frame this window does not paint leaves it there, faint, over the note box; not every time,
  # so three notes are opened from a search. Where the notice was, the box's plain background
  # (the demo colour set's) must show; a capture that differs is taken again 2 s later, so that
  # only a notice that stays fails.
  # The largest difference, 0 to 255, between the part $2 of capture $1 and that background.
  diferenca_do_fundo() {
    convert "$1" -crop "$2" +repage \( +clone -fill '#0B1B10' -colorize 100 \) -compose difference -composite \
      -separate -evaluate-sequence max -format '%[fx:round(maxima*255)]' info:
  }
  aviso_restante() {
    na_tela import -window root -crop 190x26+1697+1006 +repage "$trabalho/aviso.png"
    diferenca_do_fundo "$trabalho/aviso.png" 190x26+0+0
  }
  restos=""
  for _ in 1 2 3; do
    na_tela xdotool key ctrl+a
    na_tela xdotool type --delay 30 ideias
    sleep 0.8
    na_tela xdotool key Return
    sleep 3
    resto=$(aviso_restante)
    [ "$resto" = 0 ] || { sleep 2; resto=$(aviso_restante); }
    restos+="$resto "
    na_tela xdotool key Escape
    sleep 0.5
  done
  [ "$restos" = "0 0 0 " ] && ok "o aviso de espera de uma nota some da tela quando ela abre" ||
    falha "o aviso de espera ficou na tela (diferenças $restos)"

  # Enter on a list field of a form opens the engine's own list (a combo box's popup, which jumps
  # to an entry by its first letter), not a menu of the toolkit's: from the emptied search field
  # Enter reaches the first folder block, the menu key opens its menu, "Novo link" its link form,
  # and Tab twice reaches the form's folder list.
  na_tela xdotool key ctrl+a BackSpace
  sleep 0.3
  na_tela xdotool key Return
  sleep 0.3
  na_tela xdotool key Menu
  sleep 0.5
  na_tela xdotool key Down Down Return
  sleep 0.8
  na_tela xdotool key Tab Tab Return
  esperar_extras COMBO 20 && ok "a lista de pastas do formulário abre a lista do próprio navegador" ||
    falha "a lista de pastas abriu: $(janelas_extras)"
  na_tela xdotool key Escape
  esperar_extras "" 20 || falha "a lista de pastas não fechou"
  na_tela xdotool key Escape

  # --- Keyboard focus that the arrows move shows in this engine too, also after a mouse click
  # has put the focus on another element (the engine then no longer counts a focus that a key
  # handler moves as keyboard focus): after a click on the second folder block (which opens it),
  # Down reaches its first item row; after a click on the first row of the tree layout (which
  # folds it), Down reaches the next row. The focused row has its border in the secondary accent
  # (the demo colour set's #29C964): one line of the manual area holds a long run of that colour,
  # as no text does. The row the click focused has no such border. The pointer rests outside the
  # window meanwhile.
  linha_verde() {
    na_tela import -window root -crop 254x431+1665+608 +repage "$trabalho/foco-$1.png"
    convert "$trabalho/foco-$1.png" -fuzz 8% -transparent '#29C964' -alpha extract -negate \
      -scale 1x431! -format '%[fx:round(maxima*254)]' info:
  }
  na_tela xdotool mousemove 1854 730 click 1  # the second folder block
  na_tela xdotool mousemove 100 100
  sleep 0.5
  na_tela xdotool key Down
  sleep 0.5
  foco_item=$(linha_verde item)
  na_tela xdotool key Escape
  na_tela xdotool mousemove 1861 560 click 1  # the tree layout's button in the header
  sleep 0.5
  na_tela xdotool mousemove 1765 715 click 1  # the tree's first row
  na_tela xdotool mousemove 100 100
  sleep 0.5
  foco_clique=$(linha_verde clique)
  na_tela xdotool key Down
  sleep 0.5
  foco_arvore=$(linha_verde arvore)
  na_tela xdotool mousemove 1765 715 click 1  # unfolded again
  na_tela xdotool mousemove 1843 560 click 1  # back to the blocks layout
  na_tela xdotool mousemove 100 100
  if [ "$foco_item" -ge 100 ] && [ "$foco_arvore" -ge 100 ] && [ "$foco_clique" -lt 100 ]; then
    ok "foco movido pelas setas depois de um clique: a linha de item e a da árvore mostram a borda"
  else
    falha "borda do foco: linha de item pelas setas $foco_item, linha da árvore pelas setas $foco_arvore," \
      "linha da árvore clicada $foco_clique pontos seguidos (pelas setas 100 ou mais, clicada menos)"
  fi
  # --- end of the keyboard focus block

  menu 4
  esperar_fim; [ "$fim" = 0 ] || falha "Sair (login restaurado): $fim"

  iniciar_programa --toggle
  esperar_visibilidade 1 20 && ok "login restaurado com --toggle: a janela aparece" ||
    falha "login restaurado com --toggle: a janela não apareceu"
  menu 4
  esperar_fim; [ "$fim" = 0 ] || falha "Sair (--toggle): $fim"

  # A panel whose tray starts a moment after the program, as at login: the restore waits a
  # little for the tray, so the window stays hidden.
  kill "$vigia2_pid"; wait "$vigia2_pid" 2>/dev/null || true
  iniciar_programa
  sleep 1
  "$vigia" >"$trabalho/vigia3.out" &
  pids+=($!)
  if esperar_visibilidade 1 6; then
    falha "bandeja que chega depois: a janela apareceu"
  else
    ok "bandeja que chega depois: a janela fica escondida"
  fi
  for _ in $(seq 50); do grep -q "^item " "$trabalho/vigia3.out" && break; sleep 0.1; done
  grep -q "^item " "$trabalho/vigia3.out" && ok "bandeja que chega depois: o ícone se registra" ||
    falha "bandeja que chega depois: o ícone não se registrou"
  menu 4
  esperar_fim; [ "$fim" = 0 ] || falha "Sair (bandeja atrasada): $fim"

  # --- Big notes: their waiting notice leaves no trace either. A notice that fades out to
  # nothing kept its last painted frame on screen: faint after a whole fade, readable when an
  # answer that came at once cut its fade-in short (a 100,000-character note comes in tens of
  # milliseconds and then keeps the page busy drawing it). The double is started again with
  # only a note of many words and a note of one word, 100,000 characters each, answering at
  # once; each is opened ten times from a search. Once the box shows, its plain left padding
  # must show where the notice stood (a capture that differs is taken again 2 s later, so only
  # a notice that stays fails). The double is then started again as before.
  parar_duplo
  {
    printf '{"notas": [{"titulo": "Muitas palavras", "conteudo": "'
    printf 'palavra %.0s' $(seq 12500)
    printf '"}, {"titulo": "Uma palavra só", "conteudo": "'
    head -c 100000 /dev/zero | tr '\0' a
    printf '"}]}'
  } >"$trabalho/notas-grandes.json"
  iniciar_duplo --semente "$trabalho/notas-grandes.json"
  iniciar_programa --toggle
  esperar_visibilidade 1 20 || falha "notas grandes: a janela não apareceu"
  sleep 2
  # One capture of the window's left edge: "B R", where B is the green of column 9 at height
  # 300 (the box's left edge while a box is open, above 150) and R the largest difference from
  # the box's plain background where the notice stood, left of the note's text.
  caixa_e_resto() {
    local borda resto
    { na_tela import -window root -crop 8x240+1673+800 +repage "$trabalho/grande.png" &&
      borda=$(convert "$trabalho/grande.png" -crop 1x1+0+20 +repage -format '%[fx:round(g*255)]' info:) &&
      resto=$(diferenca_do_fundo "$trabalho/grande.png" 6x24+2+212) &&
      echo "$borda $resto"; } || echo "0 sem-captura"
  }
  restos=""
  sujas=0
  for busca in muitas "uma palavra"; do
    na_tela xdotool key ctrl+a
    na_tela xdotool type --delay 20 "$busca"
    sleep 0.5
    for _ in $(seq 10); do
      na_tela xdotool key Return
      sleep 1.2
      for _ in $(seq 30); do
        read -r borda resto < <(caixa_e_resto)
        [ "$borda" -gt 150 ] && break
        sleep 0.3
      done
      [ "$borda" -gt 150 ] && [ "$resto" = 0 ] || { sleep 2; read -r borda resto < <(caixa_e_resto); }
      [ "$borda" -gt 150 ] || resto="sem-caixa"
      [ "$resto" = 0 ] || sujas=$((sujas + 1))
      restos+="$resto "
      na_tela xdotool key Escape
      sleep 0.3
    done
  done
  [ "$sujas" = 0 ] && ok "o aviso de espera de uma nota de 100.000 caracteres some da tela (20 aberturas)" ||
    falha "o aviso de espera de uma nota grande ficou na tela em $sujas de 20 aberturas (diferenças $restos)"
  menu 4
  esperar_fim; [ "$fim" = 0 ] || falha "Sair (notas grandes): $fim"
  parar_duplo
  iniciar_duplo "${duplo_opcoes[@]}"
  # --- end of the big notes block

  # --- Upload through the toolkit's file chooser: a PDF whose name holds "%41" and a space, its
  # path typed into the chooser that "+ arquivo" opens, reaches the service under that very name
  # with its bytes unchanged (read as an escaped path, the name would become "pctA x.pdf", a
  # file that is not there). The page is put in Portuguese first, where "+ arquivo" is looked for.
  # Waits up to 10 s for the double to hold a note file named $1 and prints "iguais" when its
  # bytes are those of file $2; otherwise what the double holds.
  arquivo_no_duplo() {
    node - "$porta_duplo" "$1" "$2" <<'JS'
const [porta, nome, caminho] = process.argv.slice(2);
const pedir = (p) => fetch(`http://127.0.0.1:${porta}/api/v1${p}`, { headers: { authorization: 'Bearer kvn_demo' } });
(async () => {
  let nomes = [];
  for (let i = 0; i < 40; i++) {
    const lista = (await (await pedir('/arquivos-notas')).json()).data;
    nomes = lista.map((a) => a.nome);
    const achado = lista.find((a) => a.nome === nome);
    if (achado) {
      const bytes = Buffer.from(await (await pedir(`/arquivos-notas/${achado.id}`)).arrayBuffer());
      console.log(bytes.equals(require('fs').readFileSync(caminho)) ? 'iguais' : `bytes diferentes (${bytes.length})`);
      return;
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  console.log(`não chegou; o serviço tem ${JSON.stringify(nomes)}`);
})().catch((e) => console.log(String(e)));
JS
  }
  mkdir "$trabalho/envio"
  envio="$trabalho/envio/pct%41 x.pdf"
  { printf '%%PDF-1.4\n'; head -c 3000 /dev/urandom; printf '\n%%%%EOF\n'; } >"$envio"
  iniciar_programa --toggle
  esperar_visibilidade 1 20 || falha "envio: a janela não apareceu"
  sleep 2
  # Whether the file chooser is among the program's windows, within $1 tenths of a second.
  seletor_aberto() {
    local quer=$1 limite=$2 i
    for i in $(seq "$limite"); do
      if janelas_extras | grep -qw DIALOG; then [ "$quer" = 1 ] && return 0; else [ "$quer" = 0 ] && return 0; fi
      sleep 0.1
    done
    return 1
  }
  # On a busy machine the folders may not be drawn yet: the button is pressed again until the
  # chooser opens.
  for _ in $(seq 10); do
    na_tela xdotool mousemove 1885 560 click 1  # the Brazilian flag
    sleep 0.3
    na_tela xdotool mousemove 1710 665 click 1  # "+ arquivo"
    seletor_aberto 1 20 && break
  done
  if seletor_aberto 1 1; then
    na_tela xdotool key ctrl+l
    sleep 0.5
    na_tela xdotool type --delay 20 "$envio"
    sleep 1  # the chooser completes the typed name meanwhile
    na_tela xdotool key Return
    if seletor_aberto 0 100; then
      recebido=$(arquivo_no_duplo "pct%41 x.pdf" "$envio")
      [ "$recebido" = iguais ] && ok "um arquivo com %41 e espaço no nome chega com o nome e os bytes dele" ||
        falha "arquivo com %41 no nome: $recebido"
    else
      falha "o seletor de arquivos não fechou com o caminho digitado"
      na_tela xdotool key Escape
    fi
  else
    falha "o + arquivo não abriu o seletor de arquivos: $(janelas_extras)"
  fi
  na_tela xdotool mousemove 100 100
  menu 4
  esperar_fim; [ "$fim" = 0 ] || falha "Sair (envio): $fim"
  # --- end of the upload block

  # 12. Quitting with a tree read in flight (the double answers it 30 s late): the window leaves
  # the screen and Ctrl+Alt+R is let go as soon as the signal comes, long before the program
  # ends; a start made 50 ms after the signal is the running instance and answers Ctrl+Alt+R.
  parar_duplo
  iniciar_duplo --lento /api/v1/arvore 30000
  iniciar_programa --toggle
  if esperar_visibilidade 1 20; then
    sleep 1.5  # the page asks for the tree
    itens=$(grep -c "^item " "$trabalho/vigia2.out" || true)
    primeiro_pid=$programa_pid
    # The watcher sends the signal once the display has answered it. When the display never
    # did (its bound ran out and the first program is untouched), the start made meanwhile found
    # the first program running and only showed its window: both are made once more.
    for tentativa in 1 2; do
      timeout -k 5 15 "$vigia_saida" "$primeiro_pid" 15 3000 >"$trabalho/saida.out" &
      vigia_saida_pid=$!
      sleep 0.05
      partiu=0
      partir || partiu=1
      vigia_status=0
      wait "$vigia_saida_pid" || vigia_status=$?
      [ "$vigia_status" = 124 ] && kill -0 "$primeiro_pid" 2>/dev/null || break
      if [ "$tentativa" = 1 ]; then
        echo "# a tela não respondeu a korvane-vigia-saida em 15 s; medindo de novo" >&"$saida_notas"
      else
        falha "a tela não respondeu a korvane-vigia-saida em 15 s, duas vezes seguidas"
      fi
    done
    [ "$partiu" = 0 ] || abortar "partida 50 ms depois do sinal: $partida"
    medida=$(cat "$trabalho/saida.out")
    janela_ms=$(sed -n 's/.*janela_ms=\(-\?[0-9]*\).*/\1/p' <<<"$medida")
    atalho_ms=$(sed -n 's/.*atalho_ms=\(-\?[0-9]*\).*/\1/p' <<<"$medida")
    [ -n "$janela_ms" ] && [ "$janela_ms" -ge 0 ] && [ "$janela_ms" -le 150 ] &&
      ok "saída com pedido em curso: a janela some em $janela_ms ms" ||
      falha "saída com pedido em curso: a janela ficou na tela ($medida)"
    [ -n "$atalho_ms" ] && [ "$atalho_ms" -ge 0 ] && [ "$atalho_ms" -le 150 ] &&
      ok "saída com pedido em curso: o atalho fica livre em $atalho_ms ms" ||
      falha "saída com pedido em curso: o atalho continuou preso ($medida)"
    segundo_pid=$programa_pid
    programa_pid=$primeiro_pid
    esperar_fim; [ "$fim" = 0 ] || falha "SIGTERM com pedido em curso: $fim"
    programa_pid=$segundo_pid
    for _ in $(seq 100); do
      [ "$(grep -c "^item " "$trabalho/vigia2.out" || true)" -gt "$itens" ] && break
      sleep 0.1
    done
    na_tela xdotool key ctrl+alt+r
    esperar_visibilidade 1 5 && ok "aberto 50 ms depois da saída: Ctrl+Alt+R mostra a janela" ||
      falha "aberto 50 ms depois da saída: Ctrl+Alt+R não mostrou a janela"
    menu 4
    esperar_fim; [ "$fim" = 0 ] || falha "Sair (aberto depois da saída): $fim"
  else
    falha "saída com pedido em curso: a janela não apareceu"
    menu 4
    esperar_fim
  fi

  # 12b. A quit while the restore's token refresh is on its way (the double answers it 3 s late)
  # lets the refresh finish, so the new session is stored (and the service still takes it):
  # "Sair" and then one SIGTERM, as at a log-out a moment later; SIGTERM with SIGHUP right behind
  # it, as the end of a login session sends them. Only a second quit would cut it.
  for sair_com in "Sair, SIGTERM" "SIGTERM e SIGHUP juntos"; do
    parar_duplo
    iniciar_duplo --sessao cliente-1 renovacao-0 --lento /oauth/token 3000 --registro
    no_cofre clear chave-api || true  # gone after the first round
    printf '{"client_id":"cliente-1","refresh_token":"renovacao-0"}' | no_cofre store sessao-site
    iniciar_programa
    for _ in $(seq 300); do grep -qx "pedido POST /oauth/token" "$trabalho/duplo.out" && break; sleep 0.1; done
    if ! grep -qx "pedido POST /oauth/token" "$trabalho/duplo.out"; then
      falha "$sair_com com uma renovação em curso: a renovação não chegou ao serviço"
      menu 4
      esperar_fim
      continue
    fi
    sleep 0.5
    if [ "$sair_com" = "Sair, SIGTERM" ]; then
      menu 4
      sleep 0.3
      kill -TERM "$programa_pid" 2>/dev/null || true
    else
      kill -TERM "$programa_pid" 2>/dev/null || true
      kill -HUP "$programa_pid" 2>/dev/null || true
    fi
    esperar_fim
    renovacao=$(no_cofre lookup sessao-site |
      sed -n 's/^{"client_id":"cliente-1","refresh_token":"\([^"]*\)"}$/\1/p')
    aceita=$(node -e '
const [porta, renovacao] = process.argv.slice(1);
fetch(`http://127.0.0.1:${porta}/oauth/token`, { method: "POST", body: new URLSearchParams({
  grant_type: "refresh_token", client_id: "cliente-1", refresh_token: renovacao }) })
  .then((r) => console.log(r.status), (e) => console.log(String(e)));' "$porta_duplo" "$renovacao")
    [ "$fim" = 0 ] && [ -n "$renovacao" ] && [ "$renovacao" != renovacao-0 ] && [ "$aceita" = 200 ] &&
      ok "$sair_com com uma renovação em curso: a sessão nova fica guardada" ||
      falha "$sair_com com uma renovação em curso: status $fim, guardado ${renovacao:-nada}, o serviço respondeu $aceita"
  done
  parar_duplo

  programa=$programa_original
  parar_tela
fi

resumo || exit 1
