// The local AI engine as the rest of the program sees it: the chat client of a running model
// server, the calls made through it (a chat request, the readiness probe, the reading of a typed
// request as an action) and the engine that lends the client out.
//
// Every call blocks the calling thread (run it on a worker); nothing throws out of this module.
// A ClienteIa never changes after it is made: copies share one HTTP client and may be used from
// any number of threads at once. Each request is bounded by the client's time limit, from
// connecting until the last byte of the answer. The server's key is sent as a bearer token and
// never appears in an error text.
//
// This edition ships without the local model: nothing here starts a server process, and the
// command layer's engine start fails at once with TEXTO_SEM_IA unless a test installs an engine
// of its own (see app/include/korvane/app/comandos/ia.hpp).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/registros/json.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

inline constexpr std::string_view TEXTO_SEM_IA =
    "Esta versão do Korvane não tem IA. Use o modo manual, ou instale a versão com IA.";

// ---- errors -----------------------------------------------------------------------------

namespace erro_ia {
// No server program at the path.
struct SemServidor {
    std::string caminho;
    bool operator==(const SemServidor&) const = default;
};
// No model file at the path.
struct SemModelo {
    std::string caminho;
    bool operator==(const SemModelo&) const = default;
};
// The server did not start or did not become ready.
struct NaoIniciou {
    std::string texto;
    bool operator==(const NaoIniciou&) const = default;
};
// Transport, time limit, a status from 400 to 599, a body that is not JSON.
struct Http {
    std::string descricao;
    bool operator==(const Http&) const = default;
};
// The answer does not have the expected form.
struct Formato {
    std::string texto;
    bool operator==(const Formato&) const = default;
};
}  // namespace erro_ia

struct ErroIa {
    using Valor = std::variant<erro_ia::SemServidor, erro_ia::SemModelo, erro_ia::NaoIniciou, erro_ia::Http,
                               erro_ia::Formato>;
    Valor valor;
    bool operator==(const ErroIa&) const = default;
};

// The text shown to the user.
std::string mostrar_erro_ia(const ErroIa& erro);

// ---- the chat client --------------------------------------------------------------------

namespace http {
class Transporte;
}

inline constexpr std::chrono::seconds LIMITE_CHAT{60};

class ClienteIa {
public:
    // Origin without its trailing "/"s.
    const std::string& base() const { return base_; }
    bool tem_chave() const { return chave_.has_value(); }
    // The action schema, read once when the client was made.
    const Json& esquema() const { return *esquema_; }

private:
    friend ClienteIa criar_cliente_ia(std::string base, std::optional<std::string> chave,
                                      std::chrono::milliseconds limite);
    friend std::expected<std::string, ErroIa> chat(const ClienteIa& cliente, Json corpo);
    friend bool pronto(const ClienteIa& cliente);

    std::string base_;
    std::optional<std::string> chave_;
    std::shared_ptr<const Json> esquema_;
    std::shared_ptr<http::Transporte> http_;
};

// A client of the server at `base` ("http://127.0.0.1:PORT"; every trailing "/" is removed,
// nothing else is checked), sending `chave` as a bearer token when there is one.
ClienteIa criar_cliente_ia(std::string base, std::optional<std::string> chave,
                           std::chrono::milliseconds limite = LIMITE_CHAT);

// One chat request (POST base + "/v1/chat/completions" with `corpo` as compact JSON): the text
// at choices[0].message.content of the answer, unchanged, or the error.
std::expected<std::string, ErroIa> chat(const ClienteIa& cliente, Json corpo);
// The same, with the error as the text to show.
std::expected<std::string, std::string> completar_chat(const ClienteIa& cliente, const Json& corpo);

// Readiness probe: GET base + "/health" answered with a status from 200 to 299.
bool pronto(const ClienteIa& cliente);

// ---- reading a request as an action -----------------------------------------------------

// The instructions of the action request, followed at each request by the folder names.
extern const std::string_view PROMPT_ACAO;
// The JSON schema an action answer must follow (its indented text).
extern const std::string_view ESQUEMA_ACAO;

// The body of the action request for a typed text and the account's folder names.
Json corpo_pedido_acao(const ClienteIa& cliente, std::string_view texto, const std::vector<std::string>& pastas);

// The ten texts of the action without White_Space at either end.
Acao normalizar_acao(Acao acao);

// The model's reading of a typed request as an action: the action, or the error.
std::expected<Acao, ErroIa> ler_pedido(const ClienteIa& cliente, std::string_view texto,
                                       const std::vector<std::string>& pastas);
// The same, with the error as the text to show.
std::expected<Acao, std::string> interpretar_pedido(const ClienteIa& cliente, std::string_view texto,
                                                    const std::vector<std::string>& pastas);

// ---- the engine -------------------------------------------------------------------------

// A running engine: the chat client made for its server.
struct MotorIa {
    ClienteIa cliente;
};

// Starts an engine (the stop token ends the wait for it early). The edition without the model
// has none: its command layer is made without one.
using IniciarMotorIa = std::function<std::expected<MotorIa, ErroIa>(std::stop_token)>;

// Ends a running engine and waits for it; never fails. This edition starts no server process,
// so there is nothing to end.
void parar_motor_ia(MotorIa motor);

}  // namespace korvane
