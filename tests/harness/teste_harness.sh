#!/usr/bin/env bash
# End-to-end check of the command-line harness against the standalone service double:
# answers, events, the opener, the clipboard and the credential store, all seen from outside;
# and the quit signals.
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

# 4. Note files: a raw upload, a folder header refused, and a stored file downloaded into the
#    cache folder given to the harness and handed to the opener.
pdf=$(printf '%%PDF-1.4 harness' | base64 -w0)
cat > "$tmp/entrada4" <<LINHAS
{"comando":"enviar_pdf_nota","bytes_base64":"$pdf","headers":{"x-nome":"ata%20final.pdf","x-pasta":"5"},"id":1}
{"comando":"enviar_pdf_nota","bytes_base64":"$pdf","headers":{"x-pasta":"5a"},"id":2}
{"comando":"abrir_pdf_nota","args":{"id":2,"nome":"ponto: final"},"id":3}
{"aguardar":null}
LINHAS
"$harness" --servico "$origem" --cofre "chave-api=$chave" --restaurar --cache "$tmp/cache" < "$tmp/entrada4" > "$tmp/saida4"
espera "$tmp/saida4" '"nome":"ata final.pdf","tipo":"application/pdf","tamanho":16,"pasta":{"id":5,'
espera "$tmp/saida4" '{"id":2,"erro":"Pasta inválida."}'
espera "$tmp/saida4" "{\"aberto\":\"$tmp/cache/pdfs/2-ponto_ final.gif\"}"
espera "$tmp/saida4" '{"id":3,"ok":null}'
[ "$(stat -c %a "$tmp/cache/pdfs" 2>/dev/null)" = 700 ] || { echo "pasta de cópias não é 0700"; falhou=1; }
[ "$(stat -c %a "$tmp/cache/pdfs/2-ponto_ final.gif" 2>/dev/null)" = 600 ] || { echo "cópia não é 0600"; falhou=1; }
# 5. Hostile lines, one harness each: the whole output is the one expected line. Inputs go
#    through printf %b (so \0 is a NUL byte, \\ one backslash); outputs are compared as written.
#    Nothing of a refused input comes back.
segredo=kvn_segredo_42
n=0
while IFS=$'\t' read -r entrada saida; do
  [ -n "$entrada" ] || continue
  n=$((n + 1))
  printf '%b\n' "$entrada" | "$harness" --servico "$origem" > "$tmp/hostil$n"
  if [ "$(cat "$tmp/hostil$n")" != "$saida" ]; then
    echo "LINHA: $entrada"; echo "  ESPERAVA: $saida"; echo "  VEIO:     $(cat "$tmp/hostil$n")"
    falhou=1
  fi
