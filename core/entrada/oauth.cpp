// The sign-in's errors, random texts and PKCE challenge, and the OAuth endpoint requests over
// the shared HTTP transport.
#include "korvane/entrada/oauth.hpp"

#include <mutex>

#include <sodium.h>

#include "korvane/http/transporte.hpp"
#include "korvane/servico/api.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// There are 62 characters, all letters and digits, which are safe unescaped in URLs and form
// bodies.
constexpr std::string_view ALFABETO = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void iniciar_sodium() {
    // call_once keeps concurrent first callers from running sodium_init at the same time.
    static std::once_flag uma_vez;
    // A failed start leaves libsodium on the system's own random source, which is enough.
    std::call_once(uma_vez, [] {
        if (sodium_init() < 0) return;
    });
}

// A body that is not JSON becomes a null Json. Callers then fail their is_object checks and fall
// back to their default texts.
Json json_ou_nulo(std::string_view corpo) {
    auto valor = analisar_json(cortar(corpo, corpo.size()));
    if (!valor) return Json();
    return std::move(*valor);
}

ErroOAuth site(std::string texto) { return ErroOAuth{erro_oauth::Site{std::move(texto)}}; }
ErroOAuth rede(std::string texto) { return ErroOAuth{erro_oauth::Rede{std::move(texto)}}; }

}  // namespace

std::string exibir_erro_oauth(const ErroOAuth& erro) {
    // std::visit requires one overload per alternative of the error variant, so adding an
    // alternative without a case here fails to compile.
    struct Exibir {
        std::string operator()(const erro_oauth::Rede& e) const { return "sem conexão com o site: " + e.descricao; }
        std::string operator()(const erro_oauth::Site& e) const { return e.texto; }
        std::string operator()(const erro_oauth::Negado&) const {
            return "Você não autorizou o Korvane Desktop no site.";
        }
        std::string operator()(const erro_oauth::TempoEsgotado&) const {
            return "O tempo para autorizar acabou. Tente de novo.";
        }
        std::string operator()(const erro_oauth::Cancelado&) const { return "Cancelado."; }
        std::string operator()(const erro_oauth::Local& e) const { return "erro local: " + e.descricao; }
    };
    return std::visit(Exibir{}, erro.valor);
}

// The scopes are joined with single spaces in ESCOPOS order, with no leading or trailing blank.
std::string escopos_juntos() {
    std::string texto;
    for (const auto escopo : ESCOPOS) {
        if (!texto.empty()) texto.push_back(' ');
        texto += escopo;
    }
    return texto;
}

// Repeated suffixes are stripped in any mix, so "base/api/v1/" and "base//" both reduce to "base".
std::string origem_site(std::string_view base_api) {
    for (;;) {
        if (base_api.ends_with("/api/v1")) {
            base_api.remove_suffix(7);
        } else if (base_api.ends_with('/')) {
            base_api.remove_suffix(1);
        } else {
            break;
        }
    }
    return std::string(base_api);
}

std::string mensagem_erro_oauth(const Json& corpo, std::string_view reserva) {
    if (corpo.is_object()) {
        // The first of these members that holds a string wins, in this order; members of other
        // types are skipped.
        for (const char* nome : {"error_description", "message", "error"}) {
            const auto it = corpo.find(nome);
            if (it != corpo.end() && it->is_string()) return texto_de_fora(it->get_ref<const std::string&>());
        }
    }
    return std::string(reserva);
}

// Each character is drawn on its own with randombytes_uniform over the 62-symbol alphabet; n of
// zero gives an empty text.
std::string texto_aleatorio(std::size_t n) {
    iniciar_sodium();
    std::string texto(n, '\0');
    for (char& c : texto)
        c = ALFABETO[randombytes_uniform(static_cast<std::uint32_t>(ALFABETO.size()))];  // no modulo bias
    return texto;
}

