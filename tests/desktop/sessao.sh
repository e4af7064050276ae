# Sourced by the desktop scripts: a private D-Bus session's configuration, a throwaway Xvfb
# screen and an unlocked keyring. The processes started are added to the caller's `pids` array.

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
  Xvfb -displayfd 3 -screen 0 "${tamanho}x24" -nolisten tcp 3>"$pasta/tela" 2>"$registro" &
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
