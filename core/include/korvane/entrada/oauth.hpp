// Browser sign-in, the service side: the sign-in's errors, the scope list, the random texts and
// the PKCE challenge, and the three requests to the OAuth endpoints (client registration, code
// exchange, refresh-token exchange).
//
// Every request blocks the calling thread (run it on a worker) for at most its whole-request
// limit and returns its result or an ErroOAuth; nothing throws out of this module. No request
// carries an Authorization header, and no error text ever holds a token, a code or an address.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvane/registros/json.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

namespace erro_oauth {
// No usable answer: connection, TLS, time limit.
struct Rede {
    std::string descricao;
    bool operator==(const Rede&) const = default;
};
// The service refused; the text is shown as it is.
struct Site {
    std::string texto;
    bool operator==(const Site&) const = default;
};
// The user refused on the site.
struct Negado {
    bool operator==(const Negado&) const = default;
};
struct TempoEsgotado {
    bool operator==(const TempoEsgotado&) const = default;
};
struct Cancelado {
    bool operator==(const Cancelado&) const = default;
};
// A failure of this machine (the loopback listener); the system's own description.
struct Local {
    std::string descricao;
    bool operator==(const Local&) const = default;
};
}  // namespace erro_oauth

struct ErroOAuth {
    using Valor = std::variant<erro_oauth::Rede, erro_oauth::Site, erro_oauth::Negado, erro_oauth::TempoEsgotado,
                               erro_oauth::Cancelado, erro_oauth::Local>;
    Valor valor;

    template <class T>
    bool eh() const { return std::holds_alternative<T>(valor); }
    bool operator==(const ErroOAuth&) const = default;
};

// The text shown to the user.
std::string exibir_erro_oauth(const ErroOAuth& erro);

// Every sign-in and every refresh asks for all of these, in this order.
inline constexpr std::array<std::string_view, 8> ESCOPOS = {
    "favoritos:ler", "favoritos:escrever", "favoritos:excluir", "pacotes:ler",
    "pacotes:escrever", "notas:ler",       "notas:escrever",    "notas:excluir"};
// The scopes joined with one space.
std::string escopos_juntos();

// Whole-request limit of every OAuth request.
inline constexpr std::chrono::seconds LIMITE_OAUTH{20};
// Largest OAuth answer body read; a longer one counts as unreadable (JSON null).
inline constexpr std::size_t LIMITE_CORPO_OAUTH = 1024 * 1024;

// The origin the OAuth endpoints hang from: the API base with every trailing "/api/v1" (and
// "/") removed.
std::string origem_site(std::string_view base_api);

// The message of an OAuth error answer: "error_description", else "message", else "error",
// whichever is first a JSON text; else `reserva`.
std::string mensagem_erro_oauth(const Json& corpo, std::string_view reserva);

// n characters drawn uniformly from A-Z, a-z, 0-9 with the system's secure generator.
std::string texto_aleatorio(std::size_t n);
// PKCE S256: base64url without padding of SHA-256(verificador), 43 characters.
std::string desafio_pkce(std::string_view verificador);

// application/x-www-form-urlencoded pairs, WHATWG form encoding.
std::string corpo_formulario(std::initializer_list<std::pair<std::string_view, std::string_view>> pares);

// The client identifier of a registration answer: a JSON text as it is, a non-negative integer
// in decimal; none for anything else.
std::optional<std::string> ler_client_id(const Json& corpo);

// An answer of the token endpoint: 2xx with a token answer, else Site with the answer's message
// or `reserva`. The body is read as lossy UTF-8 JSON; anything else counts as null.
std::expected<Acesso, ErroOAuth> ler_resposta_token(std::uint16_t status, std::string_view corpo,
                                                    std::string_view reserva);

inline constexpr std::string_view TEXTO_REGISTRO_RECUSADO = "O site recusou o registro do app.";
inline constexpr std::string_view TEXTO_ACESSO_NEGADO = "O site não liberou o acesso. Entre de novo.";

// The OAuth endpoints of one origin. Each request is made with a fresh HTTP client.
class ClienteOAuth {
public:
    explicit ClienteOAuth(std::string origem, std::chrono::milliseconds limite = LIMITE_OAUTH)
        : origem_(std::move(origem)), limite_(limite) {}

    const std::string& origem() const { return origem_; }

    // POST /oauth/register: the new client identifier.
    std::expected<std::string, ErroOAuth> registrar() const;
    // The authorization page's address with its seven query pairs.
    std::string endereco_autorizacao(std::string_view client_id, std::string_view redirecionamento,
                                     std::string_view estado, std::string_view desafio) const;
    // POST /oauth/token with the authorization code.
    std::expected<Acesso, ErroOAuth> trocar_codigo(std::string_view client_id, std::string_view redirecionamento,
                                                   std::string_view codigo, std::string_view verificador) const;
    // POST /oauth/token with the refresh token. The service spends that token as it answers,
    // so once the request itself has begun to leave, a stop of the calling task no longer cuts
    // it: the answer, with the new refresh token, still arrives within the time limit. A stop
    // that comes earlier (during the lookup, the connection, a proxy's tunnel or the TLS
    // handshake) ends it at once and keeps it from being sent.
    std::expected<Acesso, ErroOAuth> renovar(const Sessao& sessao) const;

    struct Resposta {
        std::uint16_t status = 0;
        std::string corpo;
        bool corpo_lido = true;  // false when the body could not be read whole
    };
    // One POST to origin + rota; `concluir_depois_de_enviado` as in http::Pedido.
    std::expected<Resposta, ErroOAuth> postar(std::string_view rota, std::string_view tipo, std::string_view corpo,
                                              bool concluir_depois_de_enviado = false) const;

private:
    std::string origem_;
    std::chrono::milliseconds limite_;
};

}  // namespace korvane