std::string desafio_pkce(std::string_view verificador) {
    iniciar_sodium();
    // The challenge is the base64url of the verifier's SHA-256, which is the form that
    // code_challenge_method S256 names in endereco_autorizacao.
    unsigned char resumo[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(resumo, reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size());
    // The 32-byte digest encodes to 43 characters without padding. The buffer holds those 43 plus
    // the terminating NUL written by sodium_bin2base64.
    char texto[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(texto, sizeof texto, resumo, sizeof resumo, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return std::string(texto);
}

std::string corpo_formulario(std::initializer_list<std::pair<std::string_view, std::string_view>> pares) {
    std::string corpo;
    // Pairs are emitted in the given order, with both key and value encoded; an empty list yields
    // an empty string.
    for (const auto& [chave, valor] : pares) {
        if (!corpo.empty()) corpo.push_back('&');
        codificar_formulario(corpo, chave);
        corpo.push_back('=');
        codificar_formulario(corpo, valor);
    }
    return corpo;
}

std::optional<std::string> ler_client_id(const Json& corpo) {
    if (!corpo.is_object()) return std::nullopt;
    const auto it = corpo.find("client_id");
    if (it == corpo.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // The number checks run in this order: an unsigned value is taken first, then a non-negative
    // signed one. For example 42 gives "42", while a negative number, or any type other than a
    // string or number, gives none.
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return std::to_string(it->get<std::int64_t>());
    return std::nullopt;
}

std::expected<Acesso, ErroOAuth> ler_resposta_token(std::uint16_t status, std::string_view corpo,
                                                    std::string_view reserva) {
    const Json valor = json_ou_nulo(corpo);
    // A 2xx status whose body is not a readable access is still reported as a site error, built
    // from the body or from the fallback text.
    if (status >= 200 && status <= 299) {
        auto acesso = ler_acesso(valor);
        if (acesso) return std::move(*acesso);
    }
    return std::unexpected(site(mensagem_erro_oauth(valor, reserva)));
}

std::expected<ClienteOAuth::Resposta, ErroOAuth> ClienteOAuth::postar(std::string_view rota, std::string_view tipo,
                                                                      std::string_view corpo,
                                                                      bool concluir_depois_de_enviado) const try {
    // Codes and refresh tokens travel in the body: a proxy from the environment is used only
    // under TLS, where it cannot read them (the transport's default).
    http::Configuracao configuracao;
    // A new transport and transfer are built on each call, so no connection state carries over
    // between requests.
    configuracao.limite = limite_;
    http::Transporte transporte(std::move(configuracao));
    http::Transferencia transferencia(transporte);
    if (!transferencia.pronta()) return std::unexpected(rede("cliente http"));
    http::Cabecalhos cabecalhos;
    if (!cabecalhos.acrescentar("Content-Type: " + std::string(tipo))) return std::unexpected(rede("cliente http"));

    http::Coleta coleta(LIMITE_CORPO_OAUTH);
    const http::Resultado resultado = transferencia.executar(
        http::Pedido{.url = origem_ + std::string(rota),
                     .metodo = "POST",
                     .corpo = corpo,
                     .cabecalhos = &cabecalhos,
                     .concluir_depois_de_enviado = concluir_depois_de_enviado},
        coleta);
    if (!resultado.montado) return std::unexpected(rede("cliente http"));
    const long status = resultado.status;
    // A failed transfer is tolerated only when the body exceeded LIMITE_CORPO_OAUTH after a status
    // arrived. That response is still returned, with its body cleared and corpo_lido false.
    if (!resultado.ok() && !(coleta.excedido && status > 0)) return std::unexpected(rede(std::string(resultado.erro)));
    // The range check keeps the cast to a 16-bit status from wrapping.
    if (status <= 0 || status > 65535) return std::unexpected(rede("status http inválido"));
    Resposta resposta{static_cast<std::uint16_t>(status), std::move(coleta.texto), !coleta.excedido};
    if (!resposta.corpo_lido) resposta.corpo.clear();
    return resposta;
} catch (const std::exception&) {
    return std::unexpected(rede("falha interna do cliente http"));
}

std::expected<std::string, ErroOAuth> ClienteOAuth::registrar() const {
    std::string corpo;
    {
        // The object is closed before the body is sent.
        EscritaObjeto o(corpo);
        escrever_texto_json(o.membro("client_name"), "Korvane Desktop");
        o.membro("redirect_uris") += R"(["http://127.0.0.1/callback"])";
        o.membro("grant_types") += R"(["authorization_code","refresh_token"])";
        o.membro("response_types") += R"(["code"])";
        escrever_texto_json(o.membro("token_endpoint_auth_method"), "none");
        o.fechar();
    }
    auto resposta = postar("/oauth/register", "application/json", corpo);
    if (!resposta) return std::unexpected(std::move(resposta.error()));
    const Json valor = json_ou_nulo(resposta->corpo);
    auto id = ler_client_id(valor);
    // Success needs both a 2xx status and a client_id; a 2xx status without one falls through to
    // the refusal message.
    if (resposta->status >= 200 && resposta->status <= 299 && id) return std::move(*id);
    return std::unexpected(site(mensagem_erro_oauth(valor, TEXTO_REGISTRO_RECUSADO)));
}

std::string ClienteOAuth::endereco_autorizacao(std::string_view client_id, std::string_view redirecionamento,
                                               std::string_view estado, std::string_view desafio) const {
    const std::string escopos = escopos_juntos();
    std::string url = origem_ + "/oauth/authorize?";
    // The query uses the same encoding as form bodies, and the pairs appear in this order.
    url += corpo_formulario({{"response_type", "code"},
                             {"client_id", client_id},
                             {"redirect_uri", redirecionamento},
                             {"scope", escopos},
                             {"state", estado},
                             {"code_challenge", desafio},
                             {"code_challenge_method", "S256"}});
    return url;
}

std::expected<Acesso, ErroOAuth> ClienteOAuth::trocar_codigo(std::string_view client_id,
                                                             std::string_view redirecionamento,
                                                             std::string_view codigo,
                                                             std::string_view verificador) const {
    const std::string corpo = corpo_formulario({{"grant_type", "authorization_code"},
                                                {"client_id", client_id},
                                                {"redirect_uri", redirecionamento},
                                                {"code", codigo},
                                                {"code_verifier", verificador}});
    // The exchange uses postar's default for concluir_depois_de_enviado; renovar passes true.
    auto resposta = postar("/oauth/token", "application/x-www-form-urlencoded", corpo);
    if (!resposta) return std::unexpected(std::move(resposta.error()));
    return ler_resposta_token(resposta->status, resposta->corpo, TEXTO_ACESSO_NEGADO);
}

std::expected<Acesso, ErroOAuth> ClienteOAuth::renovar(const Sessao& sessao) const {
    const std::string escopos = escopos_juntos();
    // The refresh asks again for the full ESCOPOS list.
    const std::string corpo = corpo_formulario({{"grant_type", "refresh_token"},
                                                {"client_id", sessao.client_id},
                                                {"refresh_token", sessao.refresh_token},
                                                {"scope", escopos}});
    auto resposta = postar("/oauth/token", "application/x-www-form-urlencoded", corpo, true);
    if (!resposta) return std::unexpected(std::move(resposta.error()));
    return ler_resposta_token(resposta->status, resposta->corpo, TEXTO_ACESSO_NEGADO);
}

}  // namespace korvane
