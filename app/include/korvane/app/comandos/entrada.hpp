// Signing in on the service's site: the sign-in command and its cancellation, the sign-in's
// flow, the session client of a site sign-in and its token refresh. Everything here but the
// cancellation (a quick command) runs on workers.
//
// A session client keeps its site session (client identifier and refresh token) in a shared
// cell. A refresh stores the new session only while the connection that the client was made for
// is still the connected one (or, before it is installed, while no other account was connected
// since the client was made): a refresh that finishes after a sign-out, a key or another sign-in
// never overwrites what those left in the credential store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include <korvane/registros/registros.hpp>
#include <korvane/servico/api.hpp>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

inline constexpr std::string_view TEXTO_ENTRADA_EM_CURSO =
    "Já estou esperando o site. Termine no navegador ou cancele.";
inline constexpr std::string_view TEXTO_API_RECUSA_SESSAO =
    "O login no site deu certo, mas a API do Korvane ainda não aceita entrar assim. Use uma chave de API por "
    "enquanto.";

// The site session of one session client and the connection generation it belongs to.
struct CelulaSessao {
    CelulaSessao(Sessao s, std::uint64_t g) : sessao(std::move(s)), geracao(g) {}
    // Held for the length of a refresh (network request and storing included).
    std::mutex trava;
    Sessao sessao;
    // The generation of the connection this client was installed as; before that, the
    // generation read when the client was made.
    std::atomic<std::uint64_t> geracao;
};

// A client for the access token whose rejected requests refresh through the cell's session.
ClienteApi criar_cliente_sessao(Contexto& ctx, const std::shared_ptr<CelulaSessao>& celula, std::string token);

// One refresh: the new access token; nothing when the service refused; the network error when
// it could not be reached. New tokens that cannot be stored are still used for this run (the
// old refresh token is spent by then).
Renovacao renovar_sessao(Contexto& ctx, CelulaSessao& celula);

// The installer hook for ativar_conexao that ties the cell to the connection installed.
std::function<void(std::uint64_t)> vincular(const std::shared_ptr<CelulaSessao>& celula);

// The whole browser sign-in; the error is the text the page shows.
std::expected<void, std::string> autorizar_no_site(Contexto& ctx, std::stop_token parada);

// The sign-in command: one at a time; on success the window shows and the account summary is
// the answer.
Resultado cmd_entrar_site(Contexto&, const Invocacao&, std::stop_token);
// Quick: wakes every sign-in waiting for the browser, which then ends as cancelled.
Resultado cmd_cancelar_entrada(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
