// The chat client of the local model server over the shared HTTP transport: building it, the
// chat request, the readiness probe and the texts of the engine's errors.
#include <string>
#include <utility>

#include "korvane/http/transporte.hpp"
#include "korvane/modelo/motor.hpp"

namespace korvane {

namespace {

using erro_ia::Formato;
using erro_ia::Http;

// Bodies larger than this are not the answer of a chat request of this program.
constexpr std::size_t LIMITE_RESPOSTA = 16 * 1024 * 1024;

// A header value must not end the line it stands on.
bool tem_quebra(std::string_view texto) { return texto.find_first_of("\r\n") != std::string_view::npos; }

// What every request of the client shares: its time limit, no User-Agent, and the loopback
// server reached directly (a proxy from the environment never sees the key). Copies of a
// client share four pooled handles.
http::Configuracao configuracao(std::chrono::milliseconds limite) {
    http::Configuracao c;
    // Clearing the agent string is how the User-Agent header is left out.
    c.agente.clear();
    c.proxy = http::Proxy::nunca;
    c.limite = limite;
    c.guardados = 4;
    return c;
}

std::unexpected<ErroIa> falha_http(std::string descricao) {
    // Every transport-level failure is wrapped in the `Http` alternative with a free-text
    // description.
    return std::unexpected(ErroIa{Http{std::move(descricao)}});
}

}  // namespace

std::string mostrar_erro_ia(const ErroIa& erro) {
    // One overload per `ErroIa` alternative; `std::visit` fails to compile if an alternative lacks
    // one.
    struct Mostrar {
        std::string operator()(const erro_ia::SemServidor& e) const { return "não achei o llama-server em " + e.caminho; }
        std::string operator()(const erro_ia::SemModelo& e) const { return "não achei o modelo em " + e.caminho; }
        std::string operator()(const erro_ia::NaoIniciou& e) const { return "o motor da IA não iniciou: " + e.texto; }
        std::string operator()(const erro_ia::Http& e) const { return "falha ao falar com o motor da IA: " + e.descricao; }
        std::string operator()(const erro_ia::Formato& e) const { return "a IA respondeu fora do formato: " + e.texto; }
    };
    return std::visit(Mostrar{}, erro.valor);
}

ClienteIa criar_cliente_ia(std::string base, std::optional<std::string> chave, std::chrono::milliseconds limite) {
    // The schema is parsed once, on the first call, and every client then shares the same
    // immutable copy.
    static const std::shared_ptr<const Json> esquema = [] {
        auto valor = analisar_json(ESQUEMA_ACAO);
        if (!valor) std::abort();  // a constant text: cannot happen
        return std::make_shared<const Json>(std::move(*valor));
    }();
    while (base.ends_with('/')) base.pop_back();
    ClienteIa cliente;
    cliente.base_ = std::move(base);
    cliente.chave_ = std::move(chave);
    cliente.esquema_ = esquema;
    // Each created client gets its own transport, which its copies then share through the shared
    // pointer.
    cliente.http_ = std::make_shared<http::Transporte>(configuracao(limite));
    return cliente;
}

std::expected<std::string, ErroIa> chat(const ClienteIa& cliente, Json corpo) try {
    if (!cliente.http_) return falha_http("cliente http");
    const std::string url = cliente.base_ + "/v1/chat/completions";
    const std::string envio = escrever_valor_json(corpo);
    // The body is already serialized, so the JSON tree is released before the transfer starts.
    corpo = Json();

    http::Transferencia transferencia(*cliente.http_);
    if (!transferencia.pronta()) return falha_http("cliente http");
    http::Cabecalhos cabecalhos;
    bool ok = cabecalhos.acrescentar("Content-Type: application/json");
    if (cliente.chave_) {
        // A key with CR or LF is refused before any header is built.
        if (tem_quebra(*cliente.chave_)) return falha_http("a chave do motor tem uma quebra de linha");
        // The `&&` skips this append if the Content-Type append already failed.
        ok = ok && cabecalhos.acrescentar("Authorization: Bearer " + *cliente.chave_);
    }
    if (!ok) return falha_http("cliente http");

    http::Coleta coleta(LIMITE_RESPOSTA);
    const http::Resultado resultado =
        transferencia.executar(http::Pedido{.url = url, .metodo = "POST", .corpo = envio, .cabecalhos = &cabecalhos},
                               coleta);
    if (!resultado.montado) return falha_http("cliente http");
    if (!resultado.ok()) {
        // When the body passes `LIMITE_RESPOSTA`, the collector's flag tells this case apart from
        // other transfer failures.
        if (coleta.excedido) return falha_http("resposta grande demais");
        return falha_http(std::string(resultado.erro));
    }
    const long status = resultado.status;
    // Only 400 to 599 is rejected here. Other statuses go on to JSON parsing.
    if (status >= 400 && status <= 599) return falha_http("status " + std::to_string(status) + " em " + url);

    auto valor = analisar_json(coleta.texto);
    if (!valor) return falha_http("a resposta não é JSON: " + valor.error());

    const Json* conteudo = &*valor;
    // Each step returns null when the node is null, the wrong kind, or lacks the key or index, so
    // one failure propagates through the nested calls.
    auto descer = [&](const Json* no, auto chave) -> const Json* {
        if (!no) return nullptr;
        if constexpr (std::is_integral_v<decltype(chave)>) {
            if (!no->is_array() || no->size() <= static_cast<std::size_t>(chave)) return nullptr;
            return &(*no)[static_cast<std::size_t>(chave)];
        } else {
            if (!no->is_object()) return nullptr;
            const auto it = no->find(chave);
            return it == no->end() ? nullptr : &*it;
        }
    };
    // The walk is choices[0].message.content. For example,
    // {"choices":[{"message":{"content":"oi"}}]} yields "oi".
    conteudo = descer(descer(descer(descer(conteudo, "choices"), 0), "message"), "content");
    // A missing or non-string content reports the whole parsed response, re-serialized, as a
    // format error.
    if (!conteudo || !conteudo->is_string()) return std::unexpected(ErroIa{Formato{escrever_valor_json(*valor)}});
    return conteudo->get<std::string>();
} catch (const std::exception&) {
    // Any `std::exception` thrown inside the request becomes a generic `Http` error, not an
    // escaping exception.
    return falha_http("falha interna do cliente http");
}

std::expected<std::string, std::string> completar_chat(const ClienteIa& cliente, const Json& corpo) {
    // `chat` takes the body by value, so the caller's `corpo` is copied here and left intact.
    auto resposta = chat(cliente, corpo);
    if (!resposta) return std::unexpected(mostrar_erro_ia(resposta.error()));
    return std::move(*resposta);
}

bool pronto(const ClienteIa& cliente) try {
    if (!cliente.http_) return false;
    http::Transferencia transferencia(*cliente.http_);
    if (!transferencia.pronta()) return false;
    http::Cabecalhos cabecalhos;
    if (cliente.chave_) {
        if (tem_quebra(*cliente.chave_)) return false;
        // The probe sends only the Authorization header, with no body or Content-Type. The key
        // rules match `chat`, but failures return false.
        if (!cabecalhos.acrescentar("Authorization: Bearer " + *cliente.chave_)) return false;
    }
    http::Descarte descarte;
    const http::Resultado resultado =
        transferencia.executar(http::Pedido{.url = cliente.base_ + "/health", .cabecalhos = &cabecalhos}, descarte);
    // The body is discarded, and readiness means a completed transfer with a 2xx status. 3xx and
    // 4xx count as not ready.
    return resultado.ok() && resultado.status >= 200 && resultado.status <= 299;
} catch (const std::exception&) {
    return false;
}

}  // namespace korvane
