#!/usr/bin/env bash
# Start-up time to the page's first paint and resident memory at idle of the desktop program,
# against a bare WebKitGTK window that loads the same page files (korvane-janela-nua):
#   medir_desempenho.sh KORVANE_DESKTOP KORVANE_JANELA_NUA PASTA_DA_PAGINA VIGIA_BANDEJA [RODADAS]
# Runs under its own Xvfb and D-Bus session, with a tray host (VIGIA_BANDEJA: without one the
# program waits a few seconds for a panel before it shows its window). The first paint is the first screenshot in which the
# window's corner shows more than 20 colours (screenshots every few tens of milliseconds); the
# memory is the sum over the process and all its descendants (web and network processes), read
# 5 seconds after the first paint, as RSS and as PSS (shared pages divided among their users).
set -euo pipefail

programa=$(realpath "$1")
nua=$(realpath "$2")
pagina=$(realpath "$3")
vigia=$(realpath "$4")
rodadas=${5:-5}
trabalho=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$trabalho"' EXIT
. "$(dirname "$0")/sessao.sh"

escrever_sessao_dbus "$trabalho/sessao.conf" "$trabalho"

iniciar_xvfb "$trabalho"
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY HYPRLAND_INSTANCE_SIGNATURE

cat > "$trabalho/medir.sh" <<'MEDIR'
set -euo pipefail
rotulo=$1 rodadas=$2 trabalho=$3 vigia=$4; shift 4
"$vigia" >"$trabalho/vigia-$rotulo.out" 2>&1 &
vigia_pid=$!
trap 'kill "$vigia_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q pronto "$trabalho/vigia-$rotulo.out" 2>/dev/null && break; sleep 0.1; done
arvore() { echo "$1"; local f; for f in $(pgrep -P "$1" || true); do arvore "$f"; done; }
soma() {  # field of smaps_rollup / status, in kB, over the tree of $1
  local campo=$1 raiz=$2 total=0 p v
  for p in $(arvore "$raiz"); do
    v=$(awk -v c="$campo:" '$1 == c {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
for r in $(seq "$rodadas"); do
  export HOME="$trabalho/casa-$rotulo-$r" XDG_DATA_HOME="$trabalho/casa-$rotulo-$r/dados" \
    XDG_CACHE_HOME="$trabalho/casa-$rotulo-$r/cache"
  mkdir -p "$HOME"
  inicio=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  pintou=""
  for _ in $(seq 600); do
    import -window root -crop 256x560+1664+520 +repage "$trabalho/c.png" 2>/dev/null || true
    if [ "$(convert "$trabalho/c.png" -format %k info: 2>/dev/null || echo 0)" -gt 20 ]; then
      pintou=$(date +%s%N); break
    fi
  done
  sleep 5
  rss=$(soma Rss "$pid"); pss=$(soma Pss "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$rotulo rodada=$r primeira_pintura_ms=$(( (${pintou:-0} - inicio) / 1000000 )) rss_kb=$rss pss_kb=$pss"
done
MEDIR

for alvo in programa nua; do
  if [ "$alvo" = programa ]; then cmd=("$programa"); else cmd=("$nua" "$pagina"); fi
  dbus-run-session --config-file="$trabalho/sessao.conf" -- bash "$trabalho/medir.sh" "$alvo" "$rodadas" "$trabalho" "$vigia" "${cmd[@]}" 2>/dev/null
done | tee "$trabalho/resultado.txt"

awk '
  { split($3, a, "="); split($4, b, "="); split($5, c, "=");
    t[$1] = t[$1] " " a[2]; r[$1] = r[$1] " " b[2]; p[$1] = p[$1] " " c[2] }
  function mediana(lista,   v, n, i, j, x) {
    n = split(lista, v, " ");
    for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] + 0 > x + 0; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    tp = mediana(t["programa"]); tn = mediana(t["nua"]);
    rp = mediana(r["programa"]); rn = mediana(r["nua"]);
    pp = mediana(p["programa"]); pn = mediana(p["nua"]);
    printf "mediana  primeira pintura: programa %d ms, janela nua %d ms, razão %.2f\n", tp, tn, tp / tn;
    printf "mediana  RSS em repouso:   programa %d kB, janela nua %d kB, razão %.2f\n", rp, rn, rp / rn;
    printf "mediana  PSS em repouso:   programa %d kB, janela nua %d kB, razão %.2f\n", pp, pn, pp / pn;
  }' "$trabalho/resultado.txt"
