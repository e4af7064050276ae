// The local AI engine as the command layer runs it: the start that the commands await when a
// request needs the model, the idle watchdog, the task started at every window show, and the
// stop before the program ends; and the page's two quick commands about it (`precisa_ia`,
// `definir_modo`).
//
// This edition has no local model: unless a test gave the command layer an engine start of its
// own, the start fails at once with TEXTO_SEM_IA, before any lock, status change or file look-up,
// so the engine slot stays empty and the status `desligada`. The watchdog and the stop still run
// and find nothing.
//
// Every function here but the two commands runs on a worker thread and never holds `motor_ia`
// and `conexao` together.
#pragma once

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

// The watchdog looks every PERIODO_VIGIA and stops an engine unused for more than LIMITE_OCIOSO.
inline constexpr std::chrono::seconds PERIODO_VIGIA{30};
inline constexpr std::chrono::seconds LIMITE_OCIOSO{600};

// Makes sure the engine runs and the connection holds a copy of its chat client: a copy of the
// client, or the text to show.
std::expected<ClienteIa, std::string> garantir_ia(Contexto& ctx, std::stop_token parada);

// The warm-up: when the connection holds the model's client, one action request for the text
// "oi" with the account's folder names, its outcome dropped. The connection lock is held only
// to copy the client and the names.
void aquecer_ia(Contexto& ctx, std::stop_token parada);

// One pass of the watchdog at `agora`: when more than LIMITE_OCIOSO passed since the last use,
// takes the engine out of its slot, removes the connection's copy of its client, stops it and
// sets the status `desligada`. True when an engine was stopped.
bool verificar_ociosidade(Estado& estado, Eventos& eventos, Relogio::time_point agora, std::stop_token parada);
// The watchdog: a pass every PERIODO_VIGIA until `parada`.
void vigiar_ociosidade(Contexto& ctx, std::stop_token parada);

// The task of a window show. This edition starts nothing: it reads the account and the mode
// flag, each under its own lock, and ends.
void tarefa_ia_ao_abrir(Contexto& ctx);

// Before the program ends: takes the engine out of its slot and stops it, if there was one.
void parar_ia(Contexto& ctx, std::stop_token parada);

// Quick: whether a typed request needs the model ("true") or the rules settle it ("false").
Resultado cmd_precisa_ia(Contexto&, const Invocacao&, std::stop_token);
// Quick: the page announced its mode (AI or manual); the window-show task reads that it did.
Resultado cmd_definir_modo(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
