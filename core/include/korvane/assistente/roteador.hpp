// The fixed rules that turn a typed request into an action without the local model, and the
// checks that the model's action must pass against the text the person typed.
//
// Pure functions of their arguments: thread-safe, no state but one compiled expression shared
// read-only, no failure. Work is linear in the length of the text, pasted texts included.
#pragma once

#include <optional>
#include <string_view>

#include "korvane/registros/registros.hpp"

namespace korvane {

// The action that the fixed rules make of a typed request: a lone web address (save it), a
// list phrase ("meus favoritos", "pastas", "notas", ...) or a short plain search. Nothing when
// the rules settle nothing: the request needs the local model.
std::optional<Acao> rotear_pedido(std::string_view texto);

// Whether a text asks for many items at once ("apaga todos os links", "minhas notas").
bool detectar_exclusao_em_massa(std::string_view texto);

// The model's action checked against the typed request: a "link" without a full stop is a
// bookmark's name, deletions are of one item at a time, an append without a note creates one, a
// link that the person did not type is dropped, and a save without a link that reads as a search
// becomes a search.
Acao corrigir_acao(std::string_view texto, Acao acao);

}  // namespace korvane
