// Updates in the command layer: the check that answers the page (`atualizacao_verificar`) and
// the periodic task, and the installation (`atualizacao_instalar`: download with progress,
// signature, package fields, the system's privilege prompt, restart). The updater itself is
// core/atualizacao; the desktop's part comes through the Instalador port. Everything here runs
// on workers.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/atualizacao/atualizador.hpp>
#include <korvane/atualizacao/instalacao.hpp>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

inline constexpr std::string_view PREFIXO_VERIFICAR = "Não deu para procurar atualização: ";
inline constexpr std::string_view PREFIXO_INSTALAR = "A atualização falhou (nada foi trocado): ";
inline constexpr std::string_view TEXTO_VERSAO_MAIS_NOVA = "Você já tem a versão mais nova.";
inline constexpr std::string_view CAMINHO_MANIFESTO = "/downloads/korvane-pluma/atualizacao-linux.json";
// The Debian package's name and architecture, checked in the downloaded file.
inline constexpr std::string_view PACOTE_DEBIAN = atualizacao::PACOTE_DEBIAN;
inline constexpr std::string_view ARQUITETURA_DEBIAN = atualizacao::ARQUITETURA_DEBIAN;
// The package's own installer program that pkexec runs (fixed by the install prefix).
extern const std::string_view PROGRAMA_INSTALADOR;

// The result of a check: `nova` and `notas` only when something newer is offered.
struct InfoAtualizacao {
    bool pode = false;
    std::string atual;
    std::optional<std::string> nova;
    std::optional<std::string> notas;
};
std::string serializar_verificacao(const InfoAtualizacao& info);

// The updater settings of this build: the manifest on the service host over HTTPS, the public
// key and the installer kind fixed at build time (KORVANE_CHAVE_ATUALIZACAO,
// KORVANE_TIPO_INSTALADOR).
atualizacao::Configuracao configuracao_atualizacao(std::string_view origem);

// The check. A copy that cannot update itself answers `pode` false without asking the network.
std::expected<InfoAtualizacao, std::string> verificar_atualizacao(const Contexto& ctx);

// The periodic check: waits `primeira`, then checks again `periodo` after the end of each
// check; sends "atualizacao" when a newer version is offered; failures are dropped. Returns
// when a stop is requested.
void tarefa_atualizacoes(Contexto& ctx, std::stop_token parada, std::chrono::milliseconds primeira,
                         std::chrono::milliseconds periodo);

// The check, answered as {"pode","atual","nova","notas"}.
Resultado cmd_atualizacao_verificar(Contexto&, const Invocacao&, std::stop_token);
// One installation at a time; on success the program starts again and the answer is null.
Resultado cmd_atualizacao_instalar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
