// The chat client of the local model server: building it, the chat request, the readiness
// probe and the texts of the engine's errors.
#include <curl/curl.h>

#include <mutex>
#include <utility>

#include "korvane/modelo/motor.hpp"

namespace korvane {

namespace detalhe {

// curl easy handles shared by the copies of one client; a handle keeps its own connection
// cache, so a pooled handle reuses its connection to the server.
class ClienteHttpIa {
public:
    explicit ClienteHttpIa(std::chrono::milliseconds limite) : limite_(limite) {}
    ClienteHttpIa(const ClienteHttpIa&) = delete;
    ClienteHttpIa& operator=(const ClienteHttpIa&) = delete;
    ~ClienteHttpIa() {
        for (CURL* h : livres_) curl_easy_cleanup(h);
    }

    CURL* pegar() {
        {
            std::lock_guard trava(mutex_);
            if (!livres_.empty()) {
                CURL* h = livres_.back();
                livres_.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void devolver(CURL* h) {
        curl_easy_reset(h);
        std::lock_guard trava(mutex_);
        if (livres_.size() < MAXIMO_LIVRES) {
            livres_.push_back(h);
            return;
        }
        curl_easy_cleanup(h);
    }
    long limite_ms() const { return static_cast<long>(limite_.count()); }

private:
    static constexpr std::size_t MAXIMO_LIVRES = 4;
    std::mutex mutex_;
    std::vector<CURL*> livres_;
    const std::chrono::milliseconds limite_;
};

}  // namespace detalhe

namespace {

using erro_ia::Formato;
using erro_ia::Http;

// Bodies larger than this are not the answer of a chat request of this program.
constexpr std::size_t LIMITE_RESPOSTA = 16 * 1024 * 1024;

struct Coleta {
    std::string corpo;
    bool excedido = false;
};

size_t receber(char* dados, size_t, size_t n, void* usuario) {
    auto& coleta = *static_cast<Coleta*>(usuario);
    if (coleta.corpo.size() + n > LIMITE_RESPOSTA) {
        coleta.excedido = true;
        return 0;
    }
    coleta.corpo.append(dados, n);
    return n;
}

size_t descartar(char*, size_t, size_t n, void*) { return n; }

class Cabecalhos {
public:
    Cabecalhos() = default;
    Cabecalhos(const Cabecalhos&) = delete;
    Cabecalhos& operator=(const Cabecalhos&) = delete;
    ~Cabecalhos() { curl_slist_free_all(lista_); }
    bool acrescentar(const std::string& linha) {
        curl_slist* nova = curl_slist_append(lista_, linha.c_str());
        if (!nova) return false;
        lista_ = nova;
        return true;
    }
    curl_slist* lista() const { return lista_; }

private:
    curl_slist* lista_ = nullptr;
};

class Emprestimo {
public:
    explicit Emprestimo(detalhe::ClienteHttpIa& dono) : dono_(dono), h_(dono.pegar()) {}
    Emprestimo(const Emprestimo&) = delete;
    Emprestimo& operator=(const Emprestimo&) = delete;
    ~Emprestimo() {
        if (h_) dono_.devolver(h_);
    }
    CURL* get() const { return h_; }

private:
    detalhe::ClienteHttpIa& dono_;
    CURL* h_;
};

// A header value must not end the line it stands on.
bool tem_quebra(std::string_view texto) { return texto.find_first_of("\r\n") != std::string_view::npos; }

// The options every request of the client shares: its time limit, plain http or https only, the
// loopback server reached directly (a proxy from the environment never sees the key).
void opcoes_comuns(CURL* h, const detalhe::ClienteHttpIa& http, const std::string& url) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, http.limite_ms());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
}

std::unexpected<ErroIa> falha_http(std::string descricao) {
    return std::unexpected(ErroIa{Http{std::move(descricao)}});
}

}  // namespace

std::string mostrar_erro_ia(const ErroIa& erro) {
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
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    cliente.http_ = std::make_shared<detalhe::ClienteHttpIa>(limite);
    return cliente;
}

std::expected<std::string, ErroIa> chat(const ClienteIa& cliente, Json corpo) try {
    if (!cliente.http_) return falha_http("cliente http");
    const std::string url = cliente.base_ + "/v1/chat/completions";
    const std::string envio = escrever_valor_json(corpo);
    corpo = Json();

    Emprestimo h(*cliente.http_);
    if (!h.get()) return falha_http("cliente http");
    Coleta coleta;
    opcoes_comuns(h.get(), *cliente.http_, url);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, receber);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &coleta);
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envio.size()));
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, envio.data());

    Cabecalhos cabecalhos;
    bool ok = cabecalhos.acrescentar("Content-Type: application/json") && cabecalhos.acrescentar("Expect:");
    if (cliente.chave_) {
        if (tem_quebra(*cliente.chave_)) return falha_http("a chave do motor tem uma quebra de linha");
        ok = ok && cabecalhos.acrescentar("Authorization: Bearer " + *cliente.chave_);
    }
    if (!ok) return falha_http("cliente http");
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, cabecalhos.lista());

    const CURLcode rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK) {
        if (coleta.excedido) return falha_http("resposta grande demais");
        // The text of the error code only: curl's detailed messages can name the host.
        return falha_http(curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400 && status <= 599) return falha_http("status " + std::to_string(status) + " em " + url);

    auto valor = analisar_json(coleta.corpo);
    if (!valor) return falha_http("a resposta não é JSON: " + valor.error());

    const Json* conteudo = &*valor;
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
    conteudo = descer(descer(descer(descer(conteudo, "choices"), 0), "message"), "content");
    if (!conteudo || !conteudo->is_string()) return std::unexpected(ErroIa{Formato{escrever_valor_json(*valor)}});
    return conteudo->get<std::string>();
} catch (const std::exception&) {
    return falha_http("falha interna do cliente http");
}

std::expected<std::string, std::string> completar_chat(const ClienteIa& cliente, const Json& corpo) {
    auto resposta = chat(cliente, corpo);
    if (!resposta) return std::unexpected(mostrar_erro_ia(resposta.error()));
    return std::move(*resposta);
}

bool pronto(const ClienteIa& cliente) try {
    if (!cliente.http_) return false;
    Emprestimo h(*cliente.http_);
    if (!h.get()) return false;
    const std::string url = cliente.base_ + "/health";
    opcoes_comuns(h.get(), *cliente.http_, url);
    curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, descartar);
    Cabecalhos cabecalhos;
    if (cliente.chave_) {
        if (tem_quebra(*cliente.chave_)) return false;
        if (!cabecalhos.acrescentar("Authorization: Bearer " + *cliente.chave_)) return false;
        curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, cabecalhos.lista());
    }
    if (curl_easy_perform(h.get()) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
} catch (const std::exception&) {
    return false;
}

}  // namespace korvane
