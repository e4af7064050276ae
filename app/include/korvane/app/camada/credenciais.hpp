// The stored login: the entries "chave-api" (the API key as text) and "sessao-site" (the site
// session as compact JSON) of the credential store. Nothing else of the program keeps
// credentials, and nothing writes them anywhere else.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include <korvane/registros/registros.hpp>

#include "korvane/app/portas.hpp"

namespace korvane::app {

inline constexpr std::string_view ENTRADA_CHAVE = "chave-api";
inline constexpr std::string_view ENTRADA_SESSAO = "sessao-site";

// Writes the entry. Errors: "cofre do sistema indisponível: " or "não consegui guardar o
// acesso no cofre do sistema: ", followed by the store's description.
std::expected<void, std::string> gravar_cofre(Cofre& cofre, std::string_view entrada, std::string_view valor);
// The stored text; none when missing, empty or unreadable (no error ever reaches the caller).
std::optional<std::string> ler_cofre(Cofre& cofre, std::string_view entrada);
// Deletes the entry; a missing entry is no error. The error is the store's own description of
// the failure, for callers that must not pretend the entry is gone.
std::expected<void, std::string> apagar_cofre(Cofre& cofre, std::string_view entrada);
// The stored site session; none when missing or not a session.
std::optional<Sessao> ler_sessao_site(Cofre& cofre);
// Writes the session, then deletes "chave-api" (its outcome ignored). On a failed write
// "chave-api" stays as it was.
std::expected<void, std::string> gravar_sessao_site(Cofre& cofre, const Sessao& sessao);

// The lock file of the stored session's refresh, in the session folder (Caminhos).
inline constexpr std::string_view ARQUIVO_TRAVA_RENOVACAO = "com.korvaneapp.desktop.renovacao";
// How long a start waits for another instance's refresh: that refresh's own limit, and time
// for its store write.
inline constexpr std::chrono::seconds ESPERA_TRAVA_RENOVACAO{25};

// One refresh of the stored session at a time, across every instance of the user's program: the
// service spends a refresh token when it answers, so an instance that ends during its refresh
// holds this until the new session is stored, and a start reads the stored session only once it
// holds it. An exclusive flock on ARQUIVO_TRAVA_RENOVACAO, let go when the object ends (or its
// process does); threads of one process exclude each other too.
class TravaRenovacao {
public:
    // Waits for the lock at most `espera`, giving way to `parada`. Without it (the wait ran out,
    // the stop came, no session folder) the object holds nothing and the caller goes on.
    static TravaRenovacao tomar(Caminhos& caminhos, std::stop_token parada,
                                std::chrono::milliseconds espera = ESPERA_TRAVA_RENOVACAO);
    TravaRenovacao() = default;
    TravaRenovacao(TravaRenovacao&& outra) noexcept : fd_(std::exchange(outra.fd_, -1)) {}
    TravaRenovacao& operator=(TravaRenovacao&& outra) noexcept;
    TravaRenovacao(const TravaRenovacao&) = delete;
    TravaRenovacao& operator=(const TravaRenovacao&) = delete;
    ~TravaRenovacao() { soltar(); }

    bool tomada() const { return fd_ >= 0; }
    void soltar();

private:
    int fd_ = -1;
};

}  // namespace korvane::app
