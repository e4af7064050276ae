// The local AI engine as the rest of the program sees it: the chat client that a running engine
// lends to the assistant, and the few calls made through it.
//
// This edition ships without the local model. No engine is ever started, so no ClienteIa is ever
// made and a connection never carries one; the engine start of the command layer fails at once
// with TEXTO_SEM_IA. An edition with the model puts its engine and chat client behind these same
// declarations (core/modelo/), and nothing above them changes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/registros/json.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

inline constexpr std::string_view TEXTO_SEM_IA =
    "Esta versão do Korvane não tem IA. Use o modo manual, ou instale a versão com IA.";

// Whether this build carries the local model engine.
inline constexpr bool TEM_MOTOR_IA = false;

// The chat client of a running local model server; copies talk to the same server.
struct ClienteIa {};

// A running engine: its server process and the chat client made for it.
struct MotorIa {
    ClienteIa cliente;
};

// Starts the engine. This edition: fails at once with TEXTO_SEM_IA, starting nothing.
std::expected<MotorIa, std::string> iniciar_motor_ia();

// Ends a running engine's server and waits for it; never fails.
void parar_motor_ia(MotorIa motor);

// One chat request: the answer text, or the display text of the model's error.
std::expected<std::string, std::string> completar_chat(const ClienteIa& cliente, const Json& corpo);

// The model's reading of a typed request as an action, given the names of the account's
// bookmark folders: the action, or the display text of the model's error.
std::expected<Acao, std::string> interpretar_pedido(const ClienteIa& cliente, std::string_view texto,
                                                    const std::vector<std::string>& pastas);

}  // namespace korvane
