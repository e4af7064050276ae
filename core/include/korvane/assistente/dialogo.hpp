// One action run as one step of the dialogue with the user: a list, a question, a choice, one
// note, or a write that waits for confirmation. Nothing here writes to the service; the only
// state a step changes is the connection's kept folder list, which some kinds read anew.
//
// Runs in the task of the command that called it, which holds the connection exclusively for
// the whole step; service calls are made one after the other and block the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvane/assistente/assistente.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

// Page sizes and page caps of the step's reads.
inline constexpr std::uint32_t PAGINA_BUSCA = 50;         // a bookmark search, a note list or search
inline constexpr std::uint32_t PAGINA_CANDIDATOS = 20;    // the bookmark or note to act on
inline constexpr std::uint32_t PAGINAS_LISTAGEM = 5;      // a full bookmark listing, pages of 100
// Largest note that the local model is asked to rewrite, in characters.
inline constexpr std::size_t LIMITE_NOTA_PARA_IA = 3'000;

// Runs one action. `texto_copiado` (the clipboard text) is used only by a save without a link.
ResultadoAssistente<Passo> executar_acao(std::optional<std::string> texto_copiado, const ContextoConexao& conexao,
                                         const Acao& acao);

// One note action (show, append, edit, rename, delete) on a settled note: the single hit of a
// search or the one the user picked. An edit tries the fixed rules before the local model.
ResultadoAssistente<Passo> agir_na_nota(const ContextoConexao& conexao, const Acao& acao, NotaResumo nota);

}  // namespace korvane
