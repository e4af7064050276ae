// The stand-in model server.
#include "modelo_duplo.hpp"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace korvane::teste {

namespace {

using Json = nlohmann::ordered_json;

// The user message and the schema name of a chat request, when it has them.
void ler_pedido(const std::string& corpo, std::string& usuario, std::string& esquema) {
    const Json valor = Json::parse(corpo, nullptr, false);
    if (!valor.is_object()) return;
    if (auto m = valor.find("messages"); m != valor.end() && m->is_array()) {
        for (const auto& item : *m) {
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

struct DuploModelo::Implementacao {
    httplib::Server servidor;
    std::thread fio;
    std::atomic<bool> terminou{false};
    std::uint16_t porta = 0;
    std::optional<std::string> chave;

    mutable std::mutex trava;
    std::deque<RespostaModelo> fila;
    std::vector<RespostaModelo> regras;
    int saude = 200;
    std::vector<RequisicaoModelo> recebidas;

    // Waits end early when the double stops.
    std::mutex trava_parada;
    std::condition_variable parada;
    bool parando = false;

    bool esperar(std::chrono::milliseconds tempo) {
        std::unique_lock lock(trava_parada);
        return !parada.wait_for(lock, tempo, [&] { return parando; });
    }

    void atender(const httplib::Request& req, httplib::Response& res) {
        RequisicaoModelo r{req.method, req.path, std::nullopt, req.get_header_value("Content-Type"), req.body};
        if (req.has_header("Authorization")) r.autorizacao = req.get_header_value("Authorization");
        RespostaModelo resposta;
        {
            std::lock_guard lock(trava);
            recebidas.push_back(r);
            if (chave && r.autorizacao != "Bearer " + *chave) {
                res.status = 401;
                res.set_content(R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})",
                                "application/json");
                return;
            }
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
            if (!fila.empty()) {
                resposta = std::move(fila.front());
                fila.pop_front();
            } else {
                std::string usuario, esquema;
                ler_pedido(req.body, usuario, esquema);
                bool achou = false;
                for (const auto& regra : regras) {
                    if (regra.contem && usuario.find(*regra.contem) == std::string::npos) continue;
                    if (regra.esquema && esquema != *regra.esquema) continue;
                    resposta = regra;
                    achou = true;
                    break;
                }
                if (!achou) resposta.conteudo = R"({"acao":"nao_entendi","resposta":"Não entendi."})";
            }
        }
        if (resposta.atraso.count() > 0 && !esperar(resposta.atraso)) return;
        res.status = resposta.status;
        auto corpo = std::make_shared<const std::string>(resposta.corpo ? *resposta.corpo : completar(resposta.conteudo));
        if (resposta.atraso_corpo.count() <= 0) {
            res.set_content(*corpo, "application/json");
            return;
        }
        const auto atraso = resposta.atraso_corpo;
        res.set_chunked_content_provider("application/json",
                                         [this, corpo, atraso](std::size_t, httplib::DataSink& sink) {
                                             if (!esperar(atraso)) return false;
                                             sink.write(corpo->data(), corpo->size());
                                             sink.done();
                                             return true;
                                         });
    }
};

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
    i.servidor.set_keep_alive_timeout(1);
    i.servidor.set_tcp_nodelay(true);
    i.servidor.set_socket_options([](socket_t sock) {
        int sim = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    });
    const auto atender = [&i](const httplib::Request& req, httplib::Response& res) { i.atender(req, res); };
    i.servidor.Get(".*", atender);
    i.servidor.Post(".*", atender);
    if (porta == 0) {
        const int p = i.servidor.bind_to_any_port("127.0.0.1");
        if (p <= 0) throw std::runtime_error("o duplo do modelo não conseguiu abrir uma porta em 127.0.0.1");
        i.porta = static_cast<std::uint16_t>(p);
    } else {
        if (!i.servidor.bind_to_port("127.0.0.1", porta))
            throw std::runtime_error("o duplo do modelo não conseguiu abrir a porta " + std::to_string(porta));
        i.porta = porta;
    }
    i.fio = std::thread([&i] {
        i.servidor.listen_after_bind();
        i.terminou = true;
    });
    while (!i.servidor.is_running() && !i.terminou) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!i.servidor.is_running()) {
        i.fio.join();
        throw std::runtime_error("o duplo do modelo não conseguiu servir em 127.0.0.1");
    }
}

DuploModelo::~DuploModelo() {
    {
        std::lock_guard lock(impl_->trava_parada);
        impl_->parando = true;
    }
    impl_->parada.notify_all();
    impl_->servidor.stop();
    impl_->fio.join();
}

std::uint16_t DuploModelo::porta() const { return impl_->porta; }
std::string DuploModelo::origem() const { return "http://127.0.0.1:" + std::to_string(impl_->porta); }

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

std::vector<RequisicaoModelo> DuploModelo::requisicoes() const {
    std::lock_guard lock(impl_->trava);
    return impl_->recebidas;
}

}  // namespace korvane::teste
