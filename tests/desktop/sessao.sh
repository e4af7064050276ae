# Sourced by the desktop scripts: a private D-Bus session's configuration, a throwaway Xvfb
# screen, an unlocked keyring, and X clients bounded in time. The processes started are added to
# the caller's `pids` array.

# The script's own standard output and error, for notes and failures printed from inside a
# command substitution or a call whose output is thrown away.
exec {saida_notas}>&1 {saida_falhas}>&2

# Writes to $1 the configuration of a session bus that listens in folder $2 and activates no
# service (no keyring, no accessibility bus, nothing stored unless a script starts it).
escrever_sessao_dbus() {
  cat >"$1" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# Starts Xvfb with a screen of $2 (default 1920x1080), its display number kept in folder $1 and
# its messages in $3 (default none); exports DISPLAY and sets xvfb_pid. Fails when no display
# comes within 10 s.
iniciar_xvfb() {
  local pasta=$1 tamanho=${2:-1920x1080} registro=${3:-/dev/null}
  rm -f "$pasta/tela"
  # -noreset: by default Xvfb resets itself each time its last client leaves (as after a quit of
  # the program, the only client); a client that connects meanwhile waits for the reset to end
  # (seconds on busy cores: a start then ends at its display bound) or is dropped.
  Xvfb -displayfd 3 -screen 0 "${tamanho}x24" -nolisten tcp -noreset 3>"$pasta/tela" 2>"$registro" &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  for _ in $(seq 100); do [ -s "$pasta/tela" ] && break; sleep 0.1; done
  [ -s "$pasta/tela" ] || { echo "Xvfb não iniciou" >&2; return 1; }
  export DISPLAY=":$(cat "$pasta/tela")"
}

# Starts the keyring's secret service on the session bus, unlocked with password $1, and waits
# until it answers.
iniciar_cofre() {
  printf '%s' "$1" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids+=($!)
  gdbus wait --session --timeout 30 org.freedesktop.secrets
}

# Runs the X client $@ (xdotool, import, xprop) within 15 s. Now and then the display takes a
# client's connection and never answers it, and the client waits for ever: when the bound runs
# out (status 124) the client is run once more, with a note that says so. A second time-out is a
# failure (reported through the caller's `falha` when it has one) and gives 124. Any other status
# is the client's own (`xdotool search` that finds nothing gives 1).
na_tela() {
  local status=0 cliente=$1
  [ "$1" = xdotool ] && cliente+=" ${2:-}"
  timeout -k 5 15 "$@" || status=$?
  [ "$status" = 124 ] || return "$status"
  echo "# a tela não respondeu a $cliente em 15 s; tentando de novo" >&"$saida_notas"
  status=0
  timeout -k 5 15 "$@" || status=$?
  if [ "$status" = 124 ]; then
    if declare -F falha >/dev/null; then
      falha "a tela não respondeu a $cliente em 15 s, duas vezes seguidas"
    else
      echo "FALHOU - a tela não respondeu a $cliente em 15 s, duas vezes seguidas" >&"$saida_falhas"
    fi
  fi
  return "$status"
}
