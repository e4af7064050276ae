#!/usr/bin/env bash
# End-to-end check of the command-line harness against the standalone service double:
# answers, events, the opener, the clipboard and the credential store, all seen from outside.
set -euo pipefail
harness=$1
duplo=$2
modelo=${3:-}
chave=kvn_harness_teste

tmp=$(mktemp -d)
pid_modelo=
trap 'kill "$pid_duplo" $pid_modelo 2>/dev/null || true; wait "$pid_duplo" $pid_modelo 2>/dev/null || true; rm -rf "$tmp"' EXIT

# porta_de NOME: the port a double printed on NOME.out, waiting up to 10 s for it.
porta_de() {
  for _ in $(seq 100); do
    grep -q '^porta ' "$tmp/$1.out" 2>/dev/null && break
    sleep 0.1
  done
  local p
  p=$(awk '/^porta / {print $2}' "$tmp/$1.out")
  [ -n "$p" ] || { echo "$1 não abriu a porta" >&2; cat "$tmp/$1.err" >&2; return 1; }
  echo "$p"
}

"$duplo" --porta 0 --chave "$chave" </dev/null > "$tmp/duplo.out" 2>"$tmp/duplo.err" &
pid_duplo=$!
porta=$(porta_de duplo)
origem="http://127.0.0.1:$porta"

falhou=0
espera() {  # espera ARQUIVO TRECHO: the output holds a line with this exact text
  if ! grep -qF -- "$2" "$1"; then
    echo "FALTOU: $2"
    falhou=1
  fi
}
nao_espera() {
  if grep -qF -- "$2" "$1"; then
    echo "NÃO DEVIA TER: $2"
    falhou=1
  fi
}

# 1. A fresh start: nothing stored, so the restore shows the window; then connect with a key.
cat > "$tmp/entrada1" <<LINHAS
{"comando":"estado_app","id":1}
isto não é json
{"sem":"comando"}
{"comando":"nao_existe","id":"x"}
{"comando":"conectar","args":{"chave":"  $chave  "},"id":2}
{"comando":"copiar","args":{"texto":"olá \"mundo\""},"id":3}
{"comando":"abrir","args":{"url":"https://exemplo.com/a"},"id":4}
{"area_de_transferencia":"https://colado.example"}
{"aguardar":null}
{"cofre":null}
LINHAS
"$harness" --servico "$origem" --restaurar < "$tmp/entrada1" > "$tmp/saida1"
espera "$tmp/saida1" '{"evento":"estado-mudou","dados":null}'
espera "$tmp/saida1" '{"janela":"mostrar"}'
espera "$tmp/saida1" '{"id":1,"ok":{"conectado":false,"apelido":null,"nome_chave":null,'
espera "$tmp/saida1" '{"erro":"linha inválida: '
espera "$tmp/saida1" '{"erro":"linha inválida: falta \"comando\""}'
espera "$tmp/saida1" '{"id":"x","erro":'
espera "$tmp/saida1" '{"id":2,"ok":{"conectado":true,'
espera "$tmp/saida1" '{"copiado":"olá \"mundo\""}'
espera "$tmp/saida1" '{"id":3,"ok":null}'
espera "$tmp/saida1" '{"aberto":"https://exemplo.com/a"}'
espera "$tmp/saida1" "{\"cofre\":{\"chave-api\":\"$chave\"}}"
[ "$(grep -c '' "$tmp/saida1")" -ge 11 ] || { echo "linhas a menos"; falhou=1; }

# 2. A start with the key stored: the restore connects without showing the window; signing out
#    empties the store.
cat > "$tmp/entrada2" <<LINHAS
{"comando":"carregar_tudo","id":1}
{"aguardar":null}
{"comando":"desconectar","id":2}
{"aguardar":null}
{"cofre":null}
LINHAS
"$harness" --servico "$origem" --cofre "chave-api=$chave" --restaurar < "$tmp/entrada2" > "$tmp/saida2"
espera "$tmp/saida2" '{"evento":"estado-mudou","dados":null}'
nao_espera "$tmp/saida2" '{"janela":"mostrar"}'
espera "$tmp/saida2" '{"id":1,"ok":{"pastas":['
espera "$tmp/saida2" '{"id":2,"ok":null}'
espera "$tmp/saida2" '{"cofre":{}}'

# 3. --toggle shows the window even when the login was restored.
echo '{"comando":"estado_app","id":1}' | "$harness" --servico "$origem" --cofre "chave-api=$chave" --restaurar --toggle > "$tmp/saida3"
espera "$tmp/saida3" '{"janela":"mostrar"}'
espera "$tmp/saida3" '{"id":1,"ok":{"conectado":'

# 4. --modelo: the assistant asks the stand-in model server, which answers by the script.
if [ -n "$modelo" ]; then
  cat > "$tmp/roteiro.json" <<'ROTEIRO'
[{"contem": "quais pastas eu tenho agora", "conteudo": "{\"acao\":\"listar_pastas\"}"},
 {"contem": "responde torto por favor", "conteudo": "{\"acao\":\"voar\"}"}]
ROTEIRO
  "$modelo" --porta 0 --roteiro "$tmp/roteiro.json" </dev/null > "$tmp/modelo.out" 2>"$tmp/modelo.err" &
  pid_modelo=$!
  porta_modelo=$(porta_de modelo)
  cat > "$tmp/entrada4" <<LINHAS
{"comando":"estado_app","id":1}
{"comando":"pedir","args":{"texto":"quais pastas eu tenho agora"},"id":2}
{"aguardar":null}
{"comando":"pedir","args":{"texto":"responde torto por favor"},"id":3}
LINHAS
  "$harness" --servico "$origem" --cofre "chave-api=$chave" --restaurar --modelo "http://127.0.0.1:$porta_modelo" \
    < "$tmp/entrada4" > "$tmp/saida4"
  espera "$tmp/saida4" '{"evento":"ia-status","dados":{"status":"carregando","erro":null}}'
  espera "$tmp/saida4" '{"evento":"ia-status","dados":{"status":"pronta","erro":null}}'
  espera "$tmp/saida4" '"tem_ia":true,"ia":"pronta","erro_ia":null'
  espera "$tmp/saida4" '{"id":2,"ok":{"saida":{"tipo":"pastas"'
  espera "$tmp/saida4" '"caminho":"ia"'
  espera "$tmp/saida4" '{"id":3,"erro":"a IA respondeu fora do formato: '
  espera "$tmp/saida4" ': {\"acao\":\"voar\"}"}'
fi

if [ "$falhou" -ne 0 ]; then
  for f in "$tmp"/saida*; do echo "== $f"; cat "$f"; done
  exit 1
fi
echo "harness: passed"
