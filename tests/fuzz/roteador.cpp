// Fuzz target for the rule router and the action corrector: each input is a typed request and,
// after its first NUL byte, the action a model answered. Routing and correcting never fail; a
// corrected action stays as it is when corrected again; normalising twice changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "alvo.hpp"
#include "korvane/assistente/roteador.hpp"
#include "korvane/texto/texto.hpp"

using namespace korvane;
using fuzz::exigir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const auto p = fuzz::partes(fuzz::como_texto(dados, tamanho), 2);
    const std::string_view texto = p[0];

    const std::string normal = normalizar(texto);
    exigir(normalizar(normal) == normal);

    (void)detectar_exclusao_em_massa(texto);
    if (const auto acao = rotear_pedido(texto)) (void)corrigir_acao(texto, *acao);

    if (auto lida = ler_acao_json(p[1])) {
        const Acao corrigida = corrigir_acao(texto, std::move(*lida));
        exigir(corrigir_acao(texto, corrigida) == corrigida);
    }
    return 0;
}
