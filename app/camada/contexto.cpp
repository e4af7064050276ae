// The command context's construction, the taking of the connection lock with a connection
// behind it, and the host of the service origin.
#include "korvane/app/camada/contexto.hpp"

#include <utility>

#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/comandos/atualizacao.hpp"

namespace korvane::app {

Contexto::Contexto(Portas p, std::string o, IniciarMotorIa i)
    : portas(p), origem(std::move(o)), iniciar_motor(std::move(i)), atualizacao(configuracao_atualizacao(origem)) {}

std::expected<GuardaConexao, std::string> travar_conectada(Contexto& ctx, std::stop_token parada) {
    auto guarda = ctx.estado.conexao.travar(parada);
    if (!guarda) return std::unexpected(std::string(TEXTO_FECHANDO));
    if (!**guarda) return std::unexpected(std::string(TEXTO_SEM_CONEXAO));
    return std::move(*guarda);
}

ContextoConexao contexto_assistente(Conexao& conexao) {
    return ContextoConexao{conexao.cliente, conexao.pastas, conexao.permissoes,
                           conexao.cliente_ia ? &*conexao.cliente_ia : nullptr};
}

std::string_view host_da_origem(std::string_view origem) {
    if (const auto p = origem.find("://"); p != std::string_view::npos) origem.remove_prefix(p + 3);
    origem = origem.substr(0, origem.find_first_of("/?#"));
    if (const auto arroba = origem.rfind('@'); arroba != std::string_view::npos) origem.remove_prefix(arroba + 1);
    if (origem.starts_with('[')) return origem.substr(0, origem.find(']') + 1);
    return origem.substr(0, origem.find(':'));
}

}  // namespace korvane::app