done <<'CASOS'
{"comando":"conectar","args":{"chave":"kvn_segredo_42"	{"erro":"linha inválida: invalid JSON"}
{"comando":"conectar","args":{"chave":kvn_segredo_42},"id":1}	{"erro":"linha inválida: invalid JSON"}
{"comando":"conectar","args":{"chave":"kvn_segredo_42\x01"},"id":1}	{"erro":"linha inválida: invalid JSON"}
{"comando":"estado_app","id":1}\0{"cofre":null}	{"erro":"linha inválida: invalid JSON"}
{"comando":"copiar","args":{"texto":"a\0b"},"id":1}	{"erro":"linha inválida: invalid JSON"}
[{"comando":"estado_app"}]	{"erro":"linha inválida: esperava um objeto JSON"}
{"sem":"kvn_segredo_42"}	{"erro":"linha inválida: falta \"comando\""}
{"comando":"copiar","args":{"texto":"x"},"cofre":null,"id":7}	{"id":7,"erro":"linha inválida: uma linha leva só um de \"comando\", \"area_de_transferencia\", \"cofre\" e \"aguardar\""}
{"area_de_transferencia":"y","comando":"copiar","args":{"texto":"x"},"id":8}	{"id":8,"erro":"linha inválida: uma linha leva só um de \"comando\", \"area_de_transferencia\", \"cofre\" e \"aguardar\""}
{"aguardar":null,"comando":"copiar","args":{"texto":"x"},"id":9}	{"id":9,"erro":"linha inválida: uma linha leva só um de \"comando\", \"area_de_transferencia\", \"cofre\" e \"aguardar\""}
{"cofre":null,"area_de_transferencia":"y"}	{"erro":"linha inválida: uma linha leva só um de \"comando\", \"area_de_transferencia\", \"cofre\" e \"aguardar\""}
{"comando":"definir_modo","args":{"manual":"kvn_segredo_42"},"id":18446744073709551616}	{"id":18446744073709551616,"erro":"argumento inválido `manual` em `definir_modo`: invalid type: string, expected a boolean"}
{"comando":"abrir_nota","args":{"id":-42},"id":0.10000000000000000000000001}	{"id":0.10000000000000000000000001,"erro":"argumento inválido `id` em `abrir_nota`: invalid value: integer, expected u64"}
{"comando":"executar","args":{"acao":{"acao":"kvn_segredo_42"}},"id":-0.0}	{"id":-0.0,"erro":"argumento inválido `acao` em `executar`: unknown variant, expected one of `buscar`, `listar`, `listar_pastas`, `adicionar`, `mover`, `renomear_favorito`, `criar_pasta`, `renomear_pasta`, `excluir`, `excluir_pasta`, `listar_notas`, `buscar_notas`, `ver_nota`, `criar_nota`, `acrescentar_nota`, `editar_nota`, `renomear_nota`, `excluir_nota`, `nao_entendi`"}
{"comando":"kvn_segredo_42","id":1E+2}	{"id":1E+2,"erro":"comando desconhecido"}
{ "id" : { "a" : [1, "]}"] } , "comando":"kvn_segredo_42"}	{"id":{ "a" : [1, "]}"] },"erro":"comando desconhecido"}
{"id":1,"comando":"kvn_segredo_42","id":"dois"}	{"id":"dois","erro":"comando desconhecido"}
{"\\u0069d":"\\u00e9\\"","comando":"kvn_segredo_42"}	{"id":"\u00e9\"","erro":"comando desconhecido"}
CASOS
grep -l "$segredo" "$tmp"/hostil* && { echo "um segredo voltou na saída"; falhou=1; }
# 6. Manual mode: a link to add without an address comes from the clipboard line, is shown in
#    the question with its warning, and is saved on confirmation.
cat > "$tmp/entrada6" <<LINHAS
{"comando":"conectar","args":{"chave":"$chave"},"id":1}
{"aguardar":null}
{"area_de_transferencia":"  https://colado.example/pagina "}
{"comando":"manual","args":{"op":{"op":"adicionar_link","url":"","titulo":"Colado","pasta":null,"pasta_nova":""}},"id":2}
{"aguardar":null}
{"comando":"confirmar","id":3}
{"comando":"manual","args":{"op":{"op":"criar_pasta"}},"id":4}
LINHAS
"$harness" --servico "$origem" < "$tmp/entrada6" > "$tmp/saida6"
espera "$tmp/saida6" '{"id":2,"ok":{"saida":{"tipo":"confirmar","pergunta":"Adicionar \"Colado\" (https://colado.example/pagina) sem pasta?\nO link veio da área de transferência.","perigo":false,"forte":false,"aviso":true,"sim":null},"caminho":"direto","ms":'
espera "$tmp/saida6" '{"id":3,"ok":"Adicionado: Colado"}'
espera "$tmp/saida6" '{"id":4,"erro":"argumento inválido `op` em `manual`: missing field `nome`"}'
# 7. --modelo: the assistant asks the stand-in model server, which answers by the script.
if [ -n "$modelo" ]; then
  cat > "$tmp/roteiro.json" <<'ROTEIRO'
[{"contem": "quais pastas eu tenho agora", "conteudo": "{\"acao\":\"listar_pastas\"}"},
 {"contem": "responde torto por favor", "conteudo": "{\"acao\":\"voar\"}"}]
ROTEIRO
  "$modelo" --porta 0 --roteiro "$tmp/roteiro.json" </dev/null > "$tmp/modelo.out" 2>"$tmp/modelo.err" &
  pid_modelo=$!
  porta_modelo=$(porta_de modelo)
  cat > "$tmp/entrada7" <<LINHAS
{"comando":"estado_app","id":1}
{"comando":"pedir","args":{"texto":"quais pastas eu tenho agora"},"id":2}
{"aguardar":null}
{"comando":"pedir","args":{"texto":"responde torto por favor"},"id":3}
LINHAS
  "$harness" --servico "$origem" --cofre "chave-api=$chave" --restaurar --modelo "http://127.0.0.1:$porta_modelo" \
    < "$tmp/entrada7" > "$tmp/saida7"
  espera "$tmp/saida7" '{"evento":"ia-status","dados":{"status":"carregando","erro":null}}'
  espera "$tmp/saida7" '{"evento":"ia-status","dados":{"status":"pronta","erro":null}}'
  espera "$tmp/saida7" '"tem_ia":true,"ia":"pronta","erro_ia":null'
  espera "$tmp/saida7" '{"id":2,"ok":{"saida":{"tipo":"pastas"'
  espera "$tmp/saida7" '"caminho":"ia"'
  espera "$tmp/saida7" '{"id":3,"erro":"a IA respondeu fora do formato: '
  espera "$tmp/saida7" ': {\"acao\":\"voar\"}"}'
fi

# 8. SIGTERM, SIGINT and SIGHUP while a site sign-in waits for the browser: the harness ends at
# once with status 0, its listener closed and its temporary cache folder gone.
for sinal in TERM INT HUP; do
  mkdir "$tmp/tmp-$sinal"
  mkfifo "$tmp/fifo-$sinal"
  TMPDIR="$tmp/tmp-$sinal" "$harness" --servico "$origem" <"$tmp/fifo-$sinal" >"$tmp/saida-$sinal" 2>&1 &
  pid=$!
  exec 7>"$tmp/fifo-$sinal"
  echo '{"comando":"entrar_site","id":1}' >&7
  for _ in $(seq 100); do grep -q '"aberto"' "$tmp/saida-$sinal" && break; sleep 0.1; done
  porta_ouvinte=$(grep -o '127\.0\.0\.1%3A[0-9]*' "$tmp/saida-$sinal" | head -n1 | sed 's/.*%3A//')
  if [ -z "$porta_ouvinte" ] || ! (exec 3<>"/dev/tcp/127.0.0.1/$porta_ouvinte") 2>/dev/null; then
    echo "SIG$sinal: o ouvinte do login não abriu: $(cat "$tmp/saida-$sinal")"
    falhou=1
  fi
  kill -s "$sinal" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  status=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"; status="ainda rodando"
  fi
  wait "$pid" || status=$?
  exec 7>&-
  restos=$(find "$tmp/tmp-$sinal" -mindepth 1 | head -n1)
  if [ "$status" != 0 ] || [ -n "$restos" ]; then
    echo "SIG$sinal: status $status, sobrou ${restos:-nada}"
    falhou=1
  fi
  if [ -n "$porta_ouvinte" ] && (exec 3<>"/dev/tcp/127.0.0.1/$porta_ouvinte") 2>/dev/null; then
    echo "SIG$sinal: o ouvinte do login continua aberto"
    falhou=1
  fi
done

if [ "$falhou" -ne 0 ]; then
  for f in "$tmp"/saida*; do echo "== $f"; cat "$f"; done
  exit 1
fi
echo "harness: passed, with $n hostile lines"
