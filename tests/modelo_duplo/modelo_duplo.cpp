// The stand-in model server.
#include "modelo_duplo.hpp"

#include <deque>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "servidor_local.hpp"

namespace korvane::teste {

namespace {

using Json = nlohmann::ordered_json;

// The user message and the schema name of a chat request, when it has them.
void ler_pedido(const std::string& corpo, std::string& usuario, std::string& esquema) {
    // Parsing with exceptions off turns a malformed body into a discarded value, which is not an
    // object, so both outputs stay empty. Such a request then matches only rules whose conditions
    // an empty user message and an empty schema name satisfy.
    const Json valor = Json::parse(corpo, nullptr, false);
    if (!valor.is_object()) return;
    if (auto m = valor.find("messages"); m != valor.end() && m->is_array()) {
        for (const auto& item : *m) {
            // Each user message overwrites the one before it, so rules are matched against the
            // last user message in the array.
            if (item.is_object() && item.value("role", "") == "user" && item.contains("content") &&
                item["content"].is_string())
                usuario = item["content"].get<std::string>();
        }
    }
    if (auto f = valor.find("response_format"); f != valor.end() && f->is_object()) {
        if (auto j = f->find("json_schema"); j != f->end() && j->is_object() && j->contains("name") &&
                                              (*j)["name"].is_string())
            esquema = (*j)["name"].get<std::string>();
    }
}

}  // namespace

// The server plus the state a test steers. Handlers run on server threads while the test calls the
// public methods, so `trava` guards the queue, the rules, the health status and the record of
// requests.
struct DuploModelo::Implementacao {
    ServidorLocal<> local{"o duplo do modelo"};
    std::optional<std::string> chave;

    mutable std::mutex trava;
    std::deque<RespostaModelo> fila;
    std::vector<RespostaModelo> regras;
    int saude = 200;
    std::vector<RequisicaoModelo> recebidas;

    // Waits end early when the double stops.
    bool esperar(std::chrono::milliseconds tempo) { return local.esperar(tempo); }

    // Every check and the choice of answer happen under the lock. The delays come after it is
    // released, so a slow answer does not hold up other requests or the test's calls.
    void atender(const httplib::Request& req, httplib::Response& res) {
        RequisicaoModelo r{req.method, req.path, std::nullopt, req.get_header_value("Content-Type"), req.body};
        if (req.has_header("Authorization")) r.autorizacao = req.get_header_value("Authorization");
        RespostaModelo resposta;
        {
            std::lock_guard lock(trava);
            recebidas.push_back(r);
            // A missing header leaves `autorizacao` empty, which never equals the expected string,
            // so it gets 401. The request is already recorded at this point.
            if (chave && r.autorizacao != "Bearer " + *chave) {
                res.status = 401;
                res.set_content(R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                                "application/json");
                return;
            }
            // This comes after the key check, so with a key set an unauthenticated health check
            // also gets 401.
            if (req.method == "GET" && req.path == "/health") {
                res.status = saude;
                res.set_content(saude == 200 ? R"({"status":"ok"})" : R"({"error":"loading"})", "application/json");
                return;
            }
            if (req.method != "POST" || req.path != "/v1/chat/completions") {
                res.status = 404;
                res.set_content(R"({"error":"not found"})", "application/json");
                return;
            }
            // Queued answers come before rules. Each chat request takes one, whatever it contains,
            // and the queued answer's `contem` and `esquema` are never looked at.
            if (!fila.empty()) {
                resposta = std::move(fila.front());
                fila.pop_front();
            } else {
                std::string usuario, esquema;
                ler_pedido(req.body, usuario, esquema);
                bool achou = false;
                for (const auto& regra : regras) {
                    // Example: a rule with contem "nota" matches the user message "criar nota". A
                    // rule with esquema "x" is skipped when the request names no schema, because
                    // "" differs from "x".
                    if (regra.contem && usuario.find(*regra.contem) == std::string::npos) continue;
                    if (regra.esquema && esquema != *regra.esquema) continue;
                    resposta = regra;
                    achou = true;
                    break;
                }
                // `resposta` is still default-built here: status 200 and no delays, so the
                // fallback is an immediate completion.
                if (!achou) resposta.conteudo = R"({"acao":"nao_entendi","resposta":"Não entendi."})";
            }
        }
        // When the double stops during the wait, the handler returns without setting a status or a
        // body.
        if (resposta.atraso.count() > 0 && !esperar(resposta.atraso)) return;
        res.status = resposta.status;
        // The body is held in a shared_ptr so the content provider, which runs after this call
        // returns, still owns it.
        auto corpo = std::make_shared<const std::string>(resposta.corpo ? *resposta.corpo : completar(resposta.conteudo));
        if (resposta.atraso_corpo.count() <= 0) {
            res.set_content(*corpo, "application/json");
            return;
        }
        const auto atraso = resposta.atraso_corpo;
        res.set_chunked_content_provider("application/json",
                                         [this, corpo, atraso](std::size_t, httplib::DataSink& sink) {
                                             // Returning false ends the stream when the double
                                             // stops during the wait between headers and body.
                                             if (!esperar(atraso)) return false;
                                             sink.write(corpo->data(), corpo->size());
                                             sink.done();
                                             return true;
                                         });
    }
};

// ordered_json keeps insertion order. completar("oi") gives
// {"choices":[{"index":0,"message":{"role":"assistant","content":"oi"},"finish_reason":"stop"}],"object":"chat.completion"}.
std::string DuploModelo::completar(const std::string& conteudo) {
    Json resposta = Json::object();
    Json mensagem = Json::object();
    mensagem["role"] = "assistant";
    mensagem["content"] = conteudo;
    Json escolha = Json::object();
    escolha["index"] = 0;
    escolha["message"] = std::move(mensagem);
    escolha["finish_reason"] = "stop";
    resposta["choices"] = Json::array({std::move(escolha)});
    resposta["object"] = "chat.completion";
    return resposta.dump();
}

DuploModelo::DuploModelo(std::optional<std::string> chave, std::uint16_t porta)
    : impl_(std::make_unique<Implementacao>()) {
    auto& i = *impl_;
    i.chave = std::move(chave);
    // The handlers hold a reference to the heap-held Implementacao. Both are registered before the
    // server opens, and the ".*" pattern sends every path to atender, which records unknown paths
    // and answers them 404 itself.
    const auto atender = [&i](const httplib::Request& req, httplib::Response& res) { i.atender(req, res); };
    i.local.servidor.Get(".*", atender);
    i.local.servidor.Post(".*", atender);
    i.local.abrir(porta);
    i.local.servir();
}

// Stops the server while impl_ still exists; the state is destroyed only after this body returns.
DuploModelo::~DuploModelo() { impl_->local.parar(); }

std::uint16_t DuploModelo::porta() const { return impl_->local.porta(); }
std::string DuploModelo::origem() const { return impl_->local.origem(); }

void DuploModelo::enfileirar(RespostaModelo resposta) {
    std::lock_guard lock(impl_->trava);
    impl_->fila.push_back(std::move(resposta));
}

void DuploModelo::adicionar_regra(RespostaModelo regra) {
    std::lock_guard lock(impl_->trava);
    impl_->regras.push_back(std::move(regra));
}

void DuploModelo::definir_saude(int status) {
    std::lock_guard lock(impl_->trava);
    impl_->saude = status;
}

// Returns a copy taken under the lock, so the caller can inspect it while requests keep arriving.
std::vector<RequisicaoModelo> DuploModelo::requisicoes() const {
    std::lock_guard lock(impl_->trava);
    return impl_->recebidas;
}

}  // namespace korvane::teste
