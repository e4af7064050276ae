#!/usr/bin/env bash
# First show after a hidden start, and memory with a large account, of the desktop program built
# for the service double (a measurement, not a test):
#   medir_exibicao.sh KORVANE_DESKTOP_TESTE VIGIA_BANDEJA VIGIA_PINTURA DUPLO PORTA SEMENTE [RODADAS]
# PORTA is the double's port that the program was built for (KORVANE_PORTA_TESTE_DESKTOP);
# SEMENTE a seed of the double with the large account (node tests/pagina/contas.mjs semente 10).
# Under its own Xvfb, D-Bus session and unlocked keyring holding the key, with a tray host, each
# run starts the program (the restored login keeps the window hidden), waits until the program
# and its web processes are idle, then korvane-vigia-pintura presses Ctrl+Alt+R and times the
# window's first change and the page's paint, and counts light frames in between. After the
# show it types a search in the page, clears it with Escape, waits until idle again and sums
# PSS over the program and its descendants, then again 20 s later, once the engine and the
# allocator have given back what they hold after the work. Both with the double's demo account
# and with SEMENTE.
set -euo pipefail

programa=$(realpath "$1")
vigia=$(realpath "$2")
pintura=$(realpath "$3")
duplo=$(realpath "$4")
porta=$5
semente=$(realpath "$6")
rodadas=${7:-5}
ASSENTAR_S=20
trabalho=$(mktemp -d)
. "$(dirname "$0")/sessao.sh"

if [ "${KORVANE_MEDIDA_DENTRO:-}" != 1 ]; then
  escrever_sessao_dbus "$trabalho/sessao.conf" "$trabalho"
  unset WAYLAND_DISPLAY HYPRLAND_INSTANCE_SIGNATURE DBUS_SESSION_BUS_ADDRESS
  status=0
  KORVANE_MEDIDA_DENTRO=1 NO_AT_BRIDGE=1 HOME="$trabalho/casa" XDG_DATA_HOME="$trabalho/casa/dados" \
    XDG_CACHE_HOME="$trabalho/casa/cache" XDG_CONFIG_HOME="$trabalho/casa/config" \
    XDG_RUNTIME_DIR="$trabalho/run" \
    dbus-run-session --config-file="$trabalho/sessao.conf" -- bash "$0" "$@" || status=$?
  rm -rf "$trabalho"
  exit "$status"
fi

# --- inside the session ---------------------------------------------------------------------
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$trabalho"' EXIT
mkdir -p "$HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"

iniciar_xvfb "$trabalho"
iniciar_cofre senha-de-medida
printf 'kvn_demo' | secret-tool store --label="Korvane Pluma (chave-api)" \
  xdg:schema com.korvaneapp.desktop.Cofre service com.korvaneapp.desktop account chave-api
"$vigia" >"$trabalho/vigia.out" &
pids+=($!)
for _ in $(seq 100); do grep -q pronto "$trabalho/vigia.out" 2>/dev/null && break; sleep 0.1; done

# The program and its descendants (web and network processes), from one read of /proc.
descendentes() {
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v raiz="$1" '
    { pid = substr($0, 1, index($0, " ") - 1); split(substr($0, index($0, ") ") + 2), c, " "); pai[pid] = c[2] }
    END { for (p in pai) { q = p; for (n = 0; n < 64 && q != "" && q != 0 && q != raiz; n++) q = pai[q]; if (q == raiz) print p } }'
}
# CPU time of the program and its descendants, in clock ticks.
ticks() {
  local p t=0 v
  for p in $(descendentes "$1"); do
    v=$(awk '{ split(substr($0, index($0, ") ") + 2), c, " "); print c[12] + c[13] }' "/proc/$p/stat" 2>/dev/null || echo 0)
    t=$((t + ${v:-0}))
  done
  echo "$t"
}
# Waits (up to 90 s) until the program's tree has used under 5 % of one processor for a second,
# twice in a row.
esperar_ocioso() {
  local antes agora t0 t1 calmos=0 hz
  hz=$(getconf CLK_TCK)
  antes=$(ticks "$1"); t0=$(date +%s%N)
  for _ in $(seq 90); do
    sleep 1
    agora=$(ticks "$1"); t1=$(date +%s%N)
    # ticks * 1000 / hz ms of processor over (t1 - t0) / 1e6 ms of wall time
    if [ $(( (agora - antes) * 1000 * 1000000 / hz * 20 )) -lt $(( t1 - t0 )) ]; then calmos=$((calmos + 1)); else calmos=0; fi
    [ "$calmos" -ge 2 ] && return 0
    antes=$agora; t0=$t1
  done
}
# "pss_kb=TOTAL pss_programa=A pss_web=B pss_rede=C uss_kb=U": PSS of the tree and of each
# process kind, and the tree's private memory (which, unlike PSS, does not shrink when other
# programs on the machine map the same libraries).
pss() {
  local p t=0 v u=0 nome prog=0 web=0 rede=0
  for p in $(descendentes "$1"); do
    read -r v w < <(awk '$1 == "Pss:" {p = $2} $1 ~ /^Private_/ {u += $2} END {print p + 0, u + 0}' \
      "/proc/$p/smaps_rollup" 2>/dev/null || echo "0 0")
    v=${v:-0}
    t=$((t + v))
    u=$((u + ${w:-0}))
    nome=$(cat "/proc/$p/comm" 2>/dev/null || true)
    case "$nome" in
      WebKitWebProces*) web=$((web + v)) ;;
      WebKitNetworkPr*) rede=$((rede + v)) ;;
      *) prog=$((prog + v)) ;;
    esac
  done
  echo "pss_kb=$t pss_programa=$prog pss_web=$web pss_rede=$rede uss_kb=$u"
}

