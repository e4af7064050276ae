// A stand-in for the local model server: a real HTTP server on 127.0.0.1 that speaks the two
// requests the program sends (GET /health, POST /v1/chat/completions), checks the bearer key
// the way the real server does, records every request, and answers as a test tells it: well
// (a completion carrying a given content), badly (a status, a body that is not a completion),
// slowly (before the headers or between headers and body) or not at all (stopped).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::teste {

// One answer to a chat request.
struct RespostaModelo {
    // Matched against the request: the user message must contain `contem` (when given) and the
    // schema name of "response_format" must be `esquema` (when given). Only used by rules.
    std::optional<std::string> contem{};
    std::optional<std::string> esquema{};

    int status = 200;
    // The completion {"choices":[{"message":{"role":"assistant","content":...}}]} around this
    // text; ignored when `corpo` is given.
    std::string conteudo{};
    // The whole body, sent as it is.
    std::optional<std::string> corpo{};
    // Waits before anything is sent.
    std::chrono::milliseconds atraso{0};
    // Sends the headers at once and the body only after this wait.
    std::chrono::milliseconds atraso_corpo{0};
};

struct RequisicaoModelo {
    std::string metodo;
    std::string caminho;
    std::optional<std::string> autorizacao;
    std::string tipo;
    std::string corpo;
};

class DuploModelo {
public:
    // Binds 127.0.0.1 (`porta` 0: a free port) and serves on a background thread; throws
    // std::runtime_error when it cannot. With `chave`, every request must carry it as a bearer
    // token (401 otherwise).
    explicit DuploModelo(std::optional<std::string> chave = std::nullopt, std::uint16_t porta = 0);
    ~DuploModelo();
    DuploModelo(const DuploModelo&) = delete;
    DuploModelo& operator=(const DuploModelo&) = delete;

    std::uint16_t porta() const;
    std::string origem() const;

    // The next chat requests get these answers, one each, in order.
    void enfileirar(RespostaModelo resposta);
    // Once the queue is empty: the first rule that matches answers; without one, the content
    // {"acao":"nao_entendi","resposta":"Não entendi."}.
    void adicionar_regra(RespostaModelo regra);
    // Status of GET /health (200 by default).
    void definir_saude(int status);

    std::vector<RequisicaoModelo> requisicoes() const;

    // The completion body the double sends for a content.
    static std::string completar(const std::string& conteudo);

private:
    struct Implementacao;
    std::unique_ptr<Implementacao> impl_;
};

}  // namespace korvane::teste
