// Fuzz target for what the browser sign-in reads from outside: a request head that reaches the
// loopback listener, and an answer body of the token endpoint, each input taken as both. Every
// head gets one of the listener's answers with a true Content-Length; only a request with the
// expected state can end the wait; a token answer reads or fails with a text, never crashes or
// hangs. The expected state and the answer's status follow the input's length, so an input
// costs one call of each and mutations still reach every pair.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "alvo.hpp"
#include "korvane/entrada/oauth.hpp"
#include "korvane/entrada/retorno.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

constexpr std::array<std::string_view, 3> ESTADOS = {"S", "", "abcdefghijklmnopqrstuvwxyzABCDEF"};
constexpr std::array<std::uint16_t, 4> STATUS = {200, 201, 400, 500};

void pela_cabeca(const std::string& cabeca, std::string_view estado) {
    const std::string_view entrada = std::string_view(cabeca).substr(0, TAMANHO_CABECA);
    const DecisaoRetorno d = decidir_retorno(entrada, estado);
    exigir(d.status == 200 || d.status == 400 || d.status == 404);
    exigir(!d.mensagem.empty());
    exigir((d.status == 200) == (d.fim != DecisaoRetorno::Fim::continuar));
    if (d.fim == DecisaoRetorno::Fim::codigo) exigir(!d.codigo.empty());
    const std::string resposta = resposta_retorno(d.status, d.mensagem);
    const auto fim_cabecalhos = resposta.find("\r\n\r\n");
    exigir(fim_cabecalhos != std::string::npos);
    const std::string pagina = resposta.substr(fim_cabecalhos + 4);
    exigir(resposta.find("Content-Length: " + std::to_string(pagina.size()) + "\r\n") != std::string::npos);
}

void pelo_token(const std::string& corpo, std::uint16_t status) {
    auto lido = ler_resposta_token(status, corpo, "reserva");
    if (lido) {
        exigir(status < 300);
    } else {
        exigir(lido.error().eh<erro_oauth::Site>());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string texto(fuzz::como_texto(dados, tamanho));
    pela_cabeca(texto, ESTADOS[tamanho % ESTADOS.size()]);
    pelo_token(texto, STATUS[tamanho / ESTADOS.size() % STATUS.size()]);
    (void)parametro_consulta(texto, "state");
    return 0;
}
