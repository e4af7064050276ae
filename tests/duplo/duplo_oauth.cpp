// The double's OAuth endpoints, enough for the program's browser sign-in and token refresh:
//
// - POST /oauth/register (JSON): needs "redirect_uris" holding "http://127.0.0.1/callback" and
//   "token_endpoint_auth_method" "none"; answers 201 {"client_id": "cliente-N", ...}.
// - GET /oauth/authorize: checks the client, a loopback redirect "http://127.0.0.1:PORT/callback",
//   response_type "code", a 43-character S256 challenge and a state; then answers as the user
//   would: 302 to the redirect with "code" and "state" when approving, with
//   "error=access_denied" and "state" when refusing. A bad request gets 400 and no redirect.
// - POST /oauth/token (form): "authorization_code" checks client, redirect and that the
//   verifier's S256 matches the challenge (each code works once); "refresh_token" takes a valid
//   refresh token of that client and replaces it (rotation). Both answer {"access_token",
//   "refresh_token", "expires_in", "token_type"}; failures are 400 {"error",
//   "error_description"}. Access tokens are keys of the default account with every scope.
#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "duplo_interno.hpp"

namespace korvane::teste {

namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

// Returns the value of one hex digit in either case, or -1 so that callers can refuse the escape.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes a form field: '+' becomes a space and "%XX" becomes that byte. A '%' not followed by two
// hex digits is kept literally, along with whatever follows it.
std::string decodificar(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            r.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            r.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

// Splits on '&' and skips empty pieces. A piece without '=' gives a name with an empty value. The
// loop runs while inicio <= size so that the piece after the last '&' is read: "a=1&&b" gives
// (a,1) and (b,"").
Pares ler_formulario(std::string_view corpo) {
    Pares pares;
    std::size_t inicio = 0;
    while (inicio <= corpo.size()) {
        std::size_t fim = corpo.find('&', inicio);
        if (fim == std::string_view::npos) fim = corpo.size();
        const std::string_view par = corpo.substr(inicio, fim - inicio);
        inicio = fim + 1;
        if (par.empty()) continue;
        const std::size_t igual = par.find('=');
        pares.emplace_back(decodificar(par.substr(0, igual)),
                           igual == std::string_view::npos ? std::string() : decodificar(par.substr(igual + 1)));
    }
    return pares;
}

// Returns the first value for the name, or empty text when the name is absent. Callers therefore
// cannot tell a missing field from an empty one.
std::string valor(const Pares& pares, std::string_view nome) {
    for (const auto& [k, v] : pares)
        if (k == nome) return v;
    return {};
}

// Builds an OAuth-style failure with "error" and "error_description" and no other members.
Resposta recusa(int status, std::string_view erro, std::string_view descricao) {
    Json corpo = Json::object();
    corpo["error"] = erro;
    corpo["error_description"] = descricao;
    return Resposta{status, escrever(corpo), "application/json", {}};
}

// Encodes the SHA-256 of the verifier as base64url without padding, which is the form the stored
// S256 challenge is compared against. The 32 bytes of the hash encode to 43 characters, the same
// length that autorizar demands of a challenge.
std::string s256(std::string_view verificador) {
    unsigned char resumo[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(resumo, reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size());
    // The size from sodium_base64_ENCODED_LEN includes the terminating NUL that sodium_bin2base64
    // writes, so the buffer converts to std::string directly.
    char texto[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(texto, sizeof texto, resumo, sizeof resumo, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return texto;
}

bool redirecionamento_local(std::string_view uri) {
    constexpr std::string_view INICIO = "http://127.0.0.1:";
    if (!uri.starts_with(INICIO) || !uri.ends_with("/callback")) return false;
    const std::string_view porta = uri.substr(INICIO.size(), uri.size() - INICIO.size() - 9);
    return !porta.empty() && porta.size() <= 5 &&
           std::all_of(porta.begin(), porta.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Searches the registered client ids linearly; ids are only ever appended, by registrar.
bool cliente_conhecido(const EstadoDuplo& e, std::string_view id) {
    return std::find(e.oauth.clientes.begin(), e.oauth.clientes.end(), id) != e.oauth.clientes.end();
}

// Percent-encodes every byte outside letters, digits and "-._~" as uppercase %XX, so a space
// becomes "%20", not '+'. Used for the code and state placed in the redirect's query.
std::string codificar(std::string_view s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string r;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            r.push_back(c);
        } else {
            r.push_back('%');
            r.push_back(HEX[u >> 4]);
            r.push_back(HEX[u & 0x0F]);
        }
    }
    return r;
}

// Both tokens take one number from the counter shared with clients and codes: with the counter at
// 5 they are acesso-5 and renovacao-5, and the counter moves to 6. The access token is stored as
// an API key of the default account, and the refresh token remembers its client for the refresh
// grant. expires_in is a fixed 3600 in the answer only; no expiry is set on the key here.
Resposta emitir_tokens(EstadoDuplo& e, const std::string& client_id) {
    const std::string n = std::to_string(e.oauth.proximo++);
    const std::string acesso = "acesso-" + n;
    const std::string renovacao = "renovacao-" + n;
    ChaveApi chave;
    chave.texto = acesso;
    chave.apelido = e.apelido_padrao;
    chave.nome = "login no site";
    // Called for its effect alone: it creates the default account if missing, so requests made
    // with the new key find it.
    e.conta(chave.apelido);
    e.chaves[acesso] = std::move(chave);
    e.oauth.acessos.push_back(acesso);
    e.oauth.renovacoes[renovacao] = client_id;
    Json corpo = Json::object();
    corpo["access_token"] = acesso;
    corpo["refresh_token"] = renovacao;
    corpo["expires_in"] = 3600;
    corpo["token_type"] = "Bearer";
    return Resposta{200, escrever(corpo), "application/json", {}};
}

Resposta registrar(EstadoDuplo& e, const Pedido& pedido) {
    // Parses without exceptions. Invalid JSON gives a discarded value, which is not an object and
    // so falls into the 400 below.
    const Json corpo = Json::parse(pedido.corpo, nullptr, false);
    if (!corpo.is_object()) return recusa(400, "invalid_client_metadata", "Corpo inválido.");
    const auto uris = corpo.find("redirect_uris");
    const bool uri_ok = uris != corpo.end() && uris->is_array() &&
                        std::find(uris->begin(), uris->end(), Json("http://127.0.0.1/callback")) != uris->end();
    const auto metodo = corpo.find("token_endpoint_auth_method");
    if (!uri_ok || metodo == corpo.end() || *metodo != "none")
        return recusa(400, "invalid_client_metadata", "Cliente público com retorno em 127.0.0.1 apenas.");
    const std::string id = "cliente-" + std::to_string(e.oauth.proximo++);
    e.oauth.clientes.push_back(id);
    Json resposta = corpo;
    resposta["client_id"] = id;
    return Resposta{201, escrever(resposta), "application/json", {}};
}

// Client and redirect are checked first, so a bad one gets a 400 answer instead of a redirect to
// an address that was never accepted. Only after both pass do the remaining errors, or the user's
// refusal, matter.
Resposta autorizar(EstadoDuplo& e, const Pedido& pedido) {
    const Pares& q = pedido.consulta;
    const std::string client_id = valor(q, "client_id");
    const std::string redirect = valor(q, "redirect_uri");
    const std::string estado = valor(q, "state");
    const std::string desafio = valor(q, "code_challenge");
    if (!cliente_conhecido(e, client_id)) return recusa(400, "invalid_client", "Cliente desconhecido.");
    if (!redirecionamento_local(redirect)) return recusa(400, "invalid_request", "Endereço de retorno recusado.");
    // Only the challenge's length is checked; its characters are not. A challenge that is not a
    // valid S256 value simply never matches in the token grant.
    if (valor(q, "response_type") != "code" || valor(q, "code_challenge_method") != "S256" || desafio.size() != 43 ||
        estado.empty())
        return recusa(400, "invalid_request", "Pedido de autorização incompleto.");
    // A valid redirect ends in "/callback" and carries no query, so '?' always starts one.
    std::string destino = redirect + "?";
    // oauth.aprovar decides whether the simulated user approves (code) or refuses (access_denied);
    // either way state is echoed back.
    if (e.oauth.aprovar) {
        const std::string codigo = "codigo-" + std::to_string(e.oauth.proximo++);
        // The code remembers client, redirect and challenge, so that the token grant can check all
        // three.
        e.oauth.codigos[codigo] = EstadoDuplo::CodigoOAuth{client_id, redirect, desafio};
        destino += "code=" + codificar(codigo);
    } else {
        destino += "error=access_denied";
    }
    destino += "&state=" + codificar(estado);
    return Resposta{302, "", "text/plain", {{"Location", destino}}};
}

// Requires a form body; a media type that merely starts with "application/x-www-form-urlencoded",
// such as one with a charset, is accepted.
Resposta token(EstadoDuplo& e, const Pedido& pedido) {
    if (!pedido.tipo_conteudo.starts_with("application/x-www-form-urlencoded"))
        return recusa(400, "invalid_request", "Formulário esperado.");
    const Pares f = ler_formulario(pedido.corpo);
    const std::string tipo = valor(f, "grant_type");
    const std::string client_id = valor(f, "client_id");
    if (tipo == "authorization_code") {
        const auto it = e.oauth.codigos.find(valor(f, "code"));
        if (it == e.oauth.codigos.end()) return recusa(400, "invalid_grant", "Código inválido ou já usado.");
        // The code is copied and erased before any check. A failed exchange also uses it up, so
        // each code works at most once whatever the outcome.
        const EstadoDuplo::CodigoOAuth codigo = it->second;
        e.oauth.codigos.erase(it);
        if (codigo.client_id != client_id || codigo.redirect_uri != valor(f, "redirect_uri"))
            return recusa(400, "invalid_grant", "Código de outro cliente.");
        if (s256(valor(f, "code_verifier")) != codigo.desafio)
            return recusa(400, "invalid_grant", "O verificador não confere.");
        return emitir_tokens(e, client_id);
    }
    if (tipo == "refresh_token") {
        // The refresh token must exist and belong to the client named in the form. It is erased
        // and a new pair is issued. The access key issued with it is left in place.
        const auto it = e.oauth.renovacoes.find(valor(f, "refresh_token"));
        if (it == e.oauth.renovacoes.end() || it->second != client_id)
            return recusa(400, "invalid_grant", "Sessão expirada. Entre de novo.");
        e.oauth.renovacoes.erase(it);
        return emitir_tokens(e, client_id);
    }
    return recusa(400, "unsupported_grant_type", "Tipo de concessão desconhecido.");
}

}  // namespace

// Dispatches on exact path and method. A known path with the wrong method gets the same 404 as an
// unknown path, with a "message" body rather than an OAuth error.
Resposta atender_oauth(EstadoDuplo& estado, const Pedido& pedido) {
    if (pedido.caminho == "/oauth/register" && pedido.metodo == "POST") return registrar(estado, pedido);
    if (pedido.caminho == "/oauth/authorize" && pedido.metodo == "GET") return autorizar(estado, pedido);
    if (pedido.caminho == "/oauth/token" && pedido.metodo == "POST") return token(estado, pedido);
    Json corpo = Json::object();
    corpo["message"] = "Rota não encontrada.";
    return Resposta{404, escrever(corpo), "application/json", {}};
}

}  // namespace korvane::teste
