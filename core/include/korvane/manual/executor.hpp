// The manual-view executor: checks one operation, reads from the service what the checks need,
// and answers either a refusal in words or the write to confirm. It never writes itself; the
// write waits for `confirmar`. The one exception: a notes folder whose name the write could not
// carry as a name (only digits, or "sem-pasta") is created at once.
//
// Runs in the task of the `manual` command, which holds the connection for the whole call;
// service calls block the calling thread. Refusals are answers (a Mensagem); only a failed
// service read (or the feature probe) and a note changed meanwhile are errors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/assistente/assistente.hpp"
#include "korvane/manual/operacao.hpp"

namespace korvane {

// Limits of the texts an operation carries to its write (characters).
inline constexpr std::size_t LIMITE_NOME_PASTA = 100;
inline constexpr std::size_t LIMITE_TITULO = 255;
inline constexpr std::size_t LIMITE_TEXTO_NOTA = 100'000;

// `texto_copiado`: the clipboard text, read by the command only for an adicionar_link without
// an address; nothing else uses it.
ResultadoAssistente<Passo> executar_manual(const ContextoConexao& conexao, Manual op,
                                           std::optional<std::string> texto_copiado);

// A refusal: the step Mensagem with the given text.
Passo saida_mensagem(std::string_view texto);
// An action of the given kind with every text empty and no order.
Acao nova_acao(TipoAcao tipo);

}  // namespace korvane