for conta in demo grande; do
  if [ "$conta" = demo ]; then
    "$duplo" --porta "$porta" --chave kvn_demo >"$trabalho/duplo.out" 2>&1 &
  else
    "$duplo" --porta "$porta" --chave kvn_demo --semente "$semente" >"$trabalho/duplo.out" 2>&1 &
  fi
  duplo_pid=$!
  for _ in $(seq 600); do grep -q "^porta " "$trabalho/duplo.out" && break; sleep 0.1; done
  for r in $(seq "$rodadas"); do
    "$programa" >/dev/null 2>&1 &
    pid=$!
    gdbus wait --session --timeout 30 com.korvaneapp.desktop
    esperar_ocioso "$pid"
    exibicao=$("$pintura" 1664 520 256 560 10000)
    esperar_ocioso "$pid"
    janela=$(xdotool search --onlyvisible --class korvane-desktop | head -n1)
    xdotool windowfocus --sync "$janela" 2>/dev/null || true
    xdotool type --delay 40 cafe
    esperar_ocioso "$pid"
    xdotool key Escape
    esperar_ocioso "$pid"
    agora=$(pss "$pid")
    # The engine and the allocator give memory back some seconds after the work ends: the same
    # sums again once that has settled.
    sleep "$ASSENTAR_S"
    echo "$conta rodada=$r $exibicao $agora $(pss "$pid" | sed 's/=/_assentado=/g')"
    gdbus call --session --dest com.korvaneapp.desktop --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event 4 clicked '<int32 0>' 0 >/dev/null || kill "$pid"
    wait "$pid" 2>/dev/null || true
  done
  kill "$duplo_pid"; wait "$duplo_pid" 2>/dev/null || true
done | tee "$trabalho/resultado.txt" >&2

awk '
  { for (i = 3; i <= NF; i++) { split($i, kv, "="); v[$1, kv[1]] = v[$1, kv[1]] " " kv[2] } }
  function ordenar(lista, a,   n, i, j, x) {
    n = split(lista, a, " ");
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > x + 0; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return n
  }
  function mediana(lista,   a, n) { n = ordenar(lista, a); return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  function pior(lista,   a, n) { n = ordenar(lista, a); return a[n] }
  function soma(lista,   a, n, i, s) { n = split(lista, a, " "); s = 0; for (i = 1; i <= n; i++) s += a[i]; return s }
  END {
    for (c = 1; c <= 2; c++) {
      conta = c == 1 ? "demo" : "grande"
      printf "%-7s primeira exibição: janela %s ms (pior %s), página pintada %s ms (pior %s), quadros claros %d\n",
        conta, mediana(v[conta, "janela_ms"]), pior(v[conta, "janela_ms"]),
        mediana(v[conta, "pagina_ms"]), pior(v[conta, "pagina_ms"]), soma(v[conta, "clarao"])
    }
    memoria("", "PSS depois de uma busca e de volta, quando o programa fica ocioso")
    memoria("_assentado", "PSS '"$ASSENTAR_S"' s depois")
  }
  function memoria(s, titulo,   pd, pg, ud, ug) {
    pd = mediana(v["demo", "pss_kb" s]); pg = mediana(v["grande", "pss_kb" s])
    printf "%s: demo %d kB, grande %d kB, razão %.2f\n", titulo, pd, pg, pg / pd
    printf "  (programa %d / %d kB, processo web %d / %d kB, processo de rede %d / %d kB)\n",
      mediana(v["demo", "pss_programa" s]), mediana(v["grande", "pss_programa" s]),
      mediana(v["demo", "pss_web" s]), mediana(v["grande", "pss_web" s]),
      mediana(v["demo", "pss_rede" s]), mediana(v["grande", "pss_rede" s])
    ud = mediana(v["demo", "uss_kb" s]); ug = mediana(v["grande", "uss_kb" s])
    printf "  memória privada: demo %d kB, grande %d kB, razão %.2f\n", ud, ug, ug / ud
  }' "$trabalho/resultado.txt"
